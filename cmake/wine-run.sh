#!/bin/sh
# Runs a Windows program of the build under Wine, in mess2rc's own prefix.
# ./test.sh prepares the prefix and keeps a wineserver running.
: "${WINEPREFIX:=${MESS2RC_WINEPREFIX:-$HOME/.local/share/mess2rc/wineprefix}}"
: "${WINEDEBUG:=-all}"
export WINEPREFIX WINEDEBUG
exec wine "$@"
