#!/bin/sh
# End to end with the real emulator: mess2rc-cli runs /usr/games/mame through
# its batch file and must write one game row for every "<rom " line of the
# listing that the same mame prints.
#   real_emulator_test.sh CLI            the native build
#   real_emulator_test.sh CLI.exe RUNNER the Windows build, run by RUNNER (Wine),
#                                        with mame reached as "messgui.exe"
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

"$mame" -listxml > "$tmp/reference.xml"
expected=$(grep -c '<rom ' "$tmp/reference.xml")
rm -f "$tmp/reference.xml"
[ "$expected" -gt 0 ] || { echo "FAIL: $mame printed no <rom lines"; exit 1; }

mkdir -p "$tmp/RomCenter/datas" "$tmp/work"
if [ -n "$runner" ]; then
  # Wine's Z: drive is the Unix root. A batch file that names a Linux program
  # through a name ending in .exe has Wine start it, with the redirection.
  windows_path() { printf 'Z:%s' "$1" | tr / '\\'; }
  mkdir -p "$tmp/mess"
  ln -s "$mame" "$tmp/mess/messgui.exe"
  "$runner" "$cli" --emulator "$(windows_path "$tmp/mess/messgui.exe")" \
    --romcenter "$(windows_path "$tmp/RomCenter")" --workdir "$(windows_path "$tmp/work")"
else
  "$cli" --emulator "$mame" --romcenter "$tmp/RomCenter" --workdir "$tmp/work"
fi

data="$tmp/RomCenter/datas/Mess bios v0.88.dat"
[ -f "$data" ] || { echo "FAIL: no data file was written"; exit 1; }
rows=$(tail -n +11 "$data" | wc -l)
echo "listing <rom lines: $expected, data file game rows: $rows"
[ "$rows" -eq "$expected" ] || { echo "FAIL: row count differs"; exit 1; }

leftovers=$(ls -A "$tmp/work")
[ -z "$leftovers" ] || { echo "FAIL: work files left behind: $leftovers"; exit 1; }
echo PASS
