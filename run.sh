#!/usr/bin/env bash
# The main job. With a display, it opens the wizard (mess2rc.exe) under Wine,
# in a prefix where its default paths work as they stand: press the run button
# and the data file lands in C:\RomCenter\datas. Without a display it converts
# the sample listing shipped in samples/ with mess2rc-cli instead, into a demo
# RomCenter folder under the repository.
set -euo pipefail
cd "$(dirname "$0")"

echo "Checking what mess2rc needs from Debian's archive (only what is missing is installed) ..."
scripts/install-deps.sh
jobs=$(nproc)

if [[ -n ${DISPLAY:-} ]]; then
  echo "Building the wizard, mess2rc.exe (a few minutes the first time, seconds after that) ..."
  cmake --preset windows-x64 >/dev/null
  # Ninja's own progress: one line redrawn on a terminal, a line a step elsewhere.
  cmake --build --preset windows-x64 --target mess2rc mess2rc-standin-emulator -j "$jobs" |
    grep --line-buffered -v '^ninja: '
  status=0
  app/run-wizard.sh || status=$?
  [[ $status -ne 3 ]] && exit "$status"
fi

echo "No display (DISPLAY is empty), so no wizard: converting the sample listing with mess2rc-cli instead."
echo "Building mess2rc-cli (a few minutes the first time, seconds after that) ..."
cmake --preset native >/dev/null
cmake --build --preset native --target mess2rc-cli -j "$jobs" | grep --line-buffered -v '^ninja: '

mkdir -p demo/RomCenter/datas
build/native/cli/mess2rc-cli --listing samples/sample-listing.xml --romcenter demo/RomCenter
echo "The data file is in $(pwd)/demo/RomCenter/datas"
