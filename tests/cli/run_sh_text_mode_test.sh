#!/bin/sh
# ./run.sh as a user starts it with no display, once the build is in place
# (as on a second run): it must convert the sample listing with mess2rc-cli
# into demo/RomCenter/datas, say where the data file is, and end with 0.
#   run_sh_text_mode_test.sh REPOSITORY CLI
set -eu
repo=$1 cli=$2
tmp=$(mktemp -d "${TMPDIR:-/tmp}/mess2rc-run-sh-text.XXXXXX")
trap 'rm -rf "$tmp"' EXIT
"$cli" --quiet --listing "$repo/samples/sample-listing.xml" --output "$tmp/expected.dat"

status=0
(cd "$repo" && env -u DISPLAY ./run.sh) > "$tmp/run.out" 2>&1 || status=$?
failures=0
[ "$status" -eq 0 ] || { echo "FAIL: ./run.sh ended with status $status"; failures=1; }
last=$(tail -1 "$tmp/run.out")
[ "$last" = "The data file is in $repo/demo/RomCenter/datas" ] ||
  { echo "FAIL: ./run.sh's last line: $last"; failures=1; }
cmp -s "$repo/demo/RomCenter/datas/Mess bios v0.88.dat" "$tmp/expected.dat" ||
  { echo "FAIL: the data file in demo/RomCenter/datas differs from mess2rc-cli's"; failures=1; }
[ "$failures" -eq 0 ] || { cat "$tmp/run.out"; exit 1; }
echo "ok: ./run.sh without a display wrote the sample's data file"
