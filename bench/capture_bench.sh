#!/usr/bin/env bash
# Times a capture run, `mess2rc-cli --emulator mame`, against the same work
# done by hand, `mame -listxml > file` then `mess2rc-cli --listing file`, and
# prints the medians and their ratio: the capture should cost no more than
# 10% over the two steps.
# Usage: bench/capture_bench.sh [CLI]   (default: build/native/cli/mess2rc-cli)
# RUNS (default 3) sets the number of runs; MESS2RC_MAME the emulator.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
runs=${RUNS:-3}
mame=${MESS2RC_MAME:-/usr/games/mame}
cli=${1:-$root/build/native/cli/mess2rc-cli}
[[ -x $mame ]] || { echo "$mame is not installed" >&2; exit 1; }
[[ -x $cli ]] || { echo "no $cli: build it first (cmake --build --preset native)" >&2; exit 1; }

work=$(mktemp -d "${TMPDIR:-/tmp}/mess2rc-capture-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT INT TERM
mkdir -p "$work/RomCenter/datas" "$work/capture"

median() { tr ' ' '\n' | sed '/^$/d' | sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
# command...: prints its wall time and its processor time (user + system, its
# children included), which a busy machine disturbs far less.
TIMEFORMAT='%R %U %S'
seconds() {
  local t
  t=$({ time "$@" >/dev/null; } 2>&1 | tail -n 1)
  set -- $t
  printf '%.2f %.2f\n' "$1" "$(echo "$2 + $3" | bc -l)"
}

capture() {
  "$cli" --quiet --emulator "$mame" --workdir "$work/capture" --romcenter "$work/RomCenter"
}
by_hand() {
  "$mame" -listxml > "$work/listing.xml"
  "$cli" --quiet --listing "$work/listing.xml" --romcenter "$work/RomCenter"
}

"$mame" -listxml > /dev/null  # the emulator's own files into the page cache
# Interleaved, so that a change in the machine's load hits all three alike.
declare -A wall cpu
for _ in $(seq "$runs"); do
  for what in capture by_hand mame; do
    case $what in
      capture) set -- $(seconds capture) ;;
      by_hand) set -- $(seconds by_hand) ;;
      mame) set -- $(seconds sh -c '"$1" -listxml > "$2"' sh "$mame" "$work/listing.xml") ;;
    esac
    wall[$what]+=" $1"
    cpu[$what]+=" $2"
  done
done

printf 'runs: %s each, interleaved; medians in seconds, wall and processor time\n' "$runs"
for what in mame by_hand capture; do
  case $what in
    mame) label='mame -listxml > file' ;;
    by_hand) label='by hand: mame -listxml > file; mess2rc-cli --listing' ;;
    capture) label='capture: mess2rc-cli --emulator mame' ;;
  esac
  printf '  %-54s %7.2f %7.2f   (wall:%s)\n' "$label" "$(echo "${wall[$what]}" | median)" \
    "$(echo "${cpu[$what]}" | median)" "${wall[$what]}"
done
ratio() { echo "$(echo "$1" | median) / $(echo "$2" | median)" | bc -l; }
printf '  %-54s %7.3f %7.3f   (target <= 1.10)\n' 'ratio capture / by hand' \
  "$(ratio "${wall[capture]}" "${wall[by_hand]}")" "$(ratio "${cpu[capture]}" "${cpu[by_hand]}")"
