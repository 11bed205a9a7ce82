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
# A folder of software lists, one of which needs more memory than is left:
# each list gets its data file or is named with why, and the closing line
# counts the data files written.
mkdir "$tmp/hash"
for i in 1 2 3 4 5 6; do
  attribute=
  [ "$i" -eq 3 ] && attribute=$(head -c 4000000 /dev/zero | tr '\0' a)
  printf '<softwarelist name="l%s"><software name="s" x="%s"><part name="p" interface="i">
<dataarea name="rom" size="1"><rom name="r" size="1" crc="01234567"/></dataarea></part>
</software></softwarelist>\n' "$i" "$attribute" > "$tmp/hash/l$i.xml"
done
named=0
limit=16000
while [ "$limit" -le 40000 ]; do
  rm -f "$tmp/RomCenter/datas/"*
  (ulimit -v "$limit"
   exec "$cli" --quiet --softlist "$tmp/hash" --romcenter "$tmp/RomCenter") \
    > "$tmp/stdout" 2> "$tmp/stderr"
  status=$?
  tried=$((tried + 1))
  written=$(ls "$tmp/RomCenter/datas" | wc -l)
  if [ "$status" -eq 1 ] && [ ! -s "$tmp/stdout" ] && [ "$written" -eq 0 ] &&
     grep -q '^mess2rc-cli: ' "$tmp/stderr" && ! grep -q '/hash/' "$tmp/stderr"; then
    # Too short of memory to start the run at all: said so, nothing written.
    limit=$((limit + 4000))
    continue
  fi
  if [ "$status" -ne 0 ] && [ "$status" -ne 1 ]; then
    echo "FAIL: softlist under ulimit -v $limit: exit status $status: $(head -c 300 "$tmp/stderr")"
    failures=$((failures + 1))
  elif ! grep -q "^$written data files\? written" "$tmp/stdout"; then
    echo "FAIL: softlist under ulimit -v $limit: $written data files, but: $(cat "$tmp/stdout") $(head -c 300 "$tmp/stderr")"
    failures=$((failures + 1))
  fi
  for i in 1 2 3 4 5 6; do
    [ -f "$tmp/RomCenter/datas/Mess softlist l$i.dat" ] && continue
    if ! grep -q "/hash/l$i.xml: " "$tmp/stderr"; then
      echo "FAIL: softlist under ulimit -v $limit: l$i.xml neither written nor named: $(head -c 300 "$tmp/stderr")"
      failures=$((failures + 1))
    fi
  done
  grep -q "/hash/l3.xml: not enough memory" "$tmp/stderr" && named=$((named + 1))
  limit=$((limit + 4000))
done
[ "$named" -gt 0 ] || { echo "FAIL: no limit left the large software list short of memory"; failures=$((failures + 1)); }
echo "$tried runs under a limit, $failures failed"
[ "$tried" -gt 0 ] || { echo "FAIL: the program never loaded"; exit 1; }
[ "$failures" -eq 0 ]
