#!/usr/bin/env bash
# Builds the release packages into dist/:
#   mess2rc_<version>_<arch>.deb           mess2rc-cli, its manual page and docs
#   mess2rc-<version>-windows-x86.zip      mess2rc.exe, mess2rc-cli.exe (32-bit),
#   mess2rc-<version>-windows-x64.zip      README.txt, LICENSE.txt, THIRD-PARTY.txt,
#                                          in one folder
# from the native, windows-x86 and windows-x64 presets' builds (only the
# programs and the manual are built). MESS2RC_MAINTAINER sets the Debian
# package's maintainer. tests/package/check_packages.sh checks the result.
set -euo pipefail
cd "$(dirname "$0")/.."

maintainer=${MESS2RC_MAINTAINER:-the mess2rc developers <maintainers@users.noreply.c-seed-5ab7dfaa.example>}
dist=$PWD/dist
mkdir -p "$dist"
stage=$(mktemp -d "$dist/.stage.XXXXXX")
trap 'rm -rf "$stage"' EXIT

build() {
  local preset=$1
  shift
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j "$(nproc)" --target "$@"
}

build native mess2rc-cli mess2rc-manual
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' build/native/CMakeCache.txt)
[[ -n $version ]] || { echo "package.sh: no project version in build/native" >&2; exit 1; }

# --- The Debian package --------------------------------------------------
root=$stage/deb
DESTDIR=$root cmake --install build/native --prefix /usr --strip >/dev/null
# The compiler's notes are no use to anyone running the program.
strip --remove-section=.comment "$root/usr/bin/mess2rc-cli"
doc=$root/usr/share/doc/mess2rc
gzip -9n "$root/usr/share/man/man1/mess2rc-cli.1"
# Debian keeps the licence in the doc folder's copyright file, with the
# copyright records of the libraries linked into the program.
rm "$doc/LICENSE"
cmake -DOUTPUT="$stage/notices" -P cmake/ThirdPartyNotices.cmake
{
  cat LICENSE
  echo
  echo
  cat "$stage/notices"
} >"$doc/copyright"
# The release date: the last commit's, so that a package built again from the
# same tree is the same.
when=$(git log -1 --format=%ct 2>/dev/null || date +%s)
{
  echo "mess2rc ($version) unstable; urgency=medium"
  echo
  echo "  * Release $version."
  echo
  echo " -- $maintainer  $(LC_ALL=C date -R -u -d "@$when")"
} | gzip -9n >"$doc/changelog.gz"
find "$root" -type d -exec chmod 0755 {} +
find "$root" -type f -exec chmod 0644 {} +
chmod 0755 "$root/usr/bin/mess2rc-cli"

# The libraries the program needs, and the versions of them, from the
# program itself. dpkg-shlibdeps reads them from a source tree's debian/.
mkdir -p "$stage/shlibs/debian"
printf 'Source: mess2rc\n\nPackage: mess2rc\nArchitecture: any\n' >"$stage/shlibs/debian/control"
depends=$(cd "$stage/shlibs" && dpkg-shlibdeps -O "$root/usr/bin/mess2rc-cli" 2>/dev/null |
  sed -n 's/^shlibs:Depends=//p')
[[ -n $depends ]] || { echo "package.sh: dpkg-shlibdeps found no dependency" >&2; exit 1; }

arch=$(dpkg --print-architecture)
mkdir -p "$root/DEBIAN"
(cd "$root" && find usr -type f -print0 | sort -z | xargs -0 md5sum) >"$root/DEBIAN/md5sums"
chmod 0644 "$root/DEBIAN/md5sums"
cat >"$root/DEBIAN/control" <<CONTROL
Package: mess2rc
Version: $version
Architecture: $arch
Maintainer: $maintainer
Installed-Size: $(du -sk --apparent-size "$root/usr" | cut -f1)
Depends: $depends
Section: utils
Priority: optional
Description: RomCenter 2 data file of the ROM images an emulator lists
 mess2rc-cli runs MESS 0.88 or MAME with -listxml, reads the XML listing it
 prints, and writes one row per ROM image into "Mess bios v0.88.dat" in the
 datas folder of a RomCenter installation, where RomCenter finds it at its
 next scan. A listing captured earlier, or read from standard input, is
 converted as well.
 .
 The new data file replaces the earlier one only once it is complete: a
 failed or interrupted run leaves the earlier file as it was. Options name
 each system's parent and BIOS, for split and merged sets, and write the text
 in Windows-1252, as RomCenter shows it.
CONTROL
chmod 0644 "$root/DEBIAN/control"
deb=$dist/mess2rc_${version}_${arch}.deb
dpkg-deb --root-owner-group -Zxz --build "$root" "$deb" >/dev/null

# --- The Windows zips ----------------------------------------------------
zips=()
for bits in x86 x64; do
  build "windows-$bits" mess2rc mess2rc-cli
  name=mess2rc-$version-windows-$bits
  cmake --install "build/windows-$bits" --prefix "$stage/$name" >/dev/null
  rm -f "$dist/$name.zip"
  (cd "$stage" && zip -q -X -r "$dist/$name.zip" "$name")
  zips+=("$dist/$name.zip")
done

echo "Built:"
ls -l "$deb" "${zips[@]}" | awk '{print "  " $9 " (" $5 " bytes)"}'
