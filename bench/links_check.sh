#!/usr/bin/env bash
# Checks a data file written with --links against its listing, reading the
# listing apart from mess2rc (with awk): every row names in field 1 the
# system's cloneof (or the system itself) and in field 8 its romof; and every
# parent and BIOS a row names is a system of the listing. Counts the clones
# whose parent has no ROM of its own, which RomCenter then finds no set for.
# Usage: bench/links_check.sh LISTING DATA_FILE
set -euo pipefail
listing=$1
data_file=$2
export LC_ALL=C

awk -v data_file="$data_file" '
function attr(line, name,    m) {
  # the first name="value" of the line; values hold no quote in XML
  if (match(line, "[ \t]" name "[ \t]*=[ \t]*\"[^\"]*\"")) {
    m = substr(line, RSTART, RLENGTH)
    sub(/^[^"]*"/, "", m)
    sub(/"$/, "", m)
    return m
  }
  return ""
}
/^[ \t]*<(machine|game)[ \t\/>]/ {
  sys = attr($0, "name")
  described[sys] = 1
  clone[sys] = attr($0, "cloneof")
  bios[sys] = attr($0, "romof")
  next
}
/^[ \t]*<rom[ \t]/ { has_rom[sys] = 1 }
END {
  FS = "\xac"
  while ((getline row < data_file) > 0) {
    sub(/\r$/, "", row)
    if (++line <= 10) continue
    n = split(row, f, FS)
    s = f[4]
    ++rows
    want_parent = clone[s] != "" ? clone[s] : s
    if (f[2] != want_parent || f[9] != bios[s]) { ++wrong; if (wrong <= 5) print "wrong row " line ": " row }
    if (f[2] != s) {
      ++clone_rows
      clones[s] = 1
      if (!(f[2] in described)) ++undescribed_parent
      else if (!(f[2] in has_rom)) { ++romless_parent_rows; romless[f[2]] = 1 }
    }
    if (f[9] != "" && !(f[9] in described)) ++undescribed_bios
    if (f[10] != "" && f[2] == s && f[9] == "") ++merge_without_parent
  }
  for (c in clones) ++clone_count
  for (p in romless) ++romless_count
  printf "rows: %d, of clones: %d (%d clones)\n", rows, clone_rows, clone_count
  printf "rows not as the listing says (field 1 cloneof or name, field 8 romof): %d\n", wrong
  printf "clone rows whose parent the listing does not describe: %d\n", undescribed_parent
  printf "clone rows whose parent has no ROM at all: %d (%d parents)\n", romless_parent_rows, romless_count
  for (p in romless) printf "  %s\n", p
  printf "rows whose BIOS the listing does not describe: %d\n", undescribed_bios
  printf "rows with a merge name but neither parent nor BIOS: %d\n", merge_without_parent
  exit (wrong > 0 || undescribed_parent > 0 || undescribed_bios > 0)
}' "$listing"
