#!/bin/sh
# ./run.sh's install step asks Debian's package manager for what the main
# job needs and for nothing of the tests' toolchain; ./test.sh's asks for
# all of it. A stand-in dpkg-query says nothing is installed and a stand-in
# apt-get writes down what it is asked; the Debian sources are there already.
#   install_deps_test.sh REPOSITORY
set -eu
root=$1
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
mkdir -p "$tmp/bin" "$tmp/sources/libxml2" "$tmp/sources/libarchive/libarchive" \
  "$tmp/sources/xz-utils/src/liblzma/common" "$tmp/sources/bzip2"
touch "$tmp/sources/libxml2/parser.c" "$tmp/sources/libarchive/libarchive/archive_read.c" \
  "$tmp/sources/xz-utils/src/liblzma/common/common.c" "$tmp/sources/bzip2/bzlib.c"
printf '#!/bin/sh\nexit 1\n' > "$tmp/bin/dpkg-query"
printf '#!/bin/sh\necho "$*" >> "%s/asked"\n' "$tmp" > "$tmp/bin/apt-get"
printf '#!/bin/sh\nexec "$@"\n' > "$tmp/bin/sudo"
chmod +x "$tmp/bin/"*
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

grep -q '^scripts/install-deps.sh --run\b' "$root/run.sh" ||
  fail "./run.sh does not install with --run"
for mode in --run all; do
  rm -f "$tmp/asked"
  if [ "$mode" = --run ]; then set -- --run; else set --; fi
  PATH="$tmp/bin:$PATH" MESS2RC_DEBIAN_SOURCES="$tmp/sources" \
    "$root/scripts/install-deps.sh" "$@" > "$tmp/out" 2>&1 || fail "$mode: $(cat "$tmp/out")"
  asked=" $(grep '^install ' "$tmp/asked" | tr '\n' ' ') "
  for needed in cmake ninja-build g++ libcli11-dev libarchive-dev g++-mingw-w64-x86-64 wine \
                libz-mingw-w64-dev dpkg-dev; do
    case $asked in *" $needed "*) ;; *) fail "$mode does not ask for $needed" ;; esac
  done
  for tests_only in qemu-user-static clang libclang-rt-14-dev lintian hyperfine googletest \
                    libbenchmark-dev g++-multilib mame xvfb; do
    case $asked in
      *" $tests_only "*) [ "$mode" = all ] || fail "--run asks for $tests_only" ;;
      *) [ "$mode" = --run ] || fail "without --run, $tests_only is not asked for" ;;
    esac
  done
done
[ "$failures" -eq 0 ] && echo PASS
[ "$failures" -eq 0 ]
