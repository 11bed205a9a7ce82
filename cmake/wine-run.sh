#!/bin/sh
# Runs a Windows program of the build under Wine, in mess2rc's own prefix.
# ./test.sh prepares the prefix and keeps a wineserver running.
: "${WINEPREFIX:=${MESS2RC_WINEPREFIX:-$HOME/.local/share/mess2rc/wineprefix}}"
: "${WINEDEBUG:=-all}"
export WINEPREFIX WINEDEBUG
# Wine makes Unix file names in the locale's character set: under the C
# locale a name beyond ASCII cannot be made at all.
case "${LC_ALL:-${LC_CTYPE:-${LANG:-}}}" in
  *UTF-8* | *utf8*) ;;
  *) export LC_ALL=C.UTF-8 ;;
esac
# Wine starts its desktop process (explorer.exe /desktop) when a program first
# needs the desktop, and that process inherits the program's output and lives
# as long as the wineserver: were that output ctest's pipe, ctest would wait
# for it until the test's timeout. The program writes into files instead,
# shown once it ends.
out=$(mktemp) && err=$(mktemp) || exit 1
trap 'rm -f "$out" "$err"' EXIT
status=0
wine "$@" >"$out" 2>"$err" || status=$?
cat "$out"
cat "$err" >&2
exit "$status"
