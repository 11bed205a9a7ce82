#!/bin/sh
# ./run.sh itself, as a user starts it on a fresh machine: a fresh HOME (so a
# fresh wizard prefix) and a virtual display. The wizard must open; the run
# button is pressed (by wizard_driver.exe, as a user would) and the data file
# must land in the prefix's C:\RomCenter\datas, equal to mess2rc-cli.exe's
# for the same listing: /usr/games/mame's where it is installed (then the
# wizard runs the real emulator), the sample listing's otherwise.
#   run_sh_test.sh REPOSITORY DRIVER.exe CLI.exe
set -eu
repo=$1 driver=$2 cli=$3
command -v wine >/dev/null 2>&1 || { echo "SKIP: wine is not installed"; exit 77; }
command -v xvfb-run >/dev/null 2>&1 || { echo "SKIP: xvfb-run is not installed"; exit 77; }
if [ -z "${MESS2RC_RUN_SH_TEST_DISPLAY:-}" ]; then
  # A display of its own, whatever the caller has.
  export MESS2RC_RUN_SH_TEST_DISPLAY=1
  exec xvfb-run -a -s "-screen 0 1280x1024x24" sh "$0" "$@"
fi

tmp=$(mktemp -d "${TMPDIR:-/tmp}/mess2rc-run-sh.XXXXXX")
# mess2rc-cli.exe runs in the tests' prefix.
test_prefix=${WINEPREFIX:-${MESS2RC_WINEPREFIX:-$HOME/.local/share/mess2rc/wineprefix}}
export HOME="$tmp/home"
mkdir -p "$HOME"
unset MESS2RC_WIZARD_PREFIX MESS2RC_WINEPREFIX MESS2RC_BUILD_DIR WINEPREFIX
prefix=$HOME/.local/share/mess2rc/wizard-prefix
run_pid=
cleanup() {
  [ -n "$run_pid" ] && kill "$run_pid" 2>/dev/null
  WINEPREFIX=$prefix wineserver -k >/dev/null 2>&1 || true
  rm -rf "$tmp"
}
trap cleanup EXIT
trap 'exit 1' INT TERM
started() { grep -q '^Starting' "$tmp/run.out" 2>/dev/null; }
run_ended() { ! kill -0 "$run_pid" 2>/dev/null; }
. "$(dirname "$0")/../support/wine_test.sh"

# What mess2rc-cli.exe makes of the same listing (in the test's own prefix).
if [ -x /usr/games/mame ]; then
  (cd "$tmp" && /usr/games/mame -listxml > "$tmp/listing.xml" 2>/dev/null)
else
  cp "$repo/samples/sample-listing.xml" "$tmp/listing.xml"
fi
WINEPREFIX=$test_prefix wine "$cli" --quiet --listing "$(windows_path "$tmp/listing.xml")" \
  --output "$(windows_path "$tmp/expected.dat")" > "$tmp/cli.out" 2>&1 ||
  { echo "FAIL: mess2rc-cli.exe: $(cat "$tmp/cli.out")"; exit 1; }

(cd "$repo" && exec ./run.sh) > "$tmp/run.out" 2>&1 &
run_pid=$!
# The prefix is made on the first run: allow for a slow machine, but not for
# a ./run.sh that has already ended.
started_or_ended() { started || run_ended; }
if ! within 9000 started_or_ended || ! started; then
  if run_ended; then
    status=0
    wait "$run_pid" || status=$?
    run_pid=
    echo "FAIL: ./run.sh ended with status $status before it started the wizard:"
  else
    echo "FAIL: ./run.sh did not start the wizard:"
  fi
  cat "$tmp/run.out"
  exit 1
fi
data="$prefix/drive_c/RomCenter/datas/Mess bios v0.88.dat"
failures=0
if WINEPREFIX=$prefix wine "$driver" run 'C:\RomCenter' 'C:\mess\messgui.exe' 900 > "$tmp/driver.out"; then
  if cmp -s "$data" "$tmp/expected.dat"; then
    echo "ok: ./run.sh: the data file is in C:\\RomCenter\\datas, as mess2rc-cli.exe writes it"
  else
    echo "FAIL: ./run.sh: the data file in C:\\RomCenter\\datas differs from mess2rc-cli.exe's"
    failures=1
  fi
  WINEPREFIX=$prefix wine "$driver" exit 60 || { echo "FAIL: Exit did not close the wizard"; failures=1; }
