#!/usr/bin/env bash
# Times the whole conversion against reading the same file with `wc -l` and
# `cat`, from the page cache, and reports medians, the ratio
# mess2rc-cli / wc -l and the peak memory of mess2rc-cli.
# Usage: bench/whole_process.sh [LISTING]   (default: `mame -listxml` when
# Debian's mame is installed, otherwise a generated listing of the same shape)
# MESS2RC_CLI_OPTIONS adds options to mess2rc-cli's command line, e.g.
# MESS2RC_CLI_OPTIONS='--links --text windows-1252' bench/whole_process.sh
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
runs=${RUNS:-7}
work=$root/build/bench
mkdir -p "$work"
cli=$root/build/native/cli/mess2rc-cli
[[ -x $cli ]] || { cmake --preset native >/dev/null && cmake --build --preset native --target mess2rc-cli >/dev/null; }

source "$root/bench/common.sh"
listing=${1:-$(default_listing)}
out=$work/out.dat
options=${MESS2RC_CLI_OPTIONS:-}

cat "$listing" > /dev/null  # into the page cache
if [[ -n $options ]]; then echo "mess2rc-cli options: $options"; fi
echo "listing: $listing ($(stat -c %s "$listing") bytes, $(wc -l < "$listing") LF lines)"
t_cli=$(time_runs "$cli --quiet $options --listing $listing --output $out")
t_wc=$(time_runs "wc -l $listing")
t_cat=$(time_runs "cat $listing")
# shellcheck disable=SC2086  # the options are words on purpose
peak_kb=$(/usr/bin/time -f %M "$cli" --quiet $options --listing "$listing" --output "$out" 2>&1 >/dev/null | tail -1)
rows=$(( $(wc -l < "$out") - 10 ))
printf 'median of %d runs:  mess2rc-cli %.3f s   wc -l %.3f s   cat %.3f s\n' "$runs" "$t_cli" "$t_wc" "$t_cat"
printf 'ratio mess2rc-cli / wc -l: %.2f (target 4)\n' "$(echo "$t_cli / $t_wc" | bc -l)"
printf 'peak memory of mess2rc-cli: %.1f MB (target 16)\n' "$(echo "$peak_kb / 1024" | bc -l)"
echo "rows written: $rows"
