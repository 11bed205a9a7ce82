#!/usr/bin/env bash
# The main job. With a display, it opens the wizard (mess2rc.exe) under Wine,
# in a prefix where its default paths work as they stand: press the run button
# and the data file lands in C:\RomCenter\datas. Without a display it converts
# the sample listing shipped in samples/ with mess2rc-cli instead, into a demo
# RomCenter folder under the repository.
set -euo pipefail
cd "$(dirname "$0")"

scripts/install-deps.sh
jobs=$(nproc)

if [[ -n ${DISPLAY:-} ]]; then
  cmake --preset windows-x64 >/dev/null
  cmake --build --preset windows-x64 --target mess2rc mess2rc-standin-emulator -j "$jobs" >/dev/null
  status=0
  app/run-wizard.sh || status=$?
  [[ $status -ne 3 ]] && exit "$status"
fi

echo "No display (DISPLAY is empty), so no wizard: converting the sample listing with mess2rc-cli instead."
cmake --preset native >/dev/null
cmake --build --preset native --target mess2rc-cli -j "$jobs" >/dev/null
mkdir -p demo/RomCenter/datas
build/native/cli/mess2rc-cli --listing samples/sample-listing.xml --romcenter demo/RomCenter
echo "The data file is in $(pwd)/demo/RomCenter/datas"
