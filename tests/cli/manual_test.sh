#!/bin/sh
# The manual page and the README's table of options against --help: the
# options --help lists are exactly those of the page's OPTIONS and of the
# table, no text names an option that --help lacks, the page has its sections,
# and man renders it without a warning.
# Usage: manual_test.sh MESS2RC_CLI MANUAL_PAGE README
set -eu
cli=$1 page=$2 readme=$3
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
status=0

# The long options named at the start of an option's entry ("-q, --quiet",
# "--timeout SECONDS"), one to a line, sorted.
entry_options() {
  sed -n 's/^ *\(-[^ ,]*\(, -[^ ,]*\)*\).*/\1/p' | sed 's/, /\n/g' | grep -- '^--' | sort -u
}
any_options() { grep -o -- '--[a-z][a-z0-9-]*' | sort -u || true; }

"$cli" --help | entry_options >"$scratch/help"
[ -s "$scratch/help" ] || { echo "no option found in --help"; exit 1; }

MANWIDTH=100 man --warnings -l "$page" 2>"$scratch/warnings" >"$scratch/page"
if [ -s "$scratch/warnings" ]; then
  echo "man --warnings -l $page warns:"
  cat "$scratch/warnings"
  status=1
fi

for section in NAME SYNOPSIS DESCRIPTION OPTIONS 'EXIT STATUS' FILES EXAMPLES 'SEE ALSO'; do
  grep -qx "$section" "$scratch/page" || { echo "the manual page has no $section section"; status=1; }
done

sed -n '/^OPTIONS$/,/^[A-Z]/p' "$scratch/page" | entry_options >"$scratch/manual"
if ! diff -u "$scratch/help" "$scratch/manual" >"$scratch/diff"; then
  echo "the manual page's OPTIONS differ from --help (- only in --help, + only in the page):"
  cat "$scratch/diff"
  status=1
fi
any_options <"$scratch/page" | comm -13 "$scratch/help" - >"$scratch/unknown"
if [ -s "$scratch/unknown" ]; then
  echo "the manual page names options that --help lacks:"
  cat "$scratch/unknown"
  status=1
fi

# The README's table: its rows start with "| `-".
grep '^| `-' "$readme" | cut -d'|' -f2 | any_options >"$scratch/readme"
if ! diff -u "$scratch/help" "$scratch/readme" >"$scratch/diff"; then
  echo "the README's table of options differs from --help (- only in --help, + only in the README):"
  cat "$scratch/diff"
  status=1
fi
exit $status
