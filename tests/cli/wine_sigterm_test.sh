#!/bin/sh
# mess2rc-cli.exe ended outright under Wine (SIGTERM, which Wine turns into
# an immediate end, and SIGKILL) while it captures: its run folder is gone
# within a few seconds and nothing of ours runs on, the console hosts Wine
# starts for our programs included. A normal run leaves no watchdog behind
# either.
#   wine_sigterm_test.sh CLI.exe STANDIN.exe RUNNER
set -eu
cli=$1
standin=$2
runner=$3
. "$(dirname "$0")/../support/wine_test.sh"
wine_scratch sigterm
# Every process of ours names the scratch folder in its command line: the
# watchdog through the program's own path (its run folder is in no command
# line), so the program runs from there.
cp "$cli" "$tmp/mess2rc-cli.exe"
cli=$tmp/mess2rc-cli.exe
ours() { ours_in "$tmp"; }
watchdogs() { ours | grep -F -e "--mess2rc-run-folder-watchdog" || true; }
empty() { [ -z "$(ls -A "$1")" ]; }
# What of ours runs: our programs, and the console hosts Wine started for them.
left() { ours; console_hosts_holding "$tmp/err" | sed 's/^/console host /'; }
nothing_of_ours() { [ -z "$(left)" ]; }
exists() { [ -e "$1" ]; }
has_watchdog() { [ -n "$(watchdogs)" ]; }
# Wine's console hosts (conhost.exe) that hold the file $1 open: one that
# serves a program of ours has its standard error.
console_hosts_holding() {
  for fd in /proc/[0-9]*/fd/*; do
    [ "$(readlink "$fd" 2>/dev/null)" = "$1" ] || continue
    pid=${fd#/proc/}
    pid=${pid%%/*}
    if grep -q -a -F conhost.exe "/proc/$pid/cmdline" 2>/dev/null; then echo "$pid"; fi
  done | sort -u
}

failures=0
fail() {
  printf 'FAIL: %s\n' "$*"
  failures=$((failures + 1))
}

mkdir -p "$tmp/work" "$tmp/RomCenter/datas"
if "$runner" "$cli" --quiet --emulator "$(windows_path "$standin")" --workdir "$(windows_path "$tmp/work")" \
     --romcenter "$(windows_path "$tmp/RomCenter")" > "$tmp/out" 2> "$tmp/err"; then
  empty "$tmp/work" || fail "normal run: work files left: $(ls -A "$tmp/work")"
  within 10 nothing_of_ours || fail "normal run: left running: $(left)"
  echo "ok: normal run"
else
  fail "normal run: $(cat "$tmp/err")"
fi

for signal in TERM KILL; do
  rm -f "$tmp/heartbeat"
  MESS2RC_STANDIN_SLEEP_FOREVER=1 MESS2RC_STANDIN_HEARTBEAT=$(windows_path "$tmp/heartbeat") \
    "$runner" "$cli" --quiet --emulator "$(windows_path "$standin")" --workdir "$(windows_path "$tmp/work")" \
    --romcenter "$(windows_path "$tmp/RomCenter")" > "$tmp/out" 2> "$tmp/err" &
  pid=$!
  if ! within 300 exists "$tmp/heartbeat"; then
    fail "SIG$signal: the emulator never started: $(cat "$tmp/err")"
    kill -KILL "$pid" 2>/dev/null || true
    continue
  fi
  # The test sees the watchdog, so it would see one left over.
  within 50 has_watchdog || fail "SIG$signal: no watchdog runs"
  # The emulator's console host goes with the emulator's job. The watchdog
  # needs none: one of its own would be out of any job, and would stay for
  # good when a short run ends the watchdog while it still starts.
  hosts=$(console_hosts_holding "$tmp/err" | wc -l)
  [ "$hosts" -le 1 ] || fail "SIG$signal: $hosts console hosts: the watchdog has one"
  kill "-$signal" "$pid"
  wait "$pid" || true
  if within 50 empty "$tmp/work"; then
    echo "ok: SIG$signal: the run folder is gone"
  else
    fail "SIG$signal: the run folder stays: $(ls -A "$tmp/work")"
  fi
  within 50 nothing_of_ours || fail "SIG$signal: left running: $(left)"
done
[ "$failures" -eq 0 ]
