# Sourced by test.sh and run.sh: mess2rc's own Wine prefix, made on first use,
# and a persistent wineserver so that each program starts in a tenth of a second.
export WINEPREFIX="${MESS2RC_WINEPREFIX:-$HOME/.local/share/mess2rc/wineprefix}"
export WINEDEBUG="${WINEDEBUG:--all}"
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-mscoree,mshtml=}"

mess2rc_wine_start() {
  mkdir -p "$(dirname "$WINEPREFIX")"
  if [[ ! -f "$WINEPREFIX/system.reg" ]]; then
    echo "Preparing the Wine prefix $WINEPREFIX"
    wineboot -i >/dev/null 2>&1 || true
    wineserver -w
  fi
  # No window manager under Xvfb: let Wine draw the frames and captions.
  wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /t REG_SZ /d N /f >/dev/null 2>&1 || true
  (setsid wineserver -p >/dev/null 2>&1 &)
}

mess2rc_wine_stop() {
  wineserver -k >/dev/null 2>&1 || true
}
