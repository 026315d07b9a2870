#!/usr/bin/env bash
# Builds everything and runs the whole test suite on the software Vulkan device,
# then the parsing tests again under AddressSanitizer and UBSan, then fuzzes the
# glTF import for a minute (a finding fails the run, its input kept in
# build-fuzz/findings/).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
jobs="$(nproc)"
export SDL_AUDIODRIVER=dummy

"$root/scripts/setup.sh" build -DVELMORA_WERROR=ON
(cd "$root/build" && xvfb-run -a -s "-screen 0 1920x1080x24" \
  ctest --output-on-failure --timeout 600 -j"$jobs")

"$root/scripts/setup.sh" build-sanitize -DVELMORA_SANITIZE=ON -DVELMORA_PARSE_TESTS_ONLY=ON
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1"
export LSAN_OPTIONS="suppressions=$root/tests/support/lsan-driver.supp:print_suppressions=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
(cd "$root/build-sanitize" && xvfb-run -a -s "-screen 0 1920x1080x24" \
  ctest --output-on-failure --timeout 900 -j"$jobs")

"$root/scripts/fuzz.sh" "${VELMORA_FUZZ_SECONDS:-60}"
