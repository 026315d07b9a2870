#!/usr/bin/env bash
# Builds the glTF import fuzz target with clang, libFuzzer, ASan and UBSan, and
# runs it for the given number of seconds (default 60) on the shared sample and
# invalid files. A crash, leak, hang or runaway allocation fails the run; the
# input that caused it is kept in build-fuzz/findings/; a run keeps the findings
# of the run before in build-fuzz/findings-<time>/.
# Usage: fuzz.sh [seconds [extra libFuzzer arguments...]]
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
seconds="${1:-60}"
shift || true
build="$root/build-fuzz"
shared="$(cd "$root/.." && pwd)/shared/gltf"

"$root/scripts/install-deps.sh"
launcher=()
if command -v ccache >/dev/null; then
  launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
fi
CC=clang-14 CXX=clang++-14 cmake -S "$root" -B "$build" -G "Unix Makefiles" -DVELMORA_FUZZ=ON \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo "${launcher[@]}" >/dev/null
cmake --build "$build" -j"${VELMORA_FUZZ_BUILD_JOBS:-$(nproc)}" --target velmora_gltf_fuzzer

# Seeds: every glTF and GLB file of the shared folders, read where they lie.
seeds="$build/seeds"
rm -rf "$seeds"
if [ -n "$(ls -A "$build/findings" 2>/dev/null)" ]; then
  mv "$build/findings" "$build/findings-$(date -u +%Y%m%dT%H%M%S)"
fi
mkdir -p "$seeds" "$build/corpus" "$build/findings"
n=0
while IFS= read -r -d '' file; do
  ln -s "$file" "$seeds/$n$(basename "$file" | sed 's/.*\(\.[^.]*\)$/\1/')"
  n=$((n + 1))
done < <(find "$shared/models" "$shared/invalid" -type f \( -name '*.gltf' -o -name '*.glb' \) -print0 | sort -z)

export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:allocator_may_return_null=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
# The models' buffers and images, so that external URIs of the JSON seeds resolve.
export VELMORA_FUZZ_RESOURCES="$shared/models"

# The first folder collects what the run finds; the seeds are only read.
status=0
"$build/bin/velmora_gltf_fuzzer" "$build/corpus" "$seeds" \
  -dict="$root/tests/fuzz/gltf.dict" \
  -max_total_time="$seconds" -max_len=262144 -timeout=20 -rss_limit_mb=2048 \
  -close_fd_mask=1 -print_final_stats=1 \
  -artifact_prefix="$build/findings/" "$@" || status=$?

if [ "$status" -ne 0 ]; then
  echo "fuzz: the import failed on an input; kept in $build/findings/:" >&2
  ls -l "$build/findings" >&2
fi
exit "$status"
