#!/bin/sh
# A listing larger than 4 GiB, from a file and from a pipe: the rows, the
# count of lines and the line numbers in the warnings past 4 GiB are right,
# and the memory the program takes is that of a small listing. Made for the
# 32-bit build, where a size, an offset or a count held in 32 bits would
# wrap; the 64-bit one runs it too.
#
# The listing is sparse: a few systems at its start, across 2 GiB, across
# 4 GiB and at its end, and between them holes that read as lines of zero
# bytes, far longer than the line limit and passed over as any such line is.
# The same listing with one zero byte for each hole must give the same data
# file.
#   large_listing_test.sh CLI
set -eu

cli=$1
tmp=$(mktemp -d "${TMPDIR:-/tmp}/mess2rc-large-listing.XXXXXX")
trap 'rm -rf "$tmp"' EXIT INT TERM
export LC_ALL=C

fail() {
  echo "FAIL: $*"
  exit 1
}

# The systems, each after the line end that closes the hole before it. Line
# numbers: 1-6 the first part, 7 a hole, 8-11, 12 a hole, 13-17 (across
# 4 GiB; line 16's ROM name holds the separator byte 0xAC), 18 a hole,
# 19-23.
printf '<?xml version="1.0"?>\n<mame build="large">\n<machine name="first">\n' >"$tmp/part1"
printf '\t<description>First</description>\n' >>"$tmp/part1"
printf '\t<rom name="a.bin" size="1" crc="00000001"/>\n</machine>\n' >>"$tmp/part1"
printf '\n<machine name="second">\n\t<description>Second</description>\n' >"$tmp/part2"
printf '\t<rom name="b.bin" size="2" crc="00000002"/>\n</machine>\n' >>"$tmp/part2"
printf '\n<machine name="third">\n\t<description>Third</description>\n' >"$tmp/part3"
printf '\t<rom name="c.bin" size="3" crc="00000003"/>\n' >>"$tmp/part3"
printf '\t<rom name="c\302\254.bin" size="4" crc="00000004"/>\n</machine>\n' >>"$tmp/part3"
printf '\n<machine name="fourth">\n\t<description>Fourth</description>\n' >"$tmp/part4"
printf '\t<rom name="d.bin" size="5" crc="00000005"/>\n</machine>\n</mame>\n' >>"$tmp/part4"

gib=1073741824
large=$tmp/large.xml
cp "$tmp/part1" "$large"
# dd's seek counts blocks of bs bytes: one byte each, for offsets anywhere.
put() {  # put PART OFFSET
  dd if="$tmp/$1" of="$large" bs=1 seek="$2" conv=notrunc status=none
}
put part2 $((2 * gib - 40))
put part3 $((4 * gib - 40))
put part4 $((4 * gib + 1048576))
size=$(stat -c %s "$large")
[ "$size" -gt $((4 * gib)) ] || fail "the listing has only $size bytes"

compact=$tmp/compact.xml
{
  cat "$tmp/part1"
  printf '\0'
  cat "$tmp/part2"
  printf '\0'
  cat "$tmp/part3"
  printf '\0'
  cat "$tmp/part4"
} >"$compact"

# run NAME [ARGS...]: the program's streams and peak memory (KiB) in $tmp/NAME.*
run() {
  name=$1
  shift
  status=0
  /usr/bin/time -f %M -o "$tmp/$name.kib" "$cli" --quiet "$@" \
    >"$tmp/$name.out" 2>"$tmp/$name.err" || status=$?
  [ "$status" -eq 0 ] || fail "$name: exit status $status: $(cat "$tmp/$name.err")"
}

run compact --listing "$compact" --output "$tmp/compact.dat"
run file --listing "$large" --output "$tmp/file.dat"
run pipe --listing - --output "$tmp/pipe.dat" <"$large"
echo "listing of $size bytes; peak memory: compact $(cat "$tmp/compact.kib") KiB," \
  "file $(cat "$tmp/file.kib") KiB, pipe $(cat "$tmp/pipe.kib") KiB"

rows=$(tail -n +11 "$tmp/compact.dat" | wc -l)
[ "$rows" -eq 5 ] || fail "the compact listing gave $rows rows, not 5"
for name in file pipe; do
  cmp -s "$tmp/compact.dat" "$tmp/$name.dat" ||
    fail "$name: another data file than the compact listing's"
  case $name in
    file) listing_name=$large ;;
    pipe) listing_name="(standard input)" ;;
  esac
  expected="mess2rc-cli: warning: line 16 of the listing $listing_name has a value holding the separator byte 0xAC"
  grep -q -F -e "$expected" "$tmp/$name.err" || fail "$name: no warning for line 16: $(cat "$tmp/$name.err")"
  [ "$(grep -c warning "$tmp/$name.err")" -eq 1 ] || fail "$name: other warnings: $(cat "$tmp/$name.err")"
  summary=$(cat "$tmp/$name.out")
  case $summary in
    "5 rows written from 23 listing lines to $tmp/$name.dat") ;;
    *) fail "$name: the closing line says: $summary" ;;
  esac
  # Bounded: what a listing of a few hundred bytes takes, give or take the
  # system's own variation (the blocks read are the same size for both).
  [ "$(cat "$tmp/$name.kib")" -lt $(($(cat "$tmp/compact.kib") + 16384)) ] ||
    fail "$name: peak memory $(cat "$tmp/$name.kib") KiB"
done
echo PASS
