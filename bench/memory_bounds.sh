#!/usr/bin/env bash
# The peak memory of mess2rc-cli on the inputs that declare how much they
# need: compressed listings (a decoder takes the dictionary its stream
# declares, up to the bound, and one past it is refused before it is read),
# a gzip header field of 300 MB, and earlier data files far larger than the
# real one (the comparison holds at most its bound of each file). Each line:
# the input, the exit status, the peak, and the first line of what it said.
# Needs xz and 7zz (Debian's xz-utils and 7zip).
# Usage: bench/memory_bounds.sh [LISTING]   (default: `mame -listxml`)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
runs=1
work=$root/build/bench
mkdir -p "$work"
source "$root/bench/common.sh"
listing=${1:-$(default_listing)}
cli=$root/build/native/cli/mess2rc-cli
[[ -x $cli ]] || { echo "build the native preset first: cmake --build --preset native" >&2; exit 1; }
for tool in xz 7zz python3; do
  command -v "$tool" >/dev/null || { echo "$tool is needed: apt-get install xz-utils 7zip" >&2; exit 1; }
done
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
inputs=$work/memory-bounds
mkdir -p "$inputs"

# Made once and kept: the real listing compressed as people compress it.
[[ -s $inputs/listing.xz ]] || xz -9 -T1 -c "$listing" > "$inputs/listing.xz"
[[ -s $inputs/listing.7z ]] || 7zz a -bd -mx=9 "$inputs/listing.7z" "$listing" >/dev/null
# Crafted: a 7z whose member's LZMA dictionary is declared 4 GiB - 1, and a
# 7z whose packed header declares 3 GB once unpacked; a gzip whose file name
# field holds 300 MB; earlier data files of two million one-row systems.
python3 - "$inputs" "$listing" <<'EOF'
import os, struct, subprocess, sys, zlib
inputs, listing = sys.argv[1], sys.argv[2]
def made(name):
    return os.path.exists(os.path.join(inputs, name))
small = os.path.join(inputs, "small.xml")
if not made("small.xml"):
    with open(listing, "rb") as f:
        head = f.read(1 << 16)
    with open(small, "wb") as f:
        f.write(head[:head.rfind(b"</machine>") + 11] + b"</mame>\n")
if not made("dictionary.7z"):
    plain = os.path.join(inputs, "plain-header.7z")
    subprocess.run(["7zz", "a", "-bd", "-m0=LZMA", "-mhc=off", plain, small],
                   check=True, stdout=subprocess.DEVNULL)
    data = bytearray(open(plain, "rb").read())
    at = data.rfind(bytes([0x03, 0x01, 0x01, 0x05, 0x5D]))
    data[at + 5:at + 9] = (0xFFFFFFFF).to_bytes(4, "little")
    open(os.path.join(inputs, "dictionary.7z"), "wb").write(data)
    os.remove(plain)
if not made("header.7z"):
    # A small archive's header packed with LZMA, as 7-Zip packs large ones,
    # and described with an unpacked size of 3 GB: valid but for that size.
    import lzma
    plain = os.path.join(inputs, "plain-header.7z")
    subprocess.run(["7zz", "a", "-bd", "-mhc=off", plain, small], check=True,
                   stdout=subprocess.DEVNULL)
    data = open(plain, "rb").read()
    os.remove(plain)
    offset, size = struct.unpack("<QQ", data[12:28])
    streams, header = data[32:32 + offset], data[32 + offset:32 + offset + size]
    packed = lzma.compress(header, format=lzma.FORMAT_RAW, filters=[
        {"id": lzma.FILTER_LZMA1, "dict_size": 1 << 16, "lc": 3, "lp": 0, "pb": 2}])
    def number(value):  # a 7z NUMBER of four bytes after its first
        return bytes([0xF0]) + value.to_bytes(4, "little")
    described = (bytes([0x17, 0x06]) + number(offset) + bytes([0x01, 0x09]) +
                 number(len(packed)) + bytes([0x00, 0x07, 0x0B, 0x01, 0x00, 0x01, 0x23, 0x03,
                                              0x01, 0x01, 0x05, 0x5D]) +
                 (1 << 16).to_bytes(4, "little") + bytes([0x0C]) + number(3_000_000_000) +
                 bytes([0x00, 0x00]))
    start = struct.pack("<QQI", offset + len(packed), len(described), zlib.crc32(described))
    with open(os.path.join(inputs, "header.7z"), "wb") as f:
        f.write(data[:8] + struct.pack("<I", zlib.crc32(start)) + start + streams + packed +
                described)
