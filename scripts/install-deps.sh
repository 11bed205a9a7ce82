#!/usr/bin/env bash
# Installs, from Debian's archive, what building and testing mess2rc needs;
# only the packages that are missing, so a ready machine is left alone.
set -euo pipefail

packages=(
  cmake ninja-build g++ gcc clang libclang-rt-14-dev   # native, sanitizers, libFuzzer
  googletest libbenchmark-dev libcli11-dev             # tests, benchmarks, command line
  g++-mingw-w64-x86-64 g++-mingw-w64-i686 mingw-w64-tools binutils-mingw-w64-x86-64
  binutils-mingw-w64-i686                              # the Windows programs
  wine wine64 xvfb xauth fonts-wine                               # running them here
  mame                                                 # the real emulator, for end-to-end tests
  clang-format                                         # the layout check
  zip hyperfine time bc
  g++-multilib                                         # bench/vector_bench.sh: the 32-bit build
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if ((${#missing[@]})); then
  echo "Installing: ${missing[*]}"
  sudo=()
  [[ $(id -u) -eq 0 ]] || sudo=(sudo)
  "${sudo[@]}" apt-get update -q
  DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -q "${missing[@]}"
fi
