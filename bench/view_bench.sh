#!/usr/bin/env bash
# What converting from views of the listing is worth against reading it a
# second time: the same x86_64 program built twice, once with the views
# (MESS2RC_LISTING_VIEWS), each timed by bench/whole_process.sh against
# `wc -l` on the same listing.
# Usage: bench/view_bench.sh [LISTING]   (default: `mame -listxml`)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
work=$root/build/bench
mkdir -p "$work"
source "$root/bench/common.sh"
build_cli "$work/view-build" -DMESS2RC_LISTING_VIEWS=ON
build_cli "$work/read-build" -DMESS2RC_LISTING_VIEWS=OFF

echo "== converted from views of the listing"
CLI=$work/view-build/cli/mess2rc-cli "$root/bench/whole_process.sh" "$@"
echo "== converted from reads of the listing"
CLI=$work/read-build/cli/mess2rc-cli "$root/bench/whole_process.sh" "$@"
