#!/usr/bin/env bash
# What the line splitter's SSE2 path is worth: the same x86_64 program built
# twice, once with the plain loop forced (MESS2RC_SCALAR_LINES), timed on the
# same listing. The 32-bit release takes the SSE2 path too (SSE2 is its
# baseline); without it, it would lose what the ratio below shows.
# Usage: bench/vector_bench.sh [LISTING]   (default: `mame -listxml`)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
runs=${RUNS:-7}
work=$root/build/bench
mkdir -p "$work"

build() {  # build DIR SCALAR
  cmake -S "$root" -B "$1" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_COMPILER=g++ \
    -DMESS2RC_BUILD_TESTS=OFF -DMESS2RC_SCALAR_LINES="$2" >/dev/null
  cmake --build "$1" --target mess2rc-cli >/dev/null
}
build "$work/vector-build" OFF
build "$work/scalar-build" ON

source "$root/bench/common.sh"
listing=${1:-$(default_listing)}
cat "$listing" > /dev/null  # into the page cache

vector_out=$work/vector.dat
scalar_out=$work/scalar.dat
t_vector=$(time_runs "$work/vector-build/cli/mess2rc-cli --quiet --listing $listing --output $vector_out")
t_scalar=$(time_runs "$work/scalar-build/cli/mess2rc-cli --quiet --listing $listing --output $scalar_out")
cmp -s "$vector_out" "$scalar_out" || { echo "the two builds wrote different data files" >&2; exit 1; }
echo "listing: $listing ($(stat -c %s "$listing") bytes)"
printf 'median of %d runs:  SSE2 path %.3f s   plain loop %.3f s\n' "$runs" "$t_vector" "$t_scalar"
printf 'ratio plain loop / SSE2 path: %.2f\n' "$(echo "$t_scalar / $t_vector" | bc -l)"
