#!/usr/bin/env bash
# Compressed listings: mess2rc-cli --listing FILE.gz (and .xz) against the
# pipeline a user would otherwise write, gzip -dc FILE.gz | mess2rc-cli
# --listing - (xz -dc for .xz), in pairs whose order alternates (the median of
# the ratios; below 1 is faster than the pipeline); then the peak memory of
# each form, the zip and the plain listing included, and a check that all
# write the plain listing's data file. Usage: bench/compressed.sh [LISTING]
# (default: the real listing, see common.sh); RUNS=n pairs (default 5);
# CLI=path measures another build.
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
scratch=$(mktemp -d "${TMPDIR:-/tmp}/mess2rc-compressed.XXXXXX")
trap 'rm -rf "$scratch"' EXIT

# The compressed forms, made once beside the listing (gzip and xz at their
# default levels, as a user makes them).
for form in gz xz zip; do
  [[ -s $listing.$form && $listing.$form -nt $listing ]] && continue
  case $form in
    gz) gzip -c "$listing" >"$listing.gz.part" ;;
    xz) xz -T1 -c "$listing" >"$listing.xz.part" ;;
    zip) rm -f "$listing.zip.part" && zip -q -j "$listing.zip.part" "$listing" ;;
  esac
  mv "$listing.$form.part" "$listing.$form"
done

seconds() {
  local start=$EPOCHREALTIME
  bash -c "$1" >/dev/null 2>&1
  echo "$start $EPOCHREALTIME" | awk '{ printf "%.4f\n", $2 - $1 }'
}

median() { printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

echo "listing: $listing ($(stat -c %s "$listing") bytes)"
for form in gz xz; do
  tool=$([[ $form == gz ]] && echo gzip || echo xz)
  direct="'$cli' -q --listing '$listing.$form' --output '$scratch/direct.dat'"
  piped="$tool -dc '$listing.$form' | '$cli' -q --listing - --output '$scratch/piped.dat'"
  seconds "$direct" >/dev/null  # warms the file
  ratios=()
  for ((i = 0; i < runs; i++)); do
    if ((i % 2)); then
      a=$(seconds "$direct")
      b=$(seconds "$piped")
    else
      b=$(seconds "$piped")
      a=$(seconds "$direct")
    fi
    ratios+=("$(awk -v a="$a" -v b="$b" 'BEGIN { printf "%.3f", a / b }')")
    echo "  .$form pair $((i + 1)): --listing FILE.$form ${a} s, $tool -dc | --listing - ${b} s"
  done
  echo ".$form: --listing FILE.$form / ($tool -dc FILE.$form | --listing -), median of $runs" \
    "pairs: $(median "${ratios[@]}")"
done

"$cli" -q --listing "$listing" --output "$scratch/plain.dat" >/dev/null
for form in "" .gz .xz .zip; do
  peak=$( { /usr/bin/time -f '%M' "$cli" -q --listing "$listing$form" --output "$scratch/o.dat" \
    >/dev/null; } 2>&1 | tail -1)
  cmp -s "$scratch/o.dat" "$scratch/plain.dat" || { echo "$listing$form: another data file" >&2; exit 1; }
  echo "peak memory, --listing ${form:-plain}: $((peak / 1024)) MiB ($peak KiB); the same data file"
done
