#!/bin/sh
# A Linux emulator under Wine when drive Z: no longer maps / (the user
# removed it in winecfg, or pointed it at /usr, where a shell and kill exist
# but no /proc): the run still finds the emulator's processes, converts its
# listing, and stops what it started at a timeout and when mess2rc-cli.exe
# is killed. Each case runs in a copy of the prefix (its registry and its own
# drive links) with a wineserver of its own.
#   wine_unix_root_test.sh CLI.exe RUNNER
set -eu
cli=$1
runner=$2
. "$(dirname "$0")/../support/wine_test.sh"
wine_scratch unixroot
base_prefix=${WINEPREFIX:-${MESS2RC_WINEPREFIX:-$HOME/.local/share/mess2rc/wineprefix}}
[ -f "$base_prefix/system.reg" ] || { echo "SKIP: no Wine prefix at $base_prefix"; exit 77; }
export WINEDEBUG=-all
stop_servers() {
  for prefix in "$tmp"/prefix-*; do
    [ -d "$prefix" ] && WINEPREFIX=$prefix wineserver -k >/dev/null 2>&1 || true
  done
  rm -rf "$tmp"
}
trap stop_servers EXIT INT TERM

cat > "$tmp/child.sh" <<'EOF'
#!/bin/sh
while :; do sleep 1; done
EOF
cat > "$tmp/standin.sh" <<'EOF'
#!/bin/sh
[ "${STANDIN_MODE:-}" = hang ] && { echo '<?xml version="1.0"?>'; "$STANDIN_CHILD" & while :; do sleep 1; done; }
cat <<'LISTING'
<?xml version="1.0"?>
<mame build="stand-in">
	<machine name="zhora" sourcefile="z.c">
		<description>Zhora</description>
		<rom name="z.bin" size="1024" crc="0f1e2d3c"/>
	</machine>
</mame>
LISTING
EOF
chmod +x "$tmp/standin.sh" "$tmp/child.sh"
export STANDIN_CHILD="$tmp/child.sh"
mkdir -p "$tmp/mess" "$tmp/RomCenter/datas" "$tmp/work"
ln -s "$tmp/standin.sh" "$tmp/mess/messgui.exe"

failures=0
fail() {
  printf 'FAIL: %s\n' "$*"
  failures=$((failures + 1))
}
ours_running() { ours_in "$tmp" | grep -q -e child.sh -e messgui.exe; }
gone() { ! ours_running; }
listing_begun() { [ -n "$(find "$tmp/work" -name GameList.xml -size +0c 2>/dev/null)" ]; }
# Everything through drive D:, which maps the scratch folder.
run_cli() {  # mode timeout
  STANDIN_MODE=$1 exec "$runner" "$cli" --quiet --emulator 'D:\mess\messgui.exe' \
    --workdir 'D:\work' --romcenter 'D:\RomCenter' --timeout "$2" > "$tmp/out" 2> "$tmp/err"
}

check_prefix() {  # name z-target ("" for none)
  name=$1
  prefix=$tmp/prefix-$name
  mkdir -p "$prefix/dosdevices"
  cp -p "$base_prefix"/*.reg "$base_prefix/.update-timestamp" "$prefix/"
  ln -s "$base_prefix/drive_c" "$prefix/dosdevices/c:"
  ln -s "$tmp" "$prefix/dosdevices/d:"
  [ -z "$2" ] || ln -s "$2" "$prefix/dosdevices/z:"
  export WINEPREFIX=$prefix
  wineserver -p >/dev/null 2>&1

  if ! (run_cli "" 300); then
    fail "$name: $(cat "$tmp/err")"
  elif ! grep -q "zhora" "$tmp/RomCenter/datas/Mess bios v0.88.dat"; then
    fail "$name: the data file lacks the row"
  else
    echo "ok: $name: converted"
  fi

  check_timeout "$name: the timeout" run_cli hang 3

  # Killed outright: its watchdog stops them. (The subshell execs the
  # runner, which execs Wine: $! is mess2rc-cli.exe's process.)
  rm -rf "$tmp/work" && mkdir "$tmp/work"
  (run_cli hang 300) &
  pid=$!
  if ! within 300 listing_begun || ! within 100 ours_running; then
    fail "$name: killed: the emulator never started: $(cat "$tmp/err")"
    kill -KILL "$pid" 2>/dev/null || true
  else
    kill -KILL "$pid"
    wait "$pid" || true
    if within 150 gone; then
      echo "ok: $name: killed: nothing the emulator started runs on"
    else
      fail "$name: killed: left running"
    fi
  fi
  wineserver -k >/dev/null 2>&1 || true
}

check_prefix "no drive Z" ""
check_prefix "Z at /usr" /usr
[ "$failures" -eq 0 ]
