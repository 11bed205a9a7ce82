#!/usr/bin/env bash
# Checks what scripts/package.sh built into dist/: the Debian package's
# fields, files and lintian's verdict, the program installed from it (dpkg -x
# into a scratch root) converting the sample listing as the build's own
# program does, and each Windows zip's files, its README.txt for Windows
# users (line ends, columns, no developer's words) and the version resources
# of its programs.
# Usage: tests/package/check_packages.sh [DIST]   (run from the repository)
set -euo pipefail
cd "$(dirname "$0")/../.."
dist=${1:-dist}
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' build/native/CMakeCache.txt)
arch=$(dpkg --print-architecture)
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}
same_lines() {  # what, expected, actual
  diff -u <(printf '%s\n' "$2") <(printf '%s\n' "$3") >"$scratch/diff" ||
    fail "$1 (- expected, + found):"$'\n'"$(cat "$scratch/diff")"
}

deb=$dist/mess2rc_${version}_${arch}.deb
echo "== $deb ($(stat -c %s "$deb") bytes)"
field() { dpkg-deb -f "$deb" "$1"; }
[[ $(field Package) == mess2rc ]] || fail "Package: $(field Package)"
[[ $(field Version) == "$version" ]] || fail "Version: $(field Version), not $version"
[[ $(field Architecture) == "$arch" ]] || fail "Architecture: $(field Architecture)"
[[ $(field Maintainer) =~ ^[^\<]+\ \<[^@\>]+@[^\>]+\>$ ]] || fail "Maintainer: $(field Maintainer)"
[[ $(field Depends) =~ (^|, )libc6\ \(\>=\ [0-9.]+\) ]] ||
  fail "Depends lacks a versioned libc6: $(field Depends)"
description=$(field Description)
[[ $(head -1 <<<"$description") =~ ^.{10,80}$ ]] || fail "no short description"
(($(wc -l <<<"$description") >= 3)) || fail "no long description"

same_lines "the package's files" \
  "$(printf '%s\n' ./usr/bin/mess2rc-cli ./usr/share/doc/mess2rc/README.md \
    ./usr/share/doc/mess2rc/changelog.gz ./usr/share/doc/mess2rc/copyright \
    ./usr/share/doc/mess2rc/docs/data-file.md ./usr/share/doc/mess2rc/docs/details.md \
    ./usr/share/doc/mess2rc/docs/reliability.md \
    ./usr/share/man/man1/mess2rc-cli.1.gz)" \
  "$(dpkg-deb -c "$deb" | awk '$1 !~ /^d/ {print $6}' | sort)"
dpkg-deb -c "$deb" | awk '$1 !~ /^d/ && $2 != "root/root" {bad = 1} END {exit bad}' ||
  fail "files not owned by root"

root=$scratch/root
dpkg-deb -x "$deb" "$root"
program=$root/usr/bin/mess2rc-cli
[[ $("$program" --version) == "mess2rc-cli $version" ]] || fail "--version: $("$program" --version)"
"$program" --quiet --listing samples/sample-listing.xml --output "$scratch/installed.dat" >/dev/null ||
  fail "the installed program failed on the sample listing"
build/native/cli/mess2rc-cli --quiet --listing samples/sample-listing.xml \
  --output "$scratch/built.dat" >/dev/null
cmp -s "$scratch/installed.dat" "$scratch/built.dat" ||
  fail "the installed program's data file differs from the build's"
cmp -s "$root/usr/share/doc/mess2rc/README.md" README.md || fail "README.md differs"
grep -q "Permission is hereby granted" "$root/usr/share/doc/mess2rc/copyright" ||
  fail "copyright holds no licence"
# The libraries linked into the program: each one's copyright record. nettle
# (LGPL) is not among them: the program loads it, so it can be replaced.
for holder in "Daniel Veillard" "Tim Kientzle" "University of Cincinnati"; do
  grep -q "$holder" "$root/usr/share/doc/mess2rc/copyright" || fail "copyright lacks $holder"
done
[[ $(field Depends) =~ (^|, )libnettle ]] || fail "nettle is linked in: $(field Depends)"
if man --warnings -l "$root/usr/share/man/man1/mess2rc-cli.1.gz" 2>"$scratch/warnings" >/dev/null; then
  [[ ! -s $scratch/warnings ]] || fail "the installed manual page: $(cat "$scratch/warnings")"
else
  fail "man cannot show the installed manual page: $(cat "$scratch/warnings")"
fi

echo "== lintian"
# Every tag, the informational and pedantic ones too: listed, failed on only
# for errors.
lintian_status=0
lintian --display-info --pedantic --tag-display-limit 0 "$deb" >"$scratch/lintian" 2>"$scratch/lintian.err" ||
  lintian_status=$?
cat "$scratch/lintian"
! grep -q '^E: ' "$scratch/lintian" || fail "lintian reports errors"
((lintian_status == 0)) ||
  fail "lintian ended with status $lintian_status: $(grep -v 'root privileges' "$scratch/lintian.err")"

for bits in x86 x64; do
  name=mess2rc-$version-windows-$bits
  zip=$dist/$name.zip
  echo "== $zip ($(stat -c %s "$zip") bytes)"
  same_lines "the files of $name.zip" \
    "$(printf '%s\n' "$name/" "$name/LICENSE.txt" "$name/README.txt" "$name/THIRD-PARTY.txt" \
      "$name/mess2rc-cli.exe" "$name/mess2rc.exe")" \
    "$(unzip -Z1 "$zip" | LC_ALL=C sort)"
  unzip -q -d "$scratch/$bits" "$zip"
  folder=$scratch/$bits/$name
  cmp -s "$folder/README.txt" <(sed "s/@PROJECT_VERSION@/$version/; s/\$/\r/" docs/README-windows.txt) ||
    fail "$name/README.txt is not docs/README-windows.txt with CR LF"
  sh tests/package/windows_readme_check.sh "$folder/README.txt" || fail "$name/README.txt's form"
  cmp -s "$folder/LICENSE.txt" <(sed 's/$/\r/' LICENSE) || fail "$name/LICENSE.txt is not LICENSE with CR LF"
  # The notices of every library built in, in UTF-8 that Notepad knows as such.
  notices=$folder/THIRD-PARTY.txt
  [[ $(head -c 3 "$notices" | od -An -tx1 | tr -d ' ') == efbbbf ]] || fail "$name/THIRD-PARTY.txt has no BOM"
  ! grep -q $'[^\r]$' <(tail -c +4 "$notices") || fail "$name/THIRD-PARTY.txt has lines without CR LF"
  for holder in "Daniel Veillard" "Tim Kientzle" "Lasse Collin" "Julian R Seward" "Jean-loup Gailly" \
    "University of Cincinnati" "the mingw-w64 project"; do
    grep -q "$holder" "$notices" || fail "$name/THIRD-PARTY.txt lacks $holder"
  done
  format=$([[ $bits == x86 ]] && echo pei-i386 || echo pei-x86-64)
  for program in mess2rc.exe mess2rc-cli.exe; do
    x86_64-w64-mingw32-objdump -f "$folder/$program" | grep -q "file format $format" ||
      fail "$name/$program is not $format"
    # The version resource's texts are UTF-16: each name, then its value.
    for entry in FileVersion ProductVersion; do
      value=$(x86_64-w64-mingw32-strings -el "$folder/$program" | grep -A1 -x "$entry" | sed -n 2p)
      [[ $value == "$version" ]] || fail "$name/$program: $entry is '$value', not $version"
    done
  done
done

((failures == 0)) || { echo "$failures package checks failed"; exit 1; }
echo "packages: all checks passed"
