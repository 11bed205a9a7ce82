#!/bin/sh
# mess2rc-cli.exe under Wine with each of its paths in turn beyond the ANSI
# code page (Cyrillic, CJK and an emoji) or past 260 characters: the
# RomCenter folder, the listing, the work folder, and the emulator, both a
# Linux program reached through a name ending in .exe and a Windows one.
# (An emulator path past 260 characters is left out: Wine 8's CreateProcessW
# fails on it, even in its short form.)
#   wine_paths_test.sh CLI.exe RUNNER STANDIN.exe
set -eu
cli=$1
runner=$2
windows_standin=$3
. "$(dirname "$0")/../support/wine_test.sh"
wine_scratch paths

cat > "$tmp/listing.xml" <<'EOF'
<?xml version="1.0"?>
<mame build="stand-in">
	<machine name="zhora" sourcefile="z.c">
		<description>Жора 漢字 🎮</description>
		<rom name="z.bin" merge="y.bin" size="1024" crc="0f1e2d3c"/>
	</machine>
</mame>
EOF
# The Linux stand-in prints that listing; the Windows one is told to.
printf '#!/bin/sh\ncat %s\n' "'$tmp/listing.xml'" > "$tmp/standin.sh"
chmod +x "$tmp/standin.sh"
export MESS2RC_STANDIN_FIXTURE="$(windows_path "$tmp/listing.xml")"
s=$(printf '\254')
expected_row="${s}zhora${s}Жора 漢字 🎮${s}zhora${s}Жора 漢字 🎮${s}z.bin${s}0f1e2d3c${s}1024${s}Жора 漢字 🎮${s}y.bin${s}"

unicode="Жора 漢字 🎮"
long=$(printf '%0100d/%0100d/%0100d' 0 1 2 | tr 0 l)
[ "${#long}" -gt 260 ]

failures=0
# Each case moves one path from the plain place to an odd one.
while read -r what where; do
  case $where in unicode) odd="$tmp/odd/$unicode/$what" ;; long) odd="$tmp/odd/$long/$what" ;; esac
  romcenter="$tmp/plain/RomCenter" work="$tmp/plain/work" mess="$tmp/plain/mess"
  set --
  case $what in
    romcenter) romcenter=$odd ;;
    work) work=$odd ;;
    linux-emulator) mess=$odd ;;
    windows-emulator) mess=$odd ;;
    listing)
      mkdir -p "$odd"
      cp "$tmp/listing.xml" "$odd/GameList.xml"
      set -- --listing "$(windows_path "$odd/GameList.xml")"
      ;;
  esac
  rm -rf "$tmp/plain"
  mkdir -p "$romcenter/datas" "$work" "$mess"
  if [ "$what" = windows-emulator ]; then
    cp "$windows_standin" "$mess/messgui.exe"
  else
    ln -s "$tmp/standin.sh" "$mess/messgui.exe"
  fi
  [ $# -gt 0 ] ||
    set -- --emulator "$(windows_path "$mess/messgui.exe")" --workdir "$(windows_path "$work")"
  if "$runner" "$cli" --quiet "$@" --romcenter "$(windows_path "$romcenter")" \
       > "$tmp/out" 2> "$tmp/err"; then
    data="$romcenter/datas/Mess bios v0.88.dat"
    if ! tail -n +11 "$data" | tr -d '\r' | grep -F -x -q -e "$expected_row"; then
      echo "FAIL: $what at a $where path: the data file lacks the row"
      failures=$((failures + 1))
    elif [ -n "$(ls -A "$work")" ]; then
      echo "FAIL: $what at a $where path: work files left behind: $(ls -A "$work")"
      failures=$((failures + 1))
    else
      echo "ok: $what at a $where path"
    fi
  else
    printf 'FAIL: %s at a %s path: %s\n' "$what" "$where" "$(cat "$tmp/err")"
    failures=$((failures + 1))
  fi
  rm -rf "$tmp/odd"
done <<'EOF'
romcenter unicode
listing unicode
linux-emulator unicode
windows-emulator unicode
work unicode
romcenter long
listing long
work long
EOF
[ "$failures" -eq 0 ]