else
  echo "FAIL: ./run.sh: the run did not end well: $(cat "$tmp/driver.out")"
  cat "$tmp/run.out"
  exit 1
fi
if within 1200 run_ended; then
  wait "$run_pid" || { echo "FAIL: ./run.sh ended with status $?"; failures=1; }
else
  echo "FAIL: ./run.sh still runs after the wizard closed"
  failures=1
fi
run_pid=
# What a person reads: at once what runs and how long it may take, the
# RomCenter folder the wizard will use, and at the end where the file went.
first=$(head -1 "$tmp/run.out")
[ "$first" = "Checking what mess2rc needs from Debian's archive (only what is missing is installed) ..." ] ||
  { echo "FAIL: ./run.sh's first line: $first"; failures=1; }
for line in \
  'Building the wizard, mess2rc.exe (a few minutes the first time, seconds after that) ...' \
  '  The wizard proposes the RomCenter folder C:\RomCenter (its default); the data file goes' \
  "  into its datas folder, here $prefix/drive_c/RomCenter/datas."; do
  grep -q -x -F -- "$line" "$tmp/run.out" || { echo "FAIL: ./run.sh never says: $line"; failures=1; }
done
grep -q -x -- 'The data file is C:\\RomCenter\\datas\\Mess bios v0.88.dat, written [0-9-]* [0-9:]*' "$tmp/run.out" ||
  { echo "FAIL: ./run.sh does not say where the data file is:"; cat "$tmp/run.out"; failures=1; }

# Runs ./run.sh again, with the wizard driven by the commands given, each a
# line of words for the driver; its output in $tmp/run.out, its status in
# $run_status.
again() {
  (cd "$repo" && exec ./run.sh) > "$tmp/run.out" 2>&1 &
  run_pid=$!
  within 9000 started_or_ended && started || { echo "FAIL: ./run.sh did not start the wizard again"; cat "$tmp/run.out"; exit 1; }
  while IFS= read -r words; do
    # shellcheck disable=SC2086
    eval "set -- $words"
    WINEPREFIX=$prefix wine "$driver" "$@" > "$tmp/driver.out" 2>&1 ||
      { echo "FAIL: the driver's $1: $(cat "$tmp/driver.out")"; failures=1; }
  done
  within 1200 run_ended || { echo "FAIL: ./run.sh still runs after the wizard closed"; failures=1; }
  run_status=0
  wait "$run_pid" || run_status=$?
  run_pid=
}

# Another RomCenter folder: ./run.sh names its data file, once Wine has
# written down the folder the wizard remembers.
mkdir -p "$prefix/drive_c/RC2/datas"
again <<'WORDS'
run 'C:\RC2' 'C:\mess\messgui.exe' 900
exit 60
WORDS
[ "$run_status" -eq 0 ] || { echo "FAIL: ./run.sh ended with status $run_status"; failures=1; }
grep -q -x -- 'The data file is C:\\RC2\\datas\\Mess bios v0.88.dat, written [0-9-]* [0-9:]*' "$tmp/run.out" ||
  { echo "FAIL: ./run.sh does not name the data file of the folder just used:"; cat "$tmp/run.out"; failures=1; }

# A run stopped by closing the wizard: said, with the status of an interrupt.
standin=$(windows_path "$(dirname "$driver")/../standin/mess2rc-standin-emulator.exe")
export MESS2RC_STANDIN_SLEEP_FOREVER=1
again <<WORDS
start 'C:\RC2' '$standin' 60
close-yes 60
WORDS
unset MESS2RC_STANDIN_SLEEP_FOREVER
[ "$run_status" -eq 130 ] || { echo "FAIL: a stopped run: ./run.sh ended with status $run_status"; failures=1; }
grep -q -x -F -- 'The wizard was closed during a run, which was stopped: what it had not finished was not written.' "$tmp/run.out" ||
  { echo "FAIL: ./run.sh does not say the run was stopped:"; cat "$tmp/run.out"; failures=1; }
[ "$failures" -eq 0 ] && echo "ok: ./run.sh names the folder just used and tells a stopped run"
[ "$failures" -eq 0 ]
