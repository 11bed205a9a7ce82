#!/bin/sh
# Runs a Windows test program of the build under Wine with a display: the
# one we have, or a private Xvfb when there is none. Wine draws the window
# frames itself (Managed=N), so that screenshots show them without a window
# manager.
: "${WINEPREFIX:=${MESS2RC_WINEPREFIX:-$HOME/.local/share/mess2rc/wineprefix}}"
: "${WINEDEBUG:=-all}"
export WINEPREFIX WINEDEBUG
if ! grep -q '"Managed"="N"' "$WINEPREFIX/user.reg" 2>/dev/null; then
  wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /t REG_SZ /d N /f >/dev/null 2>&1
fi
# Debian's Wine does not find the fonts it ships (fonts-wine) on its own: the
# frame's buttons (Marlett) and "MS Sans Serif" need them in the prefix.
fonts="$WINEPREFIX/drive_c/windows/Fonts"
if [ -d /usr/share/wine/fonts ] && [ -d "$fonts" ] && [ ! -e "$fonts/marlett.ttf" ]; then
  for font in /usr/share/wine/fonts/*; do ln -sf "$font" "$fonts/" 2>/dev/null || true; done
fi
# Wine starts its desktop process (explorer.exe /desktop) when a program first
# needs the desktop, and that process inherits the program's output and lives
# as long as the wineserver: were that output ctest's pipe, ctest would wait
# for it until the test's timeout. The program writes into files instead,
# shown once it ends.
out=$(mktemp) && err=$(mktemp) || exit 1
trap 'rm -f "$out" "$err"' EXIT
status=0
if [ -n "$DISPLAY" ]; then
  wine "$@" >"$out" 2>"$err" || status=$?
else
  xvfb-run -a -s "-screen 0 1280x1024x24" wine "$@" >"$out" 2>"$err" || status=$?
fi
cat "$out"
cat "$err" >&2
exit "$status"
