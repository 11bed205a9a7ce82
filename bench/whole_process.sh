#!/usr/bin/env bash
# Times the whole conversion against reading the same file with `wc -l`, from
# the page cache, in pairs: each round runs mess2rc-cli, then `wc -l`, and
# the ratio of the pair is taken, so that both see the same load of the
# machine. Reports the median ratio of wall time and of processor time (user
# + system), the medians of each, and the peak memory of mess2rc-cli.
# Usage: bench/whole_process.sh [LISTING]   (default: `mame -listxml` when
# Debian's mame is installed, otherwise a generated listing of the same shape)
# MESS2RC_CLI_OPTIONS adds options to mess2rc-cli's command line, e.g.
# MESS2RC_CLI_OPTIONS='--links --text windows-1252' bench/whole_process.sh
# RUNS sets the number of pairs (11); CLI times another build.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
runs=${RUNS:-11}
work=$root/build/bench
mkdir -p "$work"
cli=${CLI:-$root/build/native/cli/mess2rc-cli}
[[ -x $cli ]] || { cmake --preset native >/dev/null && cmake --build --preset native --target mess2rc-cli >/dev/null; }

source "$root/bench/common.sh"
listing=${1:-$(default_listing)}
out=$work/out.dat
read -r -a options <<< "${MESS2RC_CLI_OPTIONS:-}"

# Prints "wall processor" in seconds for one run of the command.
time_once() {
  local TIMEFORMAT='%3R %3U %3S' t
  t=$( { time "$@" > /dev/null 2>&1; } 2>&1 )
  awk '{ printf "%.3f %.3f\n", $1, $2 + $3 }' <<< "$t"
}
median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

cat "$listing" > /dev/null  # into the page cache
"$cli" --quiet "${options[@]}" --listing "$listing" --output "$out" > /dev/null  # warm-up
wc -l "$listing" > /dev/null
pairs=$(mktemp)
trap 'rm -f "$pairs"' EXIT
for ((i = 0; i < runs; i++)); do
  read -r cli_wall cli_cpu < <(time_once "$cli" --quiet "${options[@]}" --listing "$listing" --output "$out")
  read -r wc_wall wc_cpu < <(time_once wc -l "$listing")
  echo "$cli_wall $wc_wall $cli_cpu $wc_cpu" >> "$pairs"
done
column() { awk -v c="$1" '{ print $c }' "$pairs" | median; }
ratio() { awk -v a="$1" -v b="$2" '{ print $a / $b }' "$pairs" | median; }
peak_kb=$(/usr/bin/time -f %M "$cli" --quiet "${options[@]}" --listing "$listing" --output "$out" 2>&1 >/dev/null | tail -1)
rows=$(( $(wc -l < "$out") - 10 ))

if (( ${#options[@]} > 0 )); then echo "mess2rc-cli options: ${options[*]}"; fi
echo "listing: $listing ($(stat -c %s "$listing") bytes, $(wc -l < "$listing") LF lines)"
echo "load average before the runs' end: $(cut -d' ' -f1-3 /proc/loadavg), $(nproc) processors"
printf 'median of %d pairs, wall:       mess2rc-cli %.3f s   wc -l %.3f s   ratio %.2f\n' \
  "$runs" "$(column 1)" "$(column 2)" "$(ratio 1 2)"
printf 'median of %d pairs, processor:  mess2rc-cli %.3f s   wc -l %.3f s   ratio %.2f\n' \
  "$runs" "$(column 3)" "$(column 4)" "$(ratio 3 4)"
printf 'peak memory of mess2rc-cli: %.1f MB (target 16)\n' "$(echo "$peak_kb / 1024" | bc -l)"
echo "rows written: $rows"
