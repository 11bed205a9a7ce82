#!/usr/bin/env bash
# Peak memory of mess2rc-cli on a listing of 40 million lines, read from a file
# (counted, then converted) and streamed through a pipe (--listing -). The
# program streams: its peak must stay under 16 MB however long the listing.
# Usage: bench/memory_40m.sh [LINES]   (default 40000000; needs about 2 GB of
# temporary space, TMPDIR chooses where). CLI=path measures another build.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
lines=${1:-40000000}
limit_kb=$((16 * 1024))
cli=${CLI:-$root/build/native/cli/mess2rc-cli}
if [[ ! -x $cli ]]; then
  cmake --preset native >/dev/null && cmake --build --preset native --target mess2rc-cli >/dev/null
fi
work=$(mktemp -d "${TMPDIR:-/tmp}/mess2rc-40m.XXXXXX")
trap 'rm -rf "$work"' EXIT

# $lines lines (and a few more) shaped like an emulator's complete listing:
# per machine its start tag, description, eight ROM lines (some with merge,
# some without crc), many lines the reader ignores and its end tag.
generate() {
  awk -v lines="$lines" 'BEGIN {
    n = 0
    print "<?xml version=\"1.0\"?>"; n++
    print "<mame build=\"generated\">"; n++
    # Each machine ends in </machine>, the listing in </mame>: complete.
    for (m = 0; n < lines - 2; m++) {
      if (m > 0) { print "\t</machine>"; n++ }
      printf "\t<machine name=\"sys%d\" sourcefile=\"sys%d.c\">\n", m, m % 97; n++
      printf "\t\t<description>Generated System %d</description>\n", m; n++
      for (r = 0; r < 8 && n < lines - 2; r++) {
        if (r == 0)
          printf "\t\t<rom name=\"bios%d.rom\" merge=\"bios.rom\" size=\"8192\" crc=\"%08x\" sha1=\"%040d\"/>\n", m, m * 7919, m
        else if (r == 7)
          printf "\t\t<rom name=\"nodump%d.bin\" size=\"4096\" status=\"nodump\"/>\n", m
        else
          printf "\t\t<rom name=\"sys%d.u%d\" size=\"%d\" crc=\"%08x\" sha1=\"%040d\"/>\n", m, r, 4096 * r, m * 31 + r, m
        n++
      }
      for (k = 0; k < 110 && n < lines - 3; k++) {
        printf "\t\t<dipvalue name=\"Setting %d\" value=\"%d\"/>\n", k, k; n++
      }
    }
    print "\t</machine>"
    print "</mame>"
  }'
}

echo "generating a listing of $lines lines in $work"
generate > "$work/GameList.xml"
echo "listing: $(stat -c %s "$work/GameList.xml") bytes"

/usr/bin/time -f %M -o "$work/peak-file" \
  "$cli" --quiet --listing "$work/GameList.xml" --output "$work/from-file.dat" > "$work/summary-file"
rm -f "$work/GameList.xml"
generate | /usr/bin/time -f %M -o "$work/peak-pipe" \
  "$cli" --quiet --listing - --output "$work/from-pipe.dat" > "$work/summary-pipe"

cat "$work/summary-file" "$work/summary-pipe"
cmp -s "$work/from-file.dat" "$work/from-pipe.dat" || { echo "the two data files differ"; exit 1; }
peak_file=$(tail -1 "$work/peak-file")
peak_pipe=$(tail -1 "$work/peak-pipe")
printf 'peak memory of mess2rc-cli: %.1f MB from a file, %.1f MB from a pipe (limit 16 MB)\n' \
  "$(echo "$peak_file / 1024" | bc -l)" "$(echo "$peak_pipe / 1024" | bc -l)"
if (( peak_file >= limit_kb || peak_pipe >= limit_kb )); then
  echo "over the limit"
  exit 1
fi
