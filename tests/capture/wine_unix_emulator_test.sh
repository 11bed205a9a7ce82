#!/bin/sh
# The Windows build under Wine with a Linux emulator reached through a name
# ending in .exe (as one runs the real emulator there): Wine starts it with
# no process to wait on, so the run must find its end by itself, also when
# the first byte comes 20 seconds late, and at once when it fails at once
# (with what it wrote on standard error). Whatever it started is stopped at
# a timeout and when mess2rc-cli.exe is killed; what it did not start is
# neither waited for nor stopped, whatever its environment holds, and a
# launcher that clears the environment of what it starts is still followed.
# No command line names the run folder. (Paths beyond the ANSI code page
# are cases of tests/cli/cases/, run under Wine. An emulator path past 260
# characters fails inside Wine 8's CreateProcessW, even in its short form.)
#   wine_unix_emulator_test.sh CLI.exe RUNNER
set -eu
cli=$1
runner=$2
. "$(dirname "$0")/../support/wine_test.sh"
wine_scratch unix

# The stand-in: a shell script, waiting $STANDIN_DELAY seconds first. With
# STANDIN_MODE=fail it says why on standard error and fails at once; with
# STANDIN_MODE=hang it starts a child and a daemon and never ends.
cat > "$tmp/child.sh" <<'EOF'
#!/bin/sh
while :; do sleep 1; done
EOF
cat > "$tmp/standin.sh" <<'EOF'
#!/bin/sh
case ${STANDIN_MODE:-} in
  fail) sleep "${STANDIN_DELAY:-0}"; echo "standin: no such system driver 7x" >&2; exit 1 ;;
  # Starts the emulator with an empty environment (but its delay and its
  # log) and ends.
  launcher)
    [ -z "${STANDIN_LOG:-}" ] || echo "$(date +%s.%N) $$ launches: $(cut -d' ' -f1-6 /proc/$$/stat)" >> "$STANDIN_LOG"
    env -i STANDIN_DELAY=4 STANDIN_LOG="${STANDIN_LOG:-}" /bin/sh "$0" & exit 0 ;;
  # Starts a child, and a daemon (in a session of its own, its parent gone).
  hang) echo '<?xml version="1.0"?>'; "$STANDIN_CHILD" & (setsid "$STANDIN_CHILD" &); while :; do sleep 1; done ;;
esac
# With STANDIN_LOG, what befalls it is written there: its start (with its
# process, group and session ids), each signal it is sent that it can catch,
# and its end.
if [ -n "${STANDIN_LOG:-}" ]; then
  echo "$(date +%s.%N) $$ starts: $(cut -d' ' -f1-6 /proc/$$/stat)" >> "$STANDIN_LOG"
  for signal in HUP INT PIPE TERM; do
    trap "echo \"\$(date +%s.%N) $$ is sent SIG$signal\" >> \"\$STANDIN_LOG\"; exit 1" $signal
  done
  trap 'echo "$(date +%s.%N) $$ ends with status $?" >> "$STANDIN_LOG"' EXIT
fi
sleep "${STANDIN_DELAY:-0}"
cat <<'LISTING'
<?xml version="1.0"?>
<mame build="stand-in">
	<machine name="zhora" sourcefile="z.c">
		<description>Жора 漢字 🎮</description>
		<rom name="z.bin" merge="y.bin" size="1024" crc="0f1e2d3c"/>
	</machine>
</mame>
LISTING
EOF
chmod +x "$tmp/standin.sh" "$tmp/child.sh"
export STANDIN_CHILD="$tmp/child.sh"
s=$(printf '\254')
expected_row="${s}zhora${s}Жора 漢字 🎮${s}zhora${s}Жора 漢字 🎮${s}z.bin${s}0f1e2d3c${s}1024${s}Жора 漢字 🎮${s}y.bin${s}"

failures=0
check_run() {  # name emulator-dir work-dir romcenter-dir [delay]
  name=$1
  mkdir -p "$2" "$3" "$4/datas"
  ln -sf "$tmp/standin.sh" "$2/messgui.exe"
  if STANDIN_DELAY=${5:-0} "$runner" "$cli" --quiet --emulator "$(windows_path "$2/messgui.exe")" \
       --workdir "$(windows_path "$3")" --romcenter "$(windows_path "$4")" \
       > "$tmp/out" 2> "$tmp/err"; then
    data="$4/datas/Mess bios v0.88.dat"
    if ! tail -n +11 "$data" | tr -d '\r' | grep -F -x -q -e "$expected_row"; then
      echo "FAIL: $name: the data file lacks the row"
      failures=$((failures + 1))
    elif [ -n "$(ls -A "$3")" ]; then
      echo "FAIL: $name: work files left behind: $(ls -A "$3")"
      failures=$((failures + 1))
    else
      echo "ok: $name"
    fi
  else
    printf "FAIL: %s: %s\n" "$name" "$(cat "$tmp/err")"
    failures=$((failures + 1))
  fi
}

check_run "first byte after 20 s" "$tmp/mess" "$tmp/work" "$tmp/RomCenter" 20

