# Sourced by test.sh and run.sh: mess2rc's own Wine prefix, made on first use,
# and a persistent wineserver so that each program starts in a tenth of a second.
export WINEPREFIX="${MESS2RC_WINEPREFIX:-$HOME/.local/share/mess2rc/wineprefix}"
export WINEDEBUG="${WINEDEBUG:--all}"
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-mscoree,mshtml=}"
# Wine makes Unix file names in the locale's character set: under the C
# locale a name beyond ASCII ("C:\Users\Jörg") cannot be made at all.
case "${LC_ALL:-${LC_CTYPE:-${LANG:-}}}" in
  *UTF-8* | *utf8*) ;;
  *) export LC_ALL=C.UTF-8 ;;
esac

mess2rc_wine_start() {
  mkdir -p "$(dirname "$WINEPREFIX")"
  if [[ ! -f "$WINEPREFIX/system.reg" ]]; then
    echo "Preparing the Wine prefix $WINEPREFIX"
    wineboot -i >/dev/null 2>&1 || true
  fi
  # A server left running without -p ends three seconds after its last
  # program, and a program that starts just then fails to reach it: stop any
  # such server, then start the persistent one (it puts itself in the
  # background once it answers) before anything else talks to Wine.
  wineserver -k >/dev/null 2>&1 || true
  wineserver -w >/dev/null 2>&1 || true
  wineserver -p >/dev/null 2>&1
  # No window manager under Xvfb: let Wine draw the frames and captions.
  wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /t REG_SZ /d N /f >/dev/null 2>&1 || true
  # A program that crashes (the tests' stand-in emulator, on purpose) ends at
  # once instead of waiting behind Wine's crash dialog.
  wine reg add 'HKCU\Software\Wine\WineDbg' /v ShowCrashDialog /t REG_DWORD /d 0 /f >/dev/null 2>&1 || true
}

mess2rc_wine_stop() {
  wineserver -k >/dev/null 2>&1 || true
}
