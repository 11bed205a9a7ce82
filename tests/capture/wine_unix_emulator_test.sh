#!/bin/sh
# The Windows build under Wine with a Linux emulator reached through a name
# ending in .exe (as one runs the real emulator there): Wine starts it with
# no process to wait on, so the run must find its end by itself, also when
# the first byte comes 20 seconds late. (Paths beyond the ANSI code page
# are tested in tests/cli/wine_paths_test.sh. An emulator path past 260
# characters fails inside Wine 8's CreateProcessW, even in its short form.)
#   wine_unix_emulator_test.sh CLI.exe RUNNER
set -eu
cli=$1
runner=$2
command -v wine >/dev/null 2>&1 || { echo "SKIP: wine is not installed"; exit 77; }

tmp=$(mktemp -d "${TMPDIR:-/tmp}/mess2rc-wine-unix.XXXXXX")
trap 'rm -rf "$tmp"' EXIT INT TERM
windows_path() { printf 'Z:%s' "$1" | tr / '\\'; }

# The stand-in: a shell script, waiting $STANDIN_DELAY seconds first.
cat > "$tmp/standin.sh" <<'EOF'
#!/bin/sh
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
chmod +x "$tmp/standin.sh"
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
[ "$failures" -eq 0 ]
