#!/usr/bin/env bash
# Installs, from Debian's archive, what building and testing mess2rc needs;
# only the packages that are missing, so a ready machine is left alone.
set -euo pipefail

# What the main job (./run.sh) builds and runs with: mess2rc-cli, and the
# wizard for Windows under Wine. The Debian sources below are for the
# Windows build; apt-get source unpacks them with dpkg-dev.
run_packages=(
  cmake ninja-build g++ gcc dpkg-dev                   # building
  libcli11-dev libarchive-dev libzstd-dev nettle-dev   # mess2rc-cli
  g++-mingw-w64-x86-64 mingw-w64-tools binutils-mingw-w64-x86-64
  libz-mingw-w64-dev wine wine64 fonts-wine            # the wizard, under Wine
)
# And what the tests, the other builds, the packages and the benchmarks need.
test_packages=(
  clang libclang-rt-14-dev                             # sanitizers, libFuzzer
  googletest libbenchmark-dev                          # tests, benchmarks
  g++-mingw-w64-i686 binutils-mingw-w64-i686           # the 32-bit Windows release
  xvfb xauth                                           # windows on a virtual display
  mame                                                 # the real emulator, for end-to-end tests
  clang-format                                         # the layout check
  zip hyperfine time bc
  help2man man-db lintian unzip                        # the manual page, the packages
  mame-data libxml2-utils python3                      # software lists
  g++-multilib lib32z1-dev qemu-user-static            # the 32-bit Linux build and its tests
)
# With --run, what the main job needs; else everything.
packages=("${run_packages[@]}")
[[ ${1:-} == --run ]] || packages+=("${test_packages[@]}")

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if ((${#missing[@]})); then
  echo "Installing: ${missing[*]}"
  sudo=()
  [[ $(id -u) -eq 0 ]] || sudo=(sudo)
  "${sudo[@]}" apt-get update -q
  DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -q "${missing[@]}"
fi

# The Windows programs read software lists with libxml2 and compressed listings
# with libarchive (with liblzma and bzip2 for its codecs), built from Debian's
# own source packages: Debian ships none of them for mingw, zlib excepted
# (libz-mingw-w64-dev above). Each source is fetched with a private list of
# Debian's source archives, made from the system's own sources, so the
# system's apt configuration is left as it is.
sources=${MESS2RC_DEBIAN_SOURCES:-/usr/local/src/mess2rc}
declare -A source_marks=(
  [libxml2]=parser.c
  [libarchive]=libarchive/archive_read.c
  [xz-utils]=src/liblzma/common/common.c
  [bzip2]=bzlib.c
)
wanted=()
for name in libxml2 libarchive xz-utils bzip2; do
  [[ -f $sources/$name/${source_marks[$name]} ]] || wanted+=("$name")
done
if ((${#wanted[@]})); then
  echo "Fetching Debian's source of ${wanted[*]} into $sources"
  sudo=()
  [[ $(id -u) -eq 0 ]] || sudo=(sudo)
  apt_dir=$(mktemp -d)
  chmod 755 "$apt_dir"  # apt fetches as its own user
  trap 'rm -rf "$apt_dir"' EXIT
  mkdir -p "$apt_dir/lists/partial" "$apt_dir/parts" "$apt_dir/src"
  for f in /etc/apt/sources.list.d/*.sources; do
    [[ -f $f ]] && sed 's/^Types:.*/Types: deb-src/' "$f" >"$apt_dir/parts/$(basename "$f")"
  done
  [[ -f /etc/apt/sources.list ]] &&
    sed -n 's/^deb /deb-src /p' /etc/apt/sources.list >"$apt_dir/sources.list"
  apt=(apt-get -q -o "Dir::Etc::SourceList=$apt_dir/sources.list"
       -o "Dir::Etc::SourceParts=$apt_dir/parts" -o "Dir::State::Lists=$apt_dir/lists")
  "${sudo[@]}" "${apt[@]}" update >/dev/null
  codename=$(. /etc/os-release && echo "$VERSION_CODENAME")
  "${sudo[@]}" mkdir -p "$sources"
  for name in "${wanted[@]}"; do
    # A suite whose pool lacks the newest version is passed over for the next.
    fetched=false
    for release in "" "/$codename-updates" "/$codename"; do
      if (cd "$apt_dir/src" && "${sudo[@]}" "${apt[@]}" source "$name$release" >/dev/null); then
        fetched=true
        break
      fi
    done
    $fetched || { echo "could not fetch Debian's $name source" >&2; exit 1; }
    "${sudo[@]}" rm -rf "${sources:?}/$name"
    "${sudo[@]}" mv "$(find "$apt_dir/src" -mindepth 1 -maxdepth 1 -type d -name "$name-*" | head -1)" \
      "$sources/$name"
  done
fi
