#!/usr/bin/env bash
# The four figures a release is held to, from one run of this script:
#   a) the whole job, mess2rc-cli --emulator mame --romcenter DIR, against the
#      emulator alone writing its listing into a file (mame -listxml > file);
#   b) the conversion of that listing against `wc -l` reading it, plain,
#      with --links --text windows-1252, and as the XML data file (--format
#      logiqx, also with --skip devices,nodump);
#   c) the software lists, one (nes.xml) and the whole folder, against
#      `xmllint --stream --noout` parsing the same files, the folder also as
#      XML data files;
#   d) the peak memory of each of our runs.
# Each ratio is the median of paired runs (ours, then theirs, so that both
# meet the same load of the machine), in wall time and in processor time
# (user + system, children included), which a busy machine disturbs less.
# Peak memory comes from one more run of ours under GNU time. b) is measured
# twice: with no earlier data file (the conversion alone), then as a second
# run meets it, the data file of the run before in place (the comparison with
# it counts too).
# Usage: bench/floors.sh   RUNS (default 7) pairs for b) and c), WHOLE_RUNS
# (default 3) for a); CLI=path measures another build; MESS2RC_MAME the
# emulator (/usr/games/mame); SOFTLISTS the folder of software lists.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
runs=${RUNS:-7}
whole_runs=${WHOLE_RUNS:-3}
mame=${MESS2RC_MAME:-/usr/games/mame}
folder=${SOFTLISTS:-/usr/share/games/mame/hash}
cli=${CLI:-$root/build/native/cli/mess2rc-cli}
[[ -x $mame ]] || { echo "$mame is not installed" >&2; exit 1; }
[[ -x $cli ]] || { echo "no $cli: cmake --build --preset native --target mess2rc-cli" >&2; exit 1; }
command -v xmllint >/dev/null || { echo "xmllint is missing (Debian's libxml2-utils)" >&2; exit 1; }

work=$(mktemp -d "${TMPDIR:-/tmp}/mess2rc-floors.XXXXXX")
trap 'rm -rf "$work"' EXIT INT TERM
mkdir -p "$work/RomCenter/datas" "$work/capture" "$work/softlists/datas"
listing=$work/listing.xml

# Prints "wall processor" in seconds for one run of the command (a function
# or a program), its output thrown away.
once() {
  local TIMEFORMAT='%3R %3U %3S' t
  t=$( { time "$@" >/dev/null 2>&1; } 2>&1 )
  awk '{ printf "%.3f %.3f\n", $1, $2 + $3 }' <<< "$t"
}
median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
# Peak resident memory of one run, in MB.
peak_mb() {
  /usr/bin/time -v "$@" 2>&1 >/dev/null | awk -F': ' '/Maximum resident set size/ { printf "%.1f", $2 / 1024 }'
}

# label n ours-command -- theirs-command: runs the pairs, prints one line.
pairs() {
  local label=$1 n=$2
  shift 2
  local ours=() theirs=()
  while [[ $1 != -- ]]; do ours+=("$1"); shift; done
  shift
  theirs=("$@")
  local table=$work/pairs
  : > "$table"
  "${ours[@]}" >/dev/null 2>&1 || true  # warm-up: files into the page cache
  "${theirs[@]}" >/dev/null 2>&1 || true
  for ((i = 0; i < n; i++)); do
    [[ -z $before_ours ]] || $before_ours  # untimed
    read -r ow oc < <(once "${ours[@]}")
    read -r tw tc < <(once "${theirs[@]}")
    echo "$ow $tw $oc $tc" >> "$table"
  done
  [[ -z $before_ours ]] || $before_ours
  local peak
  peak=$(peak_mb "${ours[@]}")
  col() { awk -v c="$1" '{ print $c }' "$table" | median; }
  ratio() { awk -v a="$1" -v b="$2" '{ print ($b > 0 ? $a / $b : 0) }' "$table" | median; }
  printf '%-34s wall %6.3f / %6.3f s = %5.3f   processor %6.3f / %6.3f s = %5.3f   peak %s MB\n' \
    "$label" "$(col 1)" "$(col 2)" "$(ratio 1 2)" "$(col 3)" "$(col 4)" "$(ratio 3 4)" "$peak"
}

