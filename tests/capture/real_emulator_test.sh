#!/bin/sh
# End to end with the real emulator, run once: mess2rc-cli captures the
# listing of /usr/games/mame (keeping its work files), and then
#  - the data file holds one game row for every "<rom " line of that listing;
#  - the same listing through a pipe (--listing -) gives the same bytes;
#  - the rows of a few ROMs, built here from the listing on their own (the
#    first with a merge other than its name, the first without a CRC, the first of a system whose
#    description holds an entity, the last one), are in the data file.
#   real_emulator_test.sh CLI            the native build
#   real_emulator_test.sh CLI.exe RUNNER the Windows build, run by RUNNER (Wine),
#                                        with mame reached as "messgui.exe"
# With MESS2RC_REFERENCE_CLI (another build's mess2rc-cli: the 64-bit one for
# the 32-bit build), the data file must also be byte for byte the one that
# program makes of the same listing.
# Exits 77 (skipped) when mame or Wine is missing.
set -eu

mame=${MESS2RC_MAME:-/usr/games/mame}
cli=$1
runner=${2:-}

[ -x "$mame" ] || { echo "SKIP: $mame is not installed"; exit 77; }
if [ -n "$runner" ]; then
  command -v wine >/dev/null 2>&1 || { echo "SKIP: wine is not installed"; exit 77; }
fi

tmp=$(mktemp -d "${TMPDIR:-/tmp}/mess2rc-real-emulator.XXXXXX")
trap 'rm -rf "$tmp"' EXIT INT TERM
mkdir -p "$tmp/RomCenter/datas" "$tmp/work"

if [ -n "$runner" ]; then
  # Wine's Z: drive is the Unix root; a Linux program is started through a
  # name ending in .exe.
  native_path() { printf 'Z:%s' "$1" | tr / '\\'; }
  mkdir -p "$tmp/mess"
  ln -s "$mame" "$tmp/mess/messgui.exe"
  emulator=$(native_path "$tmp/mess/messgui.exe")
  cli() { "$runner" "$cli" "$@"; }
else
  native_path() { printf '%s' "$1"; }
  emulator=$mame
  cli() { "$cli" "$@"; }
fi

cli --emulator "$emulator" --romcenter "$(native_path "$tmp/RomCenter")" \
  --workdir "$(native_path "$tmp/work")" --keep-work-files --quiet
data="$tmp/RomCenter/datas/Mess bios v0.88.dat"
[ -f "$data" ] || { echo "FAIL: no data file was written"; exit 1; }

# The kept run folder holds the work files and nothing else.
run_folder=$(ls -A "$tmp/work")
[ "$(printf '%s\n' "$run_folder" | wc -l)" -eq 1 ] ||
  { echo "FAIL: not one run folder in the work folder: $run_folder"; exit 1; }
# Kept work files are out of the sweeps' way (POSIX renames the folder).
case $run_folder in mess2rc-run-* | mess2rc-kept-*) ;; *) echo "FAIL: run folder $run_folder"; exit 1 ;; esac
listing="$tmp/work/$run_folder/GameList.xml"
kept=$(ls -A "$tmp/work/$run_folder" | tr '\n' ' ')
case $kept in
  "Errors.txt GameList.xml extract.bat " | "Errors.txt GameList.xml extract.sh ") ;;
  # Under Wine, also the Linux emulator's session leader's id.
  "Errors.txt GameList.xml Session.txt extract.bat ") ;;
  *) echo "FAIL: the run folder holds: $kept"; exit 1 ;;
esac

expected=$(grep -c '<rom ' "$listing")
rows=$(tail -n +11 "$data" | wc -l)
echo "listing <rom lines: $expected, data file game rows: $rows"
[ "$expected" -gt 1000 ] || { echo "FAIL: the listing has only $expected <rom lines"; exit 1; }
[ "$rows" -eq "$expected" ] || { echo "FAIL: row count differs"; exit 1; }

cli --listing - --output "$(native_path "$tmp/piped.dat")" --quiet < "$listing"
cmp "$data" "$tmp/piped.dat" || { echo "FAIL: the piped listing gave another data file"; exit 1; }

if [ -n "${MESS2RC_REFERENCE_CLI:-}" ]; then
  [ -x "$MESS2RC_REFERENCE_CLI" ] ||
    { echo "FAIL: no $MESS2RC_REFERENCE_CLI to compare with: build it first"; exit 1; }
  "$MESS2RC_REFERENCE_CLI" --listing "$listing" --output "$tmp/reference.dat" --quiet
  cmp "$data" "$tmp/reference.dat" ||
    { echo "FAIL: $MESS2RC_REFERENCE_CLI made another data file of the same listing"; exit 1; }
  echo "the same data file as $MESS2RC_REFERENCE_CLI"
fi

# Rows built from the listing with plain text tools: machine name,
# description, ROM name, CRC, size, merge.
export LC_ALL=C
awk '
function attr(line, key) {
  if (match(line, " " key "=\"[^\"]*\""))
    return substr(line, RSTART + length(key) + 3, RLENGTH - length(key) - 4)
  return ""
}
function spot(what) {
  printf "%s\037%s\037%s\037%s\037%s\037%s\037%s\n", what, name, desc, attr($0, "name"), attr($0, "crc"),
         attr($0, "size"), attr($0, "merge")
}
/<machine / { name = attr($0, "name"); desc = ""; first = 1; next }
/<description>/ {
  desc = $0; sub(/.*<description>/, "", desc); sub(/<\/description>.*/, "", desc); next
}
/<rom / {
  if (!merge && index($0, " merge=\"") && attr($0, "merge") != attr($0, "name")) {
    spot("merge"); merge = 1
  }
  if (!nocrc && !index($0, " crc=\"")) { spot("no CRC"); nocrc = 1 }
  if (!entity && first && index(desc, "&amp;")) { spot("entity"); entity = 1 }
  first = 0
  last = $0; last_name = name; last_desc = desc
}
END { $0 = last; name = last_name; desc = last_desc; spot("last") }
' "$listing" > "$tmp/spots"
[ "$(wc -l < "$tmp/spots")" -eq 4 ] || { echo "FAIL: spot ROMs not found:"; cat "$tmp/spots"; exit 1; }

s=$(printf '\254')
cr=$(printf '\r')
unit=$(printf '\037')  # not a blank: empty fields stay fields
while IFS=$unit read -r what name desc rom crc size merge; do
  row="$s$name$s$desc$s$name$s$desc$s$rom$s$crc$s$size$s$desc$s$merge$s$cr"
  echo "spot ($what): $name / $rom / crc '$crc' / size $size / merge '$merge'"
  grep -F -x -q -e "$row" "$data" || { echo "FAIL: no such row in the data file"; exit 1; }
done < "$tmp/spots"
echo PASS
