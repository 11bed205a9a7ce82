#!/usr/bin/env bash
# Software lists: the time of mess2rc-cli --softlist over a folder of lists
# against xmllint --stream --noout parsing the same files (paired runs, the
# median of the ratios), and peak memory on a small list, the largest real
# one and a generated list many times larger (a streamed list keeps memory
# flat). Usage: bench/softlist.sh [FOLDER] (default Debian's mame-data);
# RUNS=n pairs (default 5); CLI=path measures another build.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
folder=${1:-/usr/share/games/mame/hash}
runs=${RUNS:-5}
cli=${CLI:-$root/build/native/cli/mess2rc-cli}
if [[ ! -x $cli ]]; then
  cmake --preset native >/dev/null && cmake --build --preset native --target mess2rc-cli >/dev/null
fi
work=$(mktemp -d "${TMPDIR:-/tmp}/mess2rc-softlist.XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/RomCenter/datas"
lists=("$folder"/*.xml)

seconds() {
  local start=$EPOCHREALTIME
  "$@" >/dev/null 2>&1
  echo "$start $EPOCHREALTIME" | awk '{ printf "%.4f\n", $2 - $1 }'
}

# Each pair warms the same files for both; the order alternates.
"$cli" --softlist "$folder" --romcenter "$work/RomCenter" -q >/dev/null
ratios=()
for ((i = 0; i < runs; i++)); do
  if ((i % 2)); then
    ours=$(seconds "$cli" --softlist "$folder" --romcenter "$work/RomCenter" -q)
    theirs=$(seconds xmllint --stream --noout "${lists[@]}")
  else
    theirs=$(seconds xmllint --stream --noout "${lists[@]}")
    ours=$(seconds "$cli" --softlist "$folder" --romcenter "$work/RomCenter" -q)
  fi
  ratios+=("$(awk -v a="$ours" -v b="$theirs" 'BEGIN { printf "%.3f", a / b }')")
  echo "pair $((i + 1)): mess2rc-cli ${ours} s, xmllint --stream ${theirs} s"
done
median=$(printf '%s\n' "${ratios[@]}" | sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }')
echo "${#lists[@]} files of $folder: mess2rc-cli / xmllint --stream --noout = $median (median of $runs pairs)"

peak_kb() { /usr/bin/time -f %M "$@" 2>&1 >/dev/null | tail -1; }
smallest=$(ls -S "${lists[@]}" | sed -n '$p')
largest=$(ls -S "${lists[@]}" | sed -n 1p)  # sed reads all: no SIGPIPE
# The largest list's software twenty times over, under one list element.
generated=$work/generated.xml
{
  sed -n '1,/<softwarelist /p' "$largest"
  for ((k = 0; k < 20; k++)); do
    sed -n '/<softwarelist /,/<\/softwarelist>/p' "$largest" | sed '1d;$d'
  done
  echo '</softwarelist>'
} >"$generated"
for list in "$smallest" "$largest" "$generated"; do
  echo "peak memory, $(basename "$list") ($(( $(stat -c %s "$list") / 1000000 )) MB):" \
    "$(peak_kb "$cli" --softlist "$list" --output "$work/out.dat" -q) KB"
done
echo "peak memory, the whole folder: $(peak_kb "$cli" --softlist "$folder" --romcenter "$work/RomCenter" -q) KB"
