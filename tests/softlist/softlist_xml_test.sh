#!/bin/sh
# Debian's software lists as XML data files (--softlist --format logiqx),
# read back by two XML readers of their own: xmllint finds each one
# well-formed, and Python's parser finds in it every software of its list,
# with its parent, description, ROM images and disks.
#   softlist_xml_test.sh CLI [RUNNER]
set -eu
cli=$1 runner=${2:-}
hash=/usr/share/games/mame/hash
[ -d "$hash" ] || { echo "SKIP: no $hash (Debian's mame-data)"; exit 77; }
command -v xmllint >/dev/null 2>&1 || { echo "SKIP: xmllint is not installed"; exit 77; }
tmp=$(mktemp -d "${TMPDIR:-/tmp}/mess2rc-softlist-xml.XXXXXX")
trap 'rm -rf "$tmp"' EXIT
seen() { if [ -n "$runner" ]; then printf 'Z:%s' "$1" | tr / '\\'; else printf '%s' "$1"; fi; }
mkdir -p "$tmp/RC/datas"
$runner "$cli" --quiet --softlist "$(seen "$hash")" --romcenter "$(seen "$tmp/RC")" --format logiqx |
  tr -d '\r'
status=0
xmllint --noout "$tmp"/RC/datas/*.xml || { echo "FAIL: xmllint finds a data file malformed"; status=1; }
python3 "$(dirname "$0")/softlist_xml_check.py" "$hash" "$tmp/RC/datas" || status=1
exit $status
