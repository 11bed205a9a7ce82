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
exec wine "$@"
