#!/bin/sh
# Starts the wizard, build/windows-x64/app/mess2rc.exe, under Wine in a prefix
# prepared so that its default paths work as they stand. The program runs
# from a copy in C:\mess2rc. Each run keeps its work files (the listing may
# weigh a few hundred megabytes) in a private folder of its own under the
# prefix's temporary folder, and removes it when the run ends.
#   C:\RomCenter\datas      exists, so the data file lands in
#                           C:\RomCenter\datas\Mess bios v0.88.dat;
#   C:\mess\messgui.exe     is a link to Debian's /usr/games/mame when it is
#                           installed (Wine starts a Linux program reached
#                           through a name ending in .exe; the wizard starts
#                           it directly, with no command processor between);
#                           otherwise our stand-in emulator, printing the
#                           sample listing.
#   C:\mess\hash            is a link to Debian's /usr/share/games/mame/hash
#                           (the software lists) when it exists, so that
#                           Options, "Software lists too" finds it by itself.
#
# usage: app/run-wizard.sh [--xvfb] [--prepare-only] [--prefix DIR]
#   --xvfb          run on a virtual display (xvfb-run) when there is none
#   --prepare-only  prepare the prefix and stop
#   --prefix DIR    run the wizard in your own Wine prefix DIR (where your
#                   RomCenter is) instead, changing nothing in it: the
#                   wizard runs from the build, and you give it your
#                   RomCenter folder as the prefix shows it (C:\... inside
#                   it, Z:\home\you\... for any other folder)
# Environment: MESS2RC_BUILD_DIR (default build/windows-x64),
#   MESS2RC_WIZARD_PREFIX (default ~/.local/share/mess2rc/wizard-prefix),
#   MESS2RC_WIZARD_XVFB=1 (same as --xvfb).
# Exits 3 without a display (DISPLAY empty and no --xvfb), so that a caller
# can fall back to the command line; 2 when something is missing; otherwise
# with the wizard's status: 0, 1 when its last run failed, 130 when it was
# closed during a run.
set -eu

root=$(cd "$(dirname "$0")/.." && pwd)
build=${MESS2RC_BUILD_DIR:-$root/build/windows-x64}
prefix=${MESS2RC_WIZARD_PREFIX:-$HOME/.local/share/mess2rc/wizard-prefix}
xvfb=${MESS2RC_WIZARD_XVFB:-0}
prepare_only=0
own_prefix=
while [ $# -gt 0 ]; do
  case $1 in
    --xvfb) xvfb=1 ;;
    --prepare-only) prepare_only=1 ;;
    --prefix)
      [ $# -gt 1 ] || { echo "run-wizard.sh: --prefix needs a folder, as in --prefix ~/.wine" >&2; exit 2; }
      own_prefix=$2
      shift ;;
    -h|--help) sed -n '2,/^set -eu/p' "$0" | grep '^#' | sed 's/^# \{0,1\}//'; exit 0 ;;
    *) echo "run-wizard.sh: unknown option $1 (see --help)" >&2; exit 2 ;;
  esac
  shift
done

fail() { echo "run-wizard.sh: $1" >&2; exit "${2:-2}"; }

if [ "$prepare_only" = 0 ] && [ -z "${DISPLAY:-}" ] && [ "$xvfb" != 1 ]; then
  fail "no display: DISPLAY is empty. Run it from a desktop session, or pass --xvfb for a virtual one." 3
fi
command -v wine >/dev/null 2>&1 || fail "wine is not installed (apt-get install wine)."
if [ "$xvfb" = 1 ] && [ -z "${DISPLAY:-}" ]; then
  command -v xvfb-run >/dev/null 2>&1 || fail "xvfb-run is not installed (apt-get install xvfb)." 3
fi
exe=$build/app/mess2rc.exe
standin=$build/tests/standin/mess2rc-standin-emulator.exe
[ -f "$exe" ] || fail "$exe not found: build it with: cmake --preset windows-x64 && cmake --build --preset windows-x64"
[ -f "$standin" ] || fail "$standin not found: build it with: cmake --build --preset windows-x64 --target mess2rc-standin-emulator"

if [ -n "$own_prefix" ]; then
  [ -f "$own_prefix/system.reg" ] ||
    fail "$own_prefix is not a Wine prefix (it has no system.reg): give the folder WINEPREFIX names, ~/.wine by default."
  prefix=$(cd "$own_prefix" && pwd)
fi
export WINEPREFIX="$prefix" WINEDEBUG=-all
# Wine makes Linux file names and command lines in the locale's character
# set: under the C locale a name beyond ASCII cannot be made at all.
case "${LC_ALL:-${LC_CTYPE:-${LANG:-}}}" in
  *UTF-8* | *utf8*) ;;
  *) export LC_ALL=C.UTF-8 ;;
esac
# Your own prefix is left as it is: the wizard runs from the build, with the
# folders you give it.
# run_wizard PROGRAM: runs it under Wine, on a virtual display when there is
# none; its status in $status, once Wine has written the registry (it does
# when its server ends, a few seconds after the wizard).
run_wizard() {
  status=0
  if [ -z "${DISPLAY:-}" ]; then
    xvfb-run -a -s "-screen 0 1280x1024x24" wine "$1" || status=$?
  else
    wine "$1" || status=$?
  fi
  wineserver -w >/dev/null 2>&1 || true
}
tell_status() {
  case $status in
    0) ;;
    130) echo "The wizard was closed during a run, which was stopped: what it had not finished was not written." ;;
    1) echo "The wizard's last run failed, or one of its software lists did; the wizard said why." ;;
    *) echo "The wizard ended with status $status." ;;
  esac
}