if not made("name.gz"):
    body = open(small, "rb").read()
    c = zlib.compressobj(9, zlib.DEFLATED, -15)
    deflated = c.compress(body) + c.flush()
    with open(os.path.join(inputs, "name.gz"), "wb") as f:
        f.write(b"\x1f\x8b\x08\x08\0\0\0\0\0\x03")
        for _ in range(300):
            f.write(b"a" * (1 << 20))
        f.write(b"\0" + deflated + struct.pack("<II", zlib.crc32(body), len(body)))
EOF
data_file_of() {  # data_file_of NAME SYSTEMS: a data file of ours of one-row systems
  local path=$inputs/$1
  [[ -s $path ]] && return
  "$cli" -q --listing "$inputs/small.xml" --output "$path.head" >/dev/null 2>&1
  python3 - "$path" "$2" <<'EOF'
import sys
path, systems = sys.argv[1], int(sys.argv[2])
head = open(path + ".head", "rb").read().split(b"[GAMES]\r\n")[0] + b"[GAMES]\r\n"
s = b"\xac"
with open(path, "wb") as f:
    f.write(head)
    for i in range(systems):
        n = b"sys%09d" % i
        f.write(s + n + s + b"Desc" + s + n + s + b"Desc" + s + b"r.bin" + s + b"00000001" + s +
                b"1" + s + b"Desc" + s + s + b"\r\n")
EOF
  rm -f "$path.head"
}
data_file_of earlier-2m.dat 2000000
data_file_of earlier-2g.dat 32500000

run() {  # run LABEL ARGS...: one run, its status, peak and first words
  local label=$1
  shift
  [[ $label == over* ]] || rm -f "$scratch/o.dat"  # no earlier data file but where given
  local status=0 peak
  /usr/bin/time -f '%M' -o "$scratch/peak" "$cli" -q "$@" > /dev/null 2> "$scratch/err" || status=$?
  peak=$(tail -n 1 "$scratch/peak")
  printf '%-44s status %d  peak %4d MiB  %s\n' "$label" "$status" $((peak / 1024)) \
    "$(grep -v '^Command' "$scratch/err" | head -n 1 | cut -c 1-110)"
}

echo "listing: $listing ($(stat -c %s "$listing") bytes)"
run "the plain listing" --listing "$listing" --output "$scratch/o.dat"
run "xz -9 of it (a 64 MiB dictionary)" --listing "$inputs/listing.xz" --output "$scratch/o.dat"
run "7zz -mx=9 of it (a 256 MiB dictionary)" --listing "$inputs/listing.7z" --output "$scratch/o.dat"
run "a 7z declaring a 4 GiB - 1 dictionary" --listing "$inputs/dictionary.7z" --output "$scratch/o.dat"
run "a 7z whose header unpacks to 3 GB" --listing "$inputs/header.7z" --output "$scratch/o.dat"
run "a gzip with a 300 MB file name field" --listing "$inputs/name.gz" --output "$scratch/o.dat"
for earlier in earlier-2m.dat earlier-2g.dat; do
  cp "$inputs/$earlier" "$scratch/o.dat"
  run "over $earlier ($(($(stat -c %s "$inputs/$earlier") / 1000000)) MB)" \
    --listing "$listing" --output "$scratch/o.dat"
done
