# Sourced by the benchmark scripts; expects $root, $work and $runs.

# The listing to time when none is given: the real emulator's when Debian's
# mame is installed, otherwise a generated one of the same shape. Made once,
# kept in $work; prints its path.
default_listing() {
  local listing
  if [[ -x /usr/games/mame ]]; then
    listing=$work/mame-listxml.xml
    [[ -s $listing ]] || /usr/games/mame -listxml > "$listing"
  else
    listing=$work/generated-listing.xml
    [[ -s $listing ]] || "$root/bench/make_listing.sh" > "$listing"
  fi
  echo "$listing"
}

# hyperfine runs each command without a shell in between, so that starting
# one costs nothing extra; prints the median wall time in seconds.
time_runs() {
  local csv
  csv=$(mktemp)
  hyperfine --style none --warmup 1 --runs "$runs" -N --export-csv "$csv" "$1" >/dev/null
  awk -F, 'NR == 2 { print $4 }' "$csv"
  rm -f "$csv"
}

# Builds mess2rc-cli alone, optimised, into the folder $1 with the cache
# settings that follow (e.g. -DMESS2RC_SCALAR_LINES=ON).
build_cli() {
  local dir=$1
  shift
  cmake -S "$root" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_COMPILER=g++ \
    -DMESS2RC_BUILD_TESTS=OFF "$@" >/dev/null
  cmake --build "$dir" --target mess2rc-cli >/dev/null
}
