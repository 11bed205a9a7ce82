#!/usr/bin/env bash
# What viewing the listing's windows in place is worth against reading them
# into a buffer: the same x86_64 program built twice, once with the reads
# forced (MESS2RC_LISTING_READS), each timed by bench/whole_process.sh
# against `wc -l` on the same listing.
# Usage: bench/view_bench.sh [LISTING]   (default: `mame -listxml`)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
work=$root/build/bench
mkdir -p "$work"

build() {  # build DIR READS
  cmake -S "$root" -B "$1" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_COMPILER=g++ \
    -DMESS2RC_BUILD_TESTS=OFF -DMESS2RC_LISTING_READS="$2" >/dev/null
  cmake --build "$1" --target mess2rc-cli >/dev/null
}
build "$work/view-build" OFF
build "$work/read-build" ON

echo "== windows viewed in place"
CLI=$work/view-build/cli/mess2rc-cli "$root/bench/whole_process.sh" "$@"
echo "== windows read into a buffer"
CLI=$work/read-build/cli/mess2rc-cli "$root/bench/whole_process.sh" "$@"
