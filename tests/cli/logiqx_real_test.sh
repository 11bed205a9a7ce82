#!/bin/sh
# The real listing (Debian's mame -listxml) as an XML data file, read back
# by two XML readers of their own: xmllint finds it well-formed, and
# Python's parser finds every system, ROM image and disk of the listing in
# it with the listing's values; with --skip devices,nodump, what the
# listing's own attributes leave.
#   logiqx_real_test.sh CLI [RUNNER]
set -eu
cli=$1 runner=${2:-}
[ -x /usr/games/mame ] || { echo "SKIP: /usr/games/mame is not installed"; exit 77; }
command -v xmllint >/dev/null 2>&1 || { echo "SKIP: xmllint is not installed"; exit 77; }
tmp=$(mktemp -d "${TMPDIR:-/tmp}/mess2rc-logiqx.XXXXXX")
trap 'rm -rf "$tmp"' EXIT
seen() { if [ -n "$runner" ]; then printf 'Z:%s' "$1" | tr / '\\'; else printf '%s' "$1"; fi; }
/usr/games/mame -listxml > "$tmp/listing.xml"
check=$(dirname "$0")/logiqx_check.py
status=0
for skip in "" devices,nodump; do
  rm -f "$tmp/data.xml"
  $runner "$cli" --quiet --listing "$(seen "$tmp/listing.xml")" --output "$(seen "$tmp/data.xml")" \
    --format logiqx ${skip:+--skip "$skip"} | tr -d '\r'
  xmllint --stream --noout "$tmp/data.xml" || { echo "FAIL: xmllint finds it malformed"; status=1; }
  python3 "$check" "$tmp/listing.xml" "$tmp/data.xml" ${skip:+--skip "$skip"} || status=1
done
exit $status
