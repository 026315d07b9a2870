#!/usr/bin/env bash
# Builds what is missing and runs the engine from build/bin, on the current
# display or, when there is none, under Xvfb.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$root/scripts/setup.sh" build
cd "$root/build/bin"
if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  exec ./velmora
fi
exec xvfb-run -a -s "-screen 0 1920x1080x24" ./velmora