if [ -n "$own_prefix" ]; then
  echo "Wine prefix: $prefix (yours: nothing in it is changed)"
  echo "  Give the wizard your RomCenter folder as this prefix shows it: C:\\... for one"
  echo "  inside it, Z:\\ and its Linux path for any other; and your emulator likewise."
  [ "$prepare_only" = 1 ] && exit 0
  echo "Starting $exe ..."
  run_wizard "$exe"
  tell_status
  exit "$status"
fi
if [ ! -f "$prefix/system.reg" ]; then
  echo "Preparing the Wine prefix $prefix (once) ..."
  mkdir -p "$prefix"
  wineboot -i >/dev/null 2>&1 || fail "wineboot could not prepare $prefix."
fi
# Without a window manager (Xvfb) Wine must draw the frames itself.
if ! grep -q '"Managed"="N"' "$prefix/user.reg" 2>/dev/null; then
  wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /t REG_SZ /d N /f >/dev/null 2>&1 || true
fi

# Debian's Wine does not find the fonts it ships (fonts-wine) on its own: the
# frame's buttons (Marlett) and "MS Sans Serif" need them in the prefix.
fonts="$prefix/drive_c/windows/Fonts"
if [ -d /usr/share/wine/fonts ] && [ -d "$fonts" ] && [ ! -e "$fonts/marlett.ttf" ]; then
  for font in /usr/share/wine/fonts/*; do ln -sf "$font" "$fonts/" 2>/dev/null || true; done
fi

drive_c=$prefix/drive_c
mkdir -p "$drive_c/RomCenter/datas" "$drive_c/mess" "$drive_c/mess2rc"
cp "$exe" "$drive_c/mess2rc/mess2rc.exe"
rm -f "$drive_c/mess/messgui.exe"
if [ -x /usr/games/mame ]; then
  # Wine starts a Linux program reached through a name ending in .exe.
  ln -s /usr/games/mame "$drive_c/mess/messgui.exe"
  what="is a link to /usr/games/mame"
else
  cp "$standin" "$drive_c/mess/messgui.exe"
  cp "$root/samples/sample-listing.xml" "$drive_c/mess/sample-listing.xml"
  export MESS2RC_STANDIN_FIXTURE='C:\mess\sample-listing.xml'
  what="is our stand-in emulator, printing the sample listing"
fi
# A link of ours is renewed; a folder the user put there is left alone.
if [ -d /usr/share/games/mame/hash ] && { [ -L "$drive_c/mess/hash" ] || [ ! -e "$drive_c/mess/hash" ]; }; then
  ln -sfn /usr/share/games/mame/hash "$drive_c/mess/hash"
fi
# The RomCenter folder the wizard remembered after its last good run
# (HKEY_CURRENT_USER\Software\mess2rc, in the prefix's user.reg; empty
# before the first), and where a Windows path lies in the prefix.
remembered_romcenter() {
  value=$(awk '/^\[/ { inside = ($1 == "[Software\\\\mess2rc]") }
    inside && /^"RomCenter"="/ { sub(/^"RomCenter"="/, ""); sub(/"$/, ""); print }' \
    "$prefix/user.reg" 2>/dev/null | sed 's/\\\\/\\/g')
  printf '%s\n' "$value"
}
unix_path() {
  drive=$(printf '%s' "$1" | cut -c1 | tr 'A-Z' 'a-z')
  rest=$(printf '%s' "$1" | cut -c3- | tr '\\' '/')
  if [ "$drive" = c ]; then
    printf '%s\n' "$prefix/drive_c$rest"
  else
    printf '%s\n' "$prefix/dosdevices/$drive:$rest"
  fi
}
romcenter=$(remembered_romcenter)
why="the last one it used"
[ -n "$romcenter" ] || romcenter='C:\RomCenter' why="its default"
echo "Wine prefix: $prefix"
echo "  C:\\mess\\messgui.exe $what."
# printf, not echo: a folder's name may hold "\n" or "\c".
printf '  The wizard proposes the RomCenter folder %s (%s); the data file goes\n' "$romcenter" "$why"
printf '  into its datas folder, here %s/datas.\n' "$(unix_path "$romcenter")"
[ "$prepare_only" = 1 ] && exit 0

echo "Starting $exe (as C:\\mess2rc\\mess2rc.exe) ..."
run_wizard 'C:\mess2rc\mess2rc.exe'
# The folder the run just used, from the registry Wine has now written.
used=$(remembered_romcenter)
[ -z "$used" ] || romcenter=$used
data=$(unix_path "$romcenter")/datas/Mess\ bios\ v0.88.dat
tell_status
if [ -f "$data" ]; then
  printf 'The data file is %s\\datas\\Mess bios v0.88.dat, written %s\n  (%s).\n' \
    "$romcenter" "$(date -r "$data" '+%Y-%m-%d %H:%M:%S')" "$data"
else
  printf 'No data file was written: there is none in %s\\datas.\n' "$romcenter"
fi
exit "$status"
