#!/usr/bin/env bash
# The main job: converts the sample listing shipped in samples/ into the data
# file of a demo RomCenter folder under the repository.
set -euo pipefail
cd "$(dirname "$0")"

scripts/install-deps.sh
cmake --preset native >/dev/null
cmake --build --preset native --target mess2rc-cli -j "$(nproc)" >/dev/null

mkdir -p demo/RomCenter/datas
build/native/cli/mess2rc-cli --listing samples/sample-listing.xml --romcenter demo/RomCenter
echo "The data file is in $(pwd)/demo/RomCenter/datas"
