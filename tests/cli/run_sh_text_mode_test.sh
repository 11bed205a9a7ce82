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

# ./run.sh --cli runs mess2rc-cli itself, with its arguments as given, from
# the folder it was started in, its standard output its own.
mkdir "$tmp/here"
cp "$repo/samples/sample-listing.xml" "$tmp/here/GameList.xml"
status=0
(cd "$tmp/here" && "$repo/run.sh" --cli --quiet --listing GameList.xml --output -) \
  > "$tmp/cli.dat" 2> "$tmp/cli.err" || status=$?
[ "$status" -eq 0 ] || { echo "FAIL: ./run.sh --cli ended with status $status"; cat "$tmp/cli.err"; exit 1; }
cmp -s "$tmp/cli.dat" "$tmp/expected.dat" ||
  { echo "FAIL: ./run.sh --cli --output - wrote another data file"; cat "$tmp/cli.err"; exit 1; }
status=0
"$repo/run.sh" --cli --bogus > /dev/null 2> "$tmp/cli.err" || status=$?
[ "$status" -eq 2 ] && grep -q 'mess2rc-cli: unknown option --bogus' "$tmp/cli.err" ||
  { echo "FAIL: ./run.sh --cli --bogus: status $status"; cat "$tmp/cli.err"; exit 1; }
echo "ok: ./run.sh --cli runs mess2rc-cli with its arguments"