# Ours are programs run directly (GNU time measures them); theirs may be
# functions.
whole_job=("$cli" --quiet --emulator "$mame" --workdir "$work/capture" --romcenter "$work/RomCenter")
emulator_alone() { "$mame" -listxml > "$listing"; }
convert=("$cli" --quiet --listing "$listing" --output "$work/out.dat")
convert_options=("$cli" --quiet --links --text windows-1252 --listing "$listing" --output "$work/out.dat")
# The conversion with no earlier data file: the one of the run before is
# removed before each run, and the time that takes is not counted.
alone=$work/alone.dat
remove_alone() { rm -f "$alone"; }
before_ours=
convert_alone=("$cli" --quiet --listing "$listing" --output "$alone")
convert_alone_options=("$cli" --quiet --links --text windows-1252 --listing "$listing"
  --output "$alone")
convert_xml=("$cli" --quiet --listing "$listing" --output "$work/out.xml" --format logiqx)
convert_xml_skip=("$cli" --quiet --listing "$listing" --output "$work/out.xml" --format logiqx
  --skip devices,nodump)
lists=("$folder"/*.xml)
one_list=("$cli" --quiet --softlist "$folder/nes.xml" --output "$work/nes.dat")
all_lists=("$cli" --quiet --softlist "$folder" --romcenter "$work/softlists")
all_lists_xml=("$cli" --quiet --softlist "$folder" --romcenter "$work/softlists" --format logiqx)

emulator_alone  # the listing for b), and the emulator's files into the page cache
echo "mess2rc-cli: $cli"
echo "listing: $("$mame" -version 2>/dev/null | head -1), $(stat -c %s "$listing") bytes," \
  "$(wc -l < "$listing") lines; software lists: ${#lists[@]} files of $folder"
echo "load average at the start: $(cut -d' ' -f1-3 /proc/loadavg), $(nproc) processors"
echo "ratios: ours / theirs, medians of paired runs; peak: one more run of ours"
pairs "a) --emulator / mame -listxml" "$whole_runs" "${whole_job[@]}" -- emulator_alone
echo "   (a's peak is the emulator's, a child that GNU time counts; ours is b's)"
before_ours=remove_alone
pairs "b) --listing / wc -l, no earlier" "$runs" "${convert_alone[@]}" -- wc -l "$listing"
pairs "b) --links --text, no earlier" "$runs" "${convert_alone_options[@]}" -- wc -l "$listing"
before_ours=
pairs "b) --listing / wc -l" "$runs" "${convert[@]}" -- wc -l "$listing"
pairs "b) --links --text windows-1252" "$runs" "${convert_options[@]}" -- wc -l "$listing"
pairs "b) --format logiqx" "$runs" "${convert_xml[@]}" -- wc -l "$listing"
pairs "b) logiqx --skip devices,nodump" "$runs" "${convert_xml_skip[@]}" -- wc -l "$listing"
pairs "c) nes.xml / xmllint --stream" "$runs" "${one_list[@]}" -- xmllint --stream --noout "$folder/nes.xml"
pairs "c) folder / xmllint --stream" "$(( (runs + 1) / 2 ))" "${all_lists[@]}" -- \
  xmllint --stream --noout "${lists[@]}"
pairs "c) folder, --format logiqx" "$(( (runs + 1) / 2 ))" "${all_lists_xml[@]}" -- \
  xmllint --stream --noout "${lists[@]}"
echo "floors: a) <= 1.03   b) <= 5 (6 with an earlier file)   c) <= 1.1   d) < 16 MB"
echo "load average at the end: $(cut -d' ' -f1-3 /proc/loadavg)"
