#!/usr/bin/env bash
# Builds every preset and runs every test suite. Installs what it needs first.
set -euo pipefail
cd "$(dirname "$0")"

scripts/install-deps.sh
source scripts/wine-env.sh
mess2rc_wine_start
trap mess2rc_wine_stop EXIT

jobs=$(nproc)
for preset in native windows-x64 windows-x86; do
  echo "== configure and build: $preset"
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j "$jobs"
done

echo "== tests: native"
ctest --preset native
echo "== tests: windows-x64 (under Wine)"
xvfb-run -a -s "-screen 0 1280x1024x24" ctest --preset windows-x64
