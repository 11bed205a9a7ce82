#!/usr/bin/env bash
# What the line splitter's SSE2 path is worth: the same program built twice,
# once with the plain loop forced (MESS2RC_SCALAR_LINES), timed on the same
# listing; as x86_64 and as 32-bit x86 with SSE2, the baseline of the 32-bit
# release (mingw's i686 build is compiled with -msse2). The 32-bit pair is a
# native Linux build (-m32 -msse2, from g++-multilib): the same portable code
# on the same processor, since Wine here runs no 32-bit program; it is timed
# where the kernel runs 32-bit programs.
# Usage: bench/vector_bench.sh [LISTING]   (default: `mame -listxml`)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
runs=${RUNS:-11}
work=$root/build/bench
mkdir -p "$work"
source "$root/bench/common.sh"
listing=${1:-$(default_listing)}
cat "$listing" > /dev/null  # into the page cache

compare() {  # compare NAME CMAKE-SETTINGS...
  local name=$1
  shift
  build_cli "$work/$name-vector-build" -DMESS2RC_SCALAR_LINES=OFF "$@"
  build_cli "$work/$name-scalar-build" -DMESS2RC_SCALAR_LINES=ON "$@"
  if ! "$work/$name-vector-build/cli/mess2rc-cli" --help > /dev/null 2>&1; then
    echo "$name: this system does not run the build (a kernel without 32-bit programs?): not timed"
    return
  fi
  local vector_out=$work/$name-vector.dat scalar_out=$work/$name-scalar.dat t_vector t_scalar
  t_vector=$(time_runs "$work/$name-vector-build/cli/mess2rc-cli --quiet --listing $listing --output $vector_out")
  t_scalar=$(time_runs "$work/$name-scalar-build/cli/mess2rc-cli --quiet --listing $listing --output $scalar_out")
  cmp -s "$vector_out" "$scalar_out" || { echo "the two $name builds wrote different data files" >&2; exit 1; }
  printf '%s, median of %d runs:  SSE2 path %.3f s   plain loop %.3f s   ratio plain / SSE2 %.2f\n' \
    "$name" "$runs" "$t_vector" "$t_scalar" "$(echo "$t_scalar / $t_vector" | bc -l)"
}

echo "listing: $listing ($(stat -c %s "$listing") bytes)"
compare x86_64
compare x86-32 -DCMAKE_CXX_FLAGS="-m32 -msse2" -DCMAKE_C_FLAGS="-m32 -msse2" \
  -DMESS2RC_BUNDLED_LIBXML2=ON -DMESS2RC_BUNDLED_LIBARCHIVE=ON