# The stand-in and its child name the scratch folder in their command lines.
ours_running() {  # [what]: any of them by default
  ours_in "$tmp" | grep -q -e "${1:-child.sh}" -e "${1:-messgui.exe}"
}
gone() { ! ours_running; }
listing_begun() { [ -n "$(find "$tmp/work" -name GameList.xml -size +0c 2>/dev/null)" ]; }
run_cli() {  # mode timeout [option...]
  mode=$1
  timeout=$2
  shift 2
  STANDIN_MODE=$mode exec "$runner" "$cli" --quiet --emulator "$(windows_path "$tmp/mess/messgui.exe")" \
    --workdir "$(windows_path "$tmp/work")" --romcenter "$(windows_path "$tmp/RomCenter")" \
    --timeout "$timeout" "$@" > "$tmp/out" 2> "$tmp/err"
}
fail() {
  printf 'FAIL: %s\n' "$*"
  failures=$((failures + 1))
}
printf 'earlier\r\n' > "$tmp/RomCenter/datas/Mess bios v0.88.dat"

# Fails at once: told within seconds (not at the 300-second timeout), with
# its own words.
started=$(date +%s)
if (run_cli fail 300); then
  fail "failing emulator: success reported"
elif [ $(($(date +%s) - started)) -gt 60 ]; then
  fail "failing emulator: told after $(($(date +%s) - started)) s"
elif ! grep -q "no such system driver 7x" "$tmp/err"; then
  fail "failing emulator: its error output is missing: $(cat "$tmp/err")"
else
  echo "ok: failing emulator told at once"
fi

# A process of the user that the emulator did not start, with the
# environment entry that once marked the emulator's processes, copied from
# the run folder's name: the run neither waits for it nor stops it.
run_folder=
run_folder_named() {
  run_folder=$(ls "$tmp/work" 2>/dev/null | grep '^mess2rc-run-' || true)
  [ -n "$run_folder" ]
}
started=$(date +%s)
(export STANDIN_DELAY=3; run_cli fail 60) &
pid=$!
if ! within 100 run_folder_named; then
  fail "copied mark: no run folder"
fi
env "MESS2RC_RUN=$run_folder" sh -c 'while :; do sleep 1; done' &
foreign=$!
if wait "$pid"; then
  fail "copied mark: success reported"
elif [ $(($(date +%s) - started)) -gt 30 ]; then
  fail "copied mark: told after $(($(date +%s) - started)) s"
elif ! grep -q "no such system driver 7x" "$tmp/err"; then
  fail "copied mark: the emulator's error output is missing: $(cat "$tmp/err")"
elif ! kill -0 "$foreign" 2>/dev/null; then
  fail "copied mark: the other process was stopped"
else
  echo "ok: copied mark: neither waited for nor stopped"
fi
kill "$foreign" 2>/dev/null || true

# A launcher that starts the emulator with an empty environment and ends.
# Should the run lose the emulator, the log tells whether it was stopped, by
# what signal and when, and the processes left show its session then.
echo "$(date +%s.%N) the run starts" > "$tmp/launcher.log"
if ! (export STANDIN_LOG="$tmp/launcher.log"; run_cli launcher 300); then
  echo "$(date +%s.%N) the run has ended" >> "$tmp/launcher.log"
  fail "launcher: $(cat "$tmp/err")"
  printf 'the stand-in'"'"'s log:\n%s\nthe processes of the test:\n%s\n' "$(cat "$tmp/launcher.log")" \
    "$(ps -eo pid,ppid,pgid,sid,stat,args | grep -e "[m]ess2rc-wine-unix" -e "[s]leep")"
elif ! tail -n +11 "$tmp/RomCenter/datas/Mess bios v0.88.dat" | tr -d '\r' | grep -F -x -q -e "$expected_row"; then
  fail "launcher: the data file lacks the row"
else
  echo "ok: launcher clearing the environment"
fi
printf 'earlier\r\n' > "$tmp/RomCenter/datas/Mess bios v0.88.dat"

# At the timeout, the emulator and its child are stopped.
check_timeout "the timeout" run_cli hang 3

# mess2rc-cli.exe killed outright: its watchdog stops them, also when the
# work files are to be kept (they then stay). (The subshell execs the
# runner, which execs Wine: $! is mess2rc-cli.exe's process.)
for keep in "" --keep-work-files; do
  name="killed${keep:+ with $keep}"
  rm -rf "$tmp/work" && mkdir "$tmp/work"
  (run_cli hang 300 $keep) &
  pid=$!
  if ! within 600 listing_begun || ! within 100 ours_running child.sh; then
    fail "$name: the emulator never started: $(cat "$tmp/err")"
    kill -KILL "$pid" 2>/dev/null || true
  else
    # The pattern matches the name without holding it (grep's own command
    # line); processes that end meanwhile make grep fail, not the test.
    if ! run_folder_named; then
      fail "$name: no run folder"
    fi
    naming=$(grep -l -a -e "[m]${run_folder#m}" /proc/[0-9]*/cmdline 2>/dev/null || true)
    [ -z "$naming" ] || fail "$name: a command line names the run folder: $naming"
    kill -KILL "$pid"
    wait "$pid" || true
    if ! within 150 gone; then
      fail "$name: left running"
    elif [ -n "$keep" ] && ! listing_begun; then
      fail "$name: the work files were not kept"
    else
      echo "ok: $name: nothing the emulator started runs on"
    fi
  fi
done
grep -q '^earlier' "$tmp/RomCenter/datas/Mess bios v0.88.dat" || fail "the data file changed"
[ "$failures" -eq 0 ]
