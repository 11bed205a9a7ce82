#!/bin/sh
# mess2rc-cli short of memory and threads: under every address-space limit
# from where the program loads at all up to where it works, a run ends with
# exit status 0 or 1 and says why, never with a signal (an uncaught
# exception, an abort) or in silence, and a capture leaves no work file.
#   resource_limit_test.sh CLI STANDIN SAMPLE
set -u
cli=$1
standin=$2
sample=$3

tmp=$(mktemp -d "${TMPDIR:-/tmp}/mess2rc-limit.XXXXXX")
trap 'rm -rf "$tmp"' EXIT INT TERM
mkdir "$tmp/work" "$tmp/RomCenter" "$tmp/RomCenter/datas"

failures=0
tried=0
check() {  # mode limit-in-KB
  mode=$1
  limit=$2
  case $mode in
    file) (ulimit -v "$limit"; exec "$cli" --quiet --listing "$sample" --output "$tmp/out.dat") ;;
    pipe) (ulimit -v "$limit"; exec "$cli" --listing - --output - < "$sample") ;;
    capture) (ulimit -v "$limit"
              exec "$cli" --quiet --emulator "$standin" --workdir "$tmp/work" \
                --romcenter "$tmp/RomCenter") ;;
  esac > "$tmp/stdout" 2> "$tmp/stderr"
  status=$?
  # Below some limit the system's loader cannot even map the libraries or
  # set up the first thread (status 127, its own message); mess2rc-cli never
  # exits with 127.
  if [ "$status" -eq 127 ] && ! grep -q '^mess2rc-cli: ' "$tmp/stderr"; then
    return
  fi
  tried=$((tried + 1))
  if [ "$status" -ne 0 ] && [ "$status" -ne 1 ]; then
    echo "FAIL: $mode under ulimit -v $limit: exit status $status: $(head -c 300 "$tmp/stderr")"
    failures=$((failures + 1))
  elif [ "$status" -eq 1 ] && ! grep -q '^mess2rc-cli: ' "$tmp/stderr"; then
    echo "FAIL: $mode under ulimit -v $limit: exit status 1 without a message"
    failures=$((failures + 1))
  fi
  if [ -n "$(ls -A "$tmp/work")" ]; then
    echo "FAIL: $mode under ulimit -v $limit: left behind: $(ls -A "$tmp/work")"
    rm -rf "$tmp/work"/*
    failures=$((failures + 1))
  fi
}

# Every mode in coarse steps, then the start-up in fine steps: some failures
# (before main, while the option parser builds its tables) lie in a window a
# few tens of KB wide.
limit=4000
while [ "$limit" -le 32000 ]; do
  for mode in file pipe capture; do check "$mode" "$limit"; done
  limit=$((limit + 250))
done
limit=4000
while [ "$limit" -le 9000 ]; do
  check file "$limit"
  limit=$((limit + 20))
done
echo "$tried runs under a limit, $failures failed"
[ "$tried" -gt 0 ] || { echo "FAIL: the program never loaded"; exit 1; }
[ "$failures" -eq 0 ]
