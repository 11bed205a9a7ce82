#!/bin/sh
# The README.txt of the Windows zips, as a Windows user opens it in Notepad:
# every line ends in CR LF and fits 80 columns, the text is ASCII, and it
# speaks of the programs in the zip, not of how they are built or tested.
#   windows_readme_check.sh README.txt
set -eu
readme=$1
status=0
fail() { echo "FAIL: $readme: $*"; status=1; }

[ -s "$readme" ] || { echo "FAIL: $readme is missing or empty"; exit 1; }
# A line without its CR, or a CR without its LF.
bare=$(LC_ALL=C awk 'BEGIN { RS = "\n" } !/\r$/ { print NR }' "$readme" | head -3)
[ -z "$bare" ] || fail "lines without CR LF: $bare"
[ "$(tail -c 2 "$readme" | od -An -tx1 | tr -d ' ')" = 0d0a ] || fail "the last line has no CR LF"
LC_ALL=C tr -d '\r\n' <"$readme" | LC_ALL=C grep -q '[^ -~]' && fail "holds bytes beyond printable ASCII"
long=$(LC_ALL=C tr -d '\r' <"$readme" | LC_ALL=C awk 'length($0) > 80 { print NR ": " length($0) }' | head -3)
[ -z "$long" ] || fail "lines past 80 columns: $long"
developer=$(LC_ALL=C tr -d '\r' <"$readme" |
  grep -n -i -E 'cmake|ctest|apt(-get)?\b|test\.sh|run\.sh|debian|linux|wine|mingw|\bgit\b|\.md\b|\./' |
  head -3)
[ -z "$developer" ] || fail "speaks of building or testing: $developer"
for must in 'mess2rc.exe' 'mess2rc-cli.exe' 'datas' 'Mess bios v0.88.dat' '--softlist' 'Options'; do
  grep -q -F -- "$must" "$readme" || fail "never names $must"
done
exit $status
