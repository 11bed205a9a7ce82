#!/bin/sh
# The wizard's run against the command line's, over one listing that is
# already captured (the emulator's own time is left out):
#   mess2rc-cli.exe --listing FILE             the whole process, under Wine;
#   mess2rc-wizard-bench.exe --listing FILE    the real main window, from the
#                                              click on the run button to the
#                                              end step (list, progress bar
#                                              and data file included).
# Each is run several times, alternately; the medians, their ratio (target:
# at most 1.5) and the wizard's peak memory (target: under 250 MB) are
# printed. A benchmark, not a test: it always exits 0 once it has measured.
#
# usage: bench/wizard_bench.sh [LISTING] [RUNS]
#   LISTING  default: the listing of /usr/games/mame -listxml, captured once
#            into the build folder
#   RUNS     default 3
# Environment: MESS2RC_BUILD_DIR (default build/windows-x64), WINEPREFIX (or
# MESS2RC_WINEPREFIX). Uses $DISPLAY, or xvfb-run when there is none.
set -eu

root=$(cd "$(dirname "$0")/.." && pwd)
build=${MESS2RC_BUILD_DIR:-$root/build/windows-x64}
runs=${2:-3}
: "${WINEPREFIX:=${MESS2RC_WINEPREFIX:-$HOME/.local/share/mess2rc/wineprefix}}"
WINEDEBUG=-all
export WINEPREFIX WINEDEBUG

cli=$build/cli/mess2rc-cli.exe
wizard=$build/app/mess2rc-wizard-bench.exe
for program in "$cli" "$wizard"; do
  [ -f "$program" ] || { echo "wizard_bench.sh: $program not found: build the windows-x64 preset first" >&2; exit 2; }
done

listing=${1:-}
if [ -z "$listing" ]; then
  listing=$build/bench-data/mame-listxml.xml
  if [ ! -s "$listing" ]; then
    command -v /usr/games/mame >/dev/null 2>&1 || { echo "wizard_bench.sh: give a listing, or install mame" >&2; exit 2; }
    mkdir -p "$(dirname "$listing")"
    echo "Capturing /usr/games/mame -listxml into $listing (once) ..."
    /usr/games/mame -listxml > "$listing.part" 2>/dev/null
    mv "$listing.part" "$listing"
  fi
fi
[ -s "$listing" ] || { echo "wizard_bench.sh: $listing is missing or empty" >&2; exit 2; }

winpath() { printf 'Z:%s' "$(cd "$(dirname "$1")" && pwd)/$(basename "$1")" | tr / '\\'; }
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
mkdir -p "$scratch/RomCenter/datas"

if [ -n "${DISPLAY:-}" ]; then
  with_display() { "$@"; }
else
  with_display() { xvfb-run -a -s "-screen 0 1280x1024x24" "$@"; }
fi

wineserver -p >/dev/null 2>&1 || true
echo "listing: $listing ($(wc -c < "$listing") bytes)"
cli_times="" wizard_times="" peaks=""
i=0
while [ "$i" -lt "$runs" ]; do
  i=$((i + 1))
  start=$(date +%s.%N)
  wine "$cli" --quiet --listing "$(winpath "$listing")" --output "$(winpath "$scratch/cli.dat")" </dev/null >/dev/null
  end=$(date +%s.%N)
  cli_seconds=$(echo "$end - $start" | bc)
  line=$(with_display wine "$wizard" --listing "$(winpath "$listing")" --romcenter "$(winpath "$scratch/RomCenter")" </dev/null)
  wizard_seconds=$(echo "$line" | sed -n 's/.*seconds=\([0-9.]*\).*/\1/p')
  peak=$(echo "$line" | sed -n 's/.*peak_working_set_mb=\([0-9.]*\).*/\1/p')
  echo "run $i: cli ${cli_seconds} s; wizard ${wizard_seconds} s, peak ${peak} MB ($line)"
  cli_times="$cli_times $cli_seconds" wizard_times="$wizard_times $wizard_seconds" peaks="$peaks $peak"
done
cmp -s "$scratch/cli.dat" "$scratch/RomCenter/datas/Mess bios v0.88.dat" || echo "warning: the two data files differ"

median() { printf '%s\n' $1 | sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
cli_median=$(median "$cli_times")
wizard_median=$(median "$wizard_times")
peak_max=$(printf '%s\n' $peaks | sort -n | tail -1)
ratio=$(echo "scale=2; $wizard_median / $cli_median" | bc)
echo "median: cli ${cli_median} s, wizard ${wizard_median} s, ratio ${ratio} (target <= 1.5); wizard peak ${peak_max} MB (target < 250)"
