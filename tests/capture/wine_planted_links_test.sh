#!/bin/sh
# Under Wine: whoever can write the work folder's parent plants links there,
# at the work files' names and at a name like a run folder's that a killed
# run would leave. A run through mess2rc-cli.exe follows none of them and
# writes through none: what they lead to stays as it was, and the parent
# holds afterwards what was planted, nothing more or less.
#   wine_planted_links_test.sh CLI.exe RUNNER STANDIN.exe
set -eu
cli=$1
runner=$2
standin=$3
command -v wine >/dev/null 2>&1 || { echo "SKIP: wine is not installed"; exit 77; }

tmp=$(mktemp -d "${TMPDIR:-/tmp}/mess2rc-wine-planted.XXXXXX")
trap 'rm -rf "$tmp"' EXIT INT TERM
windows_path() { printf 'Z:%s' "$1" | tr / '\\'; }

parent="$tmp/parent"
mkdir -p "$parent" "$tmp/RomCenter/datas" "$tmp/victim-dir"
printf precious > "$tmp/victim"
for name in GameList.xml extract.bat Errors.txt; do
  printf 'precious too' > "$tmp/victim-dir/$name"
  # Links as Wine shows a Unix symbolic link: the file it leads to.
  ln -s "$tmp/victim" "$parent/$name"
done
# Named as a run folder of the Windows build is (twelve letters and digits).
ln -s "$tmp/victim-dir" "$parent/mess2rc-run-abcdefghijkl"
# Links made through Windows, where Wine can make them.
for kind in /D /J; do
  name="mess2rc-run-mklink$(printf %s "$kind" | tr -d / | tr DJ dj)00000"
  if "$runner" cmd /c mklink "$kind" "$(windows_path "$parent/$name")" \
       "$(windows_path "$tmp/victim-dir")" > /dev/null 2>&1 && [ -e "$parent/$name" ]; then
    echo "planted with mklink $kind: $name"
  else
    echo "note: Wine cannot make a link with mklink $kind here"
  fi
done
snapshot() { (cd "$parent" && ls -A -l --time-style=+ | sed 's/  */ /g' | cut -d' ' -f1,6-); }
planted=$(snapshot)

if ! "$runner" "$cli" --quiet --emulator "$(windows_path "$standin")" \
     --workdir "$(windows_path "$parent")" --romcenter "$(windows_path "$tmp/RomCenter")" \
     > "$tmp/out" 2> "$tmp/err"; then
  echo "FAIL: the run failed: $(cat "$tmp/err")"
  exit 1
fi
failures=0
[ "$(cat "$tmp/victim")" = precious ] || { echo "FAIL: the linked file changed"; failures=1; }
for name in GameList.xml extract.bat Errors.txt; do
  [ "$(cat "$tmp/victim-dir/$name" 2>/dev/null)" = 'precious too' ] ||
    { echo "FAIL: $name in the linked folder changed or went"; failures=1; }
done
after=$(snapshot)
[ "$after" = "$planted" ] ||
  { printf 'FAIL: the parent changed\nbefore:\n%s\nafter:\n%s\n' "$planted" "$after"; failures=1; }
[ "$failures" -eq 0 ] && echo PASS
[ "$failures" -eq 0 ]
