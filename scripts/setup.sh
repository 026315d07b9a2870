#!/usr/bin/env bash
# Set-up shared by the run and test commands: packages, configure, build, assets.
# Usage: setup.sh [build-dir [extra cmake arguments...]]
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${1:-build}"
shift || true

"$root/scripts/install-deps.sh"
cmake -S "$root" -B "$root/$build" -G "Unix Makefiles" "$@" >/dev/null
cmake --build "$root/$build" -j"$(nproc)"

generator="$root/$build/bin/velmora_asset_generator"
if [ -x "$generator" ]; then
  "$generator" "$root/assets"
fi
