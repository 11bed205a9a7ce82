#!/bin/sh
# Under Wine: whoever can write the work folder's parent plants links there,
# at the work files' names and at a name like a run folder's that a killed
# run would leave; a real folder of that naming with links at the work
# files' names; and a link at a temporary data file's name beside the data
# file. Wine shows a Unix link to a file as that file, and deleting it
# deletes its target. A run through mess2rc-cli.exe follows none of them,
# writes and removes through none: what they lead to stays as it was, and
# the parent holds afterwards what was planted, nothing more or less. The
# watchdog, given a folder of run-folder naming with such links in it,
# removes nothing through them either. Run as root, the same for another
# user's plain files at those names: they are not ours to remove.
#   wine_planted_links_test.sh CLI.exe RUNNER STANDIN.exe
set -eu
cli=$1
runner=$2
standin=$3
. "$(dirname "$0")/../support/wine_test.sh"
wine_scratch planted

parent="$tmp/parent"
mkdir -p "$parent" "$tmp/RomCenter/datas" "$tmp/victim-dir"
printf precious > "$tmp/victim"
for name in GameList.xml extract.bat Errors.txt Session.txt; do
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
# A folder of our naming with links inside, in the parent and in a folder
# only the watchdog is told of.
datas="$tmp/RomCenter/datas"
watched="$tmp/watched/mess2rc-run-watchdogpath"
mkdir -p "$parent/mess2rc-run-plantedlinks" "$watched"
for name in GameList.xml extract.bat Errors.txt Session.txt; do
  for folder in "$parent/mess2rc-run-plantedlinks" "$watched"; do
    printf 'precious' > "$tmp/victim-dir/$(basename "$folder")-$name"
    ln -s "$tmp/victim-dir/$(basename "$folder")-$name" "$folder/$name"
  done
done
# A temporary data file's name beside the data file.
printf 'precious' > "$tmp/victim-dir/temporary"
ln -s "$tmp/victim-dir/temporary" "$datas/Mess bios v0.88.dat.mess2rc-aaaaaaaaaaaa.tmp"
# Another user's files, where we may make them.
if [ "$(id -u)" -eq 0 ] && id nobody > /dev/null 2>&1; then
  mkdir "$parent/mess2rc-run-otheruser000"
  printf 'theirs' > "$parent/mess2rc-run-otheruser000/GameList.xml"
  printf 'theirs' > "$datas/Mess bios v0.88.dat.mess2rc-otheruser000.tmp"
  chown -R nobody "$parent/mess2rc-run-otheruser000" "$datas/Mess bios v0.88.dat.mess2rc-otheruser000.tmp"
else
  echo "note: not root: another user's files are not planted"
fi
snapshot() {
  for folder in "$parent" "$parent/mess2rc-run-plantedlinks" "$watched" "$datas"; do
    (cd "$folder" && ls -A -l --time-style=+ | sed 's/  */ /g' | cut -d' ' -f1,6-) |
      grep -v -x -e 'total.*' -e '-[-rwx]* Mess bios v0.88.dat' || true
  done
  (cd "$tmp/victim-dir" && grep -r . .)
  ! [ -d "$parent/mess2rc-run-otheruser000" ] || cat "$parent/mess2rc-run-otheruser000/GameList.xml"
}
planted=$(snapshot)

if ! "$runner" "$cli" --quiet --emulator "$(windows_path "$standin")" \
     --workdir "$(windows_path "$parent")" --romcenter "$(windows_path "$tmp/RomCenter")" \
     > "$tmp/out" 2> "$tmp/err"; then
  echo "FAIL: the run failed: $(cat "$tmp/err")"
  exit 1
fi
# The watchdog of a run whose process is gone (no process has id 0).
MESS2RC_WATCHDOG_FOLDER=$(windows_path "$watched") "$runner" "$cli" --mess2rc-run-folder-watchdog 0 0 ||
  true
failures=0
[ "$(cat "$tmp/victim")" = precious ] || { echo "FAIL: the linked file changed"; failures=1; }
for name in GameList.xml extract.bat Errors.txt Session.txt; do
  [ "$(cat "$tmp/victim-dir/$name" 2>/dev/null)" = 'precious too' ] ||
    { echo "FAIL: $name in the linked folder changed or went"; failures=1; }
done
after=$(snapshot)
[ "$after" = "$planted" ] ||
  { printf 'FAIL: what was planted changed\nbefore:\n%s\nafter:\n%s\n' "$planted" "$after"; failures=1; }
[ "$failures" -eq 0 ] && echo PASS
[ "$failures" -eq 0 ]
