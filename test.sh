#!/usr/bin/env bash
# Checks the layout of the C++ files, builds every preset with warnings as
# errors, builds the packages and checks them, and runs every test suite:
# native, native with ASan and UBSan, the 32-bit Linux build under qemu, the
# Windows build under Wine, and the fuzzers for a short while. Installs what
# it needs first.
set -euo pipefail
cd "$(dirname "$0")"

scripts/install-deps.sh
source scripts/wine-env.sh
mess2rc_wine_start
trap mess2rc_wine_stop EXIT

echo "== layout (.clang-format)"
scripts/check-format.sh

jobs=$(nproc)
for preset in native native-asan native-i686 windows-x64 windows-x86 fuzz; do
  echo "== configure and build: $preset"
  cmake --preset "$preset" -DMESS2RC_WERROR=ON >/dev/null
  cmake --build --preset "$preset" -j "$jobs"
done

echo "== packages: the Debian package and the Windows zips, into dist/"
scripts/package.sh
tests/package/check_packages.sh

echo "== tests: native"
ctest --preset native
echo "== tests: native with AddressSanitizer and UndefinedBehaviorSanitizer"
ctest --preset native-asan
# The portable code and mess2rc-cli as 32-bit programs, as the 32-bit Windows
# release runs them: each run by qemu-i386-static.
echo "== tests: native-i686, under qemu-i386-static"
ctest --preset native-i686
# Under Wine a test that fails is run once more (the preset's repeat): the
# first window of a fresh display now and then fails to appear. A test that
# fails twice fails the run.
echo "== tests: windows-x64, under Wine"
# Wine's desktop process (explorer.exe /desktop) starts with the first window
# and lives as long as the wineserver, keeping the output of whatever started
# it: started by a test, it would hold ctest's pipe open until the timeout. It
# is started first, with no output, on the display the tests use.
xvfb-run -a -s "-screen 0 1280x1024x24" sh -c '
  wine explorer.exe /desktop </dev/null >/dev/null 2>&1 &
  sleep 5
  exec ctest --preset windows-x64'
echo "== tests: fuzzing"
ctest --preset fuzz
