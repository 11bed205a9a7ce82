#!/usr/bin/env bash
# Builds every preset and runs every test suite: native, native with ASan and
# UBSan, the Windows build under Wine, and the fuzzers for a short while.
# Installs what it needs first.
set -euo pipefail
cd "$(dirname "$0")"

scripts/install-deps.sh
source scripts/wine-env.sh
mess2rc_wine_start
trap mess2rc_wine_stop EXIT

jobs=$(nproc)
for preset in native native-asan windows-x64 windows-x86 fuzz; do
  echo "== configure and build: $preset"
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j "$jobs"
done

echo "== tests: native"
ctest --preset native
echo "== tests: native with AddressSanitizer and UndefinedBehaviorSanitizer"
ctest --preset native-asan
echo "== tests: windows-x64, under Wine"
xvfb-run -a -s "-screen 0 1280x1024x24" ctest --preset windows-x64
echo "== tests: fuzzing"
ctest --preset fuzz
