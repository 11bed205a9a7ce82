#!/usr/bin/env bash
# The main job. With a display, it opens the wizard (mess2rc.exe) under Wine,
# in a prefix where its default paths work as they stand: press the run button
# and the data file lands in C:\RomCenter\datas. Without a display it converts
# the sample listing shipped in samples/ with mess2rc-cli instead, into a demo
# RomCenter folder under the repository.
#   ./run.sh --cli ARGS...   runs mess2rc-cli with ARGS instead (built first),
#                            from the folder ./run.sh was started in
#   ./run.sh --prefix DIR    opens the wizard in your own Wine prefix DIR
#                            (where your RomCenter is), changing nothing in it
set -euo pipefail
here=$(pwd)
cd "$(dirname "$0")"

echo "Checking what mess2rc needs from Debian's archive (only what is missing is installed) ..." >&2
scripts/install-deps.sh --run >&2
jobs=$(nproc)
# The build's own progress, a line a step, without Ninja's notes such as "no
# work to do" (sed, unlike grep, succeeds when it leaves nothing to show).
without_ninja_notes() { sed -u '/^ninja: /d'; }

if [[ ${1:-} == --cli ]]; then
  shift
  cmake --preset native >/dev/null
  cmake --build --preset native --target mess2rc-cli -j "$jobs" | without_ninja_notes >&2
  cli=$(pwd)/build/native/cli/mess2rc-cli
  cd "$here"
  exec "$cli" "$@"
fi

if [[ -n ${DISPLAY:-} ]]; then
  echo "Building the wizard, mess2rc.exe (a few minutes the first time, seconds after that) ..."
  cmake --preset windows-x64 >/dev/null
  cmake --build --preset windows-x64 --target mess2rc mess2rc-standin-emulator -j "$jobs" | without_ninja_notes
  status=0
  app/run-wizard.sh "$@" || status=$?
  [[ $status -ne 3 ]] && exit "$status"
fi

echo "No display (DISPLAY is empty), so no wizard: converting the sample listing with mess2rc-cli instead."
echo "Building mess2rc-cli (a few minutes the first time, seconds after that) ..."
cmake --preset native >/dev/null
cmake --build --preset native --target mess2rc-cli -j "$jobs" | without_ninja_notes

mkdir -p demo/RomCenter/datas
build/native/cli/mess2rc-cli --listing samples/sample-listing.xml --romcenter demo/RomCenter
echo "The data file is in $(pwd)/demo/RomCenter/datas"
