#!/bin/sh
# mess2rc-cli.exe under Wine refuses, before it writes anything, names that
# Windows or Wine would turn into something else, and says what each is: a
# device name that Windows reserves as the data file; a data-file link that
# leads nowhere or in a loop (which Wine shows as nothing at all, so that a
# new file would take the link's place); an emulator path with a character
# that an emulator built for the ANSI code page reads as a quote (Wine's
# code page here is Windows-1252, as on a Western Windows).
#   wine_refused_names_test.sh CLI.exe RUNNER STANDIN.exe
set -eu
cli=$1
runner=$2
standin=$3
. "$(dirname "$0")/../support/wine_test.sh"
wine_scratch refused

cat > "$tmp/GameList.xml" <<'XML'
<?xml version="1.0"?>
<mame build="stand-in">
	<machine name="zhora"><description>Z</description><rom name="z.bin" size="1" crc="0f1e2d3c"/></machine>
</mame>
XML
listing=$(windows_path "$tmp/GameList.xml")
mkdir "$tmp/out"
ln -s "$tmp/out/nothing" "$tmp/out/dangling.dat"
ln -s "$tmp/out/loop.dat" "$tmp/out/loop.dat"
# A folder name that reaches an ANSI program as `x" -createconfig -inipath "y`.
quoted="$tmp/x＂ -createconfig -inipath ＂y"
mkdir "$quoted"
cp "$standin" "$quoted/messgui.exe"

failures=0
while IFS='|' read -r output emulator expected; do
  case $output in /*) output=$(windows_path "$output") ;; esac
  if [ -n "$emulator" ]; then
    set -- --emulator "$(windows_path "$emulator")" --workdir "$(windows_path "$tmp")"
  else
    set -- --listing "$listing"
  fi
  status=0
  "$runner" "$cli" --quiet "$@" --output "$output" > "$tmp/stdout" 2> "$tmp/err" || status=$?
  if [ "$status" -ne 1 ] || ! grep -F -q -e "$expected" "$tmp/err"; then
    printf 'FAIL: --output %s %s: exit %s, said: %s\n  expected: %s\n' "$output" "$emulator" \
      "$status" "$(cat "$tmp/err")" "$expected"
    failures=$((failures + 1))
  else
    printf 'ok: --output %s %s\n' "$output" "$emulator"
  fi
done <<EOF
NUL||the data file NUL: NUL is a device's name that Windows reserves
CON||the data file CON: CON is a device's name that Windows reserves
COM1||the data file COM1: COM1 is a device's name that Windows reserves
$tmp/out/com1.dat||com1.dat: COM1 is a device's name that Windows reserves
$tmp/out/dangling.dat||dangling.dat: it is a symbolic link to a file that does not exist
$tmp/out/loop.dat||loop.dat: it is a symbolic link that leads in a loop, never to a file
$tmp/out/new.dat|$quoted/messgui.exe|holds ＂ (U+FF02), which an emulator built for the ANSI code page reads as a double quote (")
EOF
# A device's name as the listing is refused at once: opened, a serial port
# or the console would hold the run for good. (After a folder, such a name
# is the file of that name, as software lists in a folder are read.)
for device in COM1 CON nul.xml; do
  status=0
  "$runner" "$cli" --quiet --listing "$device" --output "$(windows_path "$tmp/out/l.dat")" \
    < /dev/null > "$tmp/stdout" 2> "$tmp/err" || status=$?
  if [ "$status" -ne 1 ] || ! grep -q "the listing .* is a device's name that Windows reserves" "$tmp/err"; then
    printf 'FAIL: --listing %s: exit %s, said: %s\n' "$device" "$status" "$(cat "$tmp/err")"
    failures=$((failures + 1))
  else
    printf 'ok: --listing %s\n' "$device"
  fi
done
# The links are still links, and nothing was written.
[ -L "$tmp/out/dangling.dat" ] && [ -L "$tmp/out/loop.dat" ] ||
  { echo "FAIL: a data-file link was replaced"; failures=$((failures + 1)); }
[ "$(ls -A "$tmp/out" | tr '\n' ' ')" = "dangling.dat loop.dat " ] ||
  { echo "FAIL: written: $(ls -A "$tmp/out")"; failures=$((failures + 1)); }
[ "$failures" -eq 0 ] && echo PASS
[ "$failures" -eq 0 ]
