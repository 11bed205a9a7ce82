#!/bin/sh
# ./run.sh --prefix DIR (app/run-wizard.sh --prefix) opens the wizard in the
# user's own Wine prefix, where their RomCenter is: it must change nothing
# in that prefix, say how to give the wizard its folders, and refuse a
# folder that is no prefix.
#   run_wizard_prefix_test.sh REPOSITORY BUILD
set -eu
repo=$1 build=$2
tmp=$(mktemp -d "${TMPDIR:-/tmp}/mess2rc-own-prefix.XXXXXX")
trap 'rm -rf "$tmp"' EXIT
mkdir -p "$tmp/prefix/drive_c/users" "$tmp/nothing"
echo 'WINE REGISTRY Version 2' > "$tmp/prefix/system.reg"
listing() { (cd "$tmp/prefix" && find . -exec ls -ld --time-style=+%s {} + | sort); }
before=$(listing)
failures=0
status=0
MESS2RC_BUILD_DIR=$build "$repo/app/run-wizard.sh" --prefix "$tmp/prefix" --prepare-only \
  > "$tmp/out" 2>&1 || status=$?
[ "$status" -eq 0 ] || { echo "FAIL: status $status: $(cat "$tmp/out")"; failures=1; }
grep -q "Wine prefix: $tmp/prefix (yours: nothing in it is changed)" "$tmp/out" ||
  { echo "FAIL: the prefix is not named as the user's: $(cat "$tmp/out")"; failures=1; }
grep -q 'Give the wizard your RomCenter folder as this prefix shows it' "$tmp/out" ||
  { echo "FAIL: no word on how to give the folders: $(cat "$tmp/out")"; failures=1; }
[ "$(listing)" = "$before" ] || { echo "FAIL: the prefix was changed"; failures=1; }
status=0
MESS2RC_BUILD_DIR=$build "$repo/app/run-wizard.sh" --prefix "$tmp/nothing" --prepare-only \
  > "$tmp/out" 2>&1 || status=$?
[ "$status" -eq 2 ] && grep -q "is not a Wine prefix (it has no system.reg)" "$tmp/out" ||
  { echo "FAIL: a folder that is no prefix: status $status: $(cat "$tmp/out")"; failures=1; }
[ "$failures" -eq 0 ] && echo "ok: the user's own prefix is used as it stands"
[ "$failures" -eq 0 ]
