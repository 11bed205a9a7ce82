#!/usr/bin/env bash
# What the comparison with the earlier data file costs: mess2rc-cli on a
# whole listing writing a new data file (nothing to compare) against the
# same run replacing the data file of the same listing less 40 systems (read
# and compared), in pairs whose order alternates; the cost is the difference
# over the first run's time (median of the pairs). Then the peak memory of a
# run that compares, and its closing lines: they must report the 40 systems
# added. Usage: bench/changes.sh [LISTING] (default: the real listing, see
# common.sh); RUNS=n pairs (default 5); CLI=path measures another build.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
runs=${RUNS:-5}
cli=${CLI:-$root/build/native/cli/mess2rc-cli}
if [[ ! -x $cli ]]; then
  cmake --preset native >/dev/null && cmake --build --preset native --target mess2rc-cli >/dev/null
fi
work=${WORK:-$root/build/bench}
mkdir -p "$work"
source "$root/bench/common.sh"
listing=${1:-$(default_listing)}
scratch=$(mktemp -d "${TMPDIR:-/tmp}/mess2rc-changes.XXXXXX")
trap 'rm -rf "$scratch"' EXIT

# The listing less 40 systems with ROMs, spread over it.
python3 - "$listing" "$scratch/less40.xml" <<'EOF'
import sys
source, target = sys.argv[1], sys.argv[2]
with open(source, "rb") as f, open(target, "wb") as out:
    block, removed, seen = None, 0, 0
    for line in f:
        if block is None and line.lstrip().startswith(b"<machine "):
            block = [line]
        elif block is not None:
            block.append(line)
            if line.strip() == b"</machine>":
                text, block = b"".join(block), None
                if b"<rom " in text:
                    seen += 1
                    if removed < 40 and seen % 500 == 0:
                        removed += 1
                        continue
                out.write(text)
        else:
            out.write(line)
    assert removed == 40, removed
EOF
"$cli" -q --listing "$scratch/less40.xml" --output "$scratch/earlier.dat" >/dev/null

# Wall time and processor time (user and system) of a command: "WALL CPU".
times_of() {
  /usr/bin/time -o "$scratch/time" -f '%e %U %S' "$@" >/dev/null 2>&1
  awk '{ printf "%.3f %.3f\n", $1, $2 + $3 }' "$scratch/time"
}
fresh() {
  rm -f "$scratch/new.dat"
  times_of "$cli" -q --listing "$listing" --output "$scratch/new.dat"
}
compared() {
  cp "$scratch/earlier.dat" "$scratch/over.dat"
  sync
  times_of "$cli" -q --listing "$listing" --output "$scratch/over.dat"
}

fresh >/dev/null
walls=()
cpus=()
for ((i = 0; i < runs; i++)); do
  if ((i % 2)); then
    read -r aw ac < <(fresh)
    read -r bw bc < <(compared)
  else
    read -r bw bc < <(compared)
    read -r aw ac < <(fresh)
  fi
  walls+=("$(awk -v a="$aw" -v b="$bw" 'BEGIN { printf "%.3f", (b - a) / a }')")
  cpus+=("$(awk -v a="$ac" -v b="$bc" 'BEGIN { printf "%.3f", (b - a) / a }')")
  echo "pair $((i + 1)): new data file ${aw} s (${ac} s of processor), replacing and" \
    "comparing ${bw} s (${bc} s)"
done
median() { printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
echo "the comparison costs $(median "${walls[@]}") of the conversion's wall time and" \
  "$(median "${cpus[@]}") of its processor time (medians of $runs pairs)"

cp "$scratch/earlier.dat" "$scratch/over.dat"
peak=$( { /usr/bin/time -f '%M' "$cli" -q --listing "$listing" --output "$scratch/over.dat" \
  --changes "$scratch/changes.txt" >"$scratch/out.txt"; } 2>&1 | tail -1)
echo "peak memory of a run that compares: $((peak / 1024)) MiB ($peak KiB)"
echo "its closing lines:"
sed 's/^/  /' "$scratch/out.txt"
grep -q '^40 systems added, 0 removed, 0 changed since the earlier data file$' "$scratch/out.txt" ||
  { echo "the run did not report the 40 systems added" >&2; exit 1; }
echo "the list: $(wc -l <"$scratch/changes.txt") lines, the first: $(head -1 "$scratch/changes.txt")"
