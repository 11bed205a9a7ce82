#!/usr/bin/env python3
"""Reads a listing and the XML data file mess2rc-cli made of it with
--format logiqx, each with Python's XML parser, and checks that the data
file holds every system, ROM image and disk of the listing with the values
the listing gives them; prints the counts and a sample of hashes.

  logiqx_check.py LISTING DATAFILE [--skip KIND,...]
"""
import sys
import xml.etree.ElementTree as ET

ROM = ("name", "size", "crc", "sha1", "merge", "status")
DISK = ("name", "sha1", "merge", "status")
SYSTEM = ("name", "cloneof", "romof")


def value(element, name):
    """An attribute's value; a status not written is "good", as both DTDs
    have it (the listing's own DTD gives its default to the parser)."""
    found = element.get(name, "")
    return found or ("good" if name == "status" else "")


def systems(path, skip=()):
    """name -> (tag, attributes, description, year, manufacturer, roms, disks)."""
    found = {}
    root = None
    for event, element in ET.iterparse(path, events=("start", "end")):
        if event == "start":
            if root is None:
                root = element
            continue
        if element.tag not in ("machine", "game") or element not in list(root):
            continue
        if "devices" in skip and element.get("isdevice") == "yes":
            root.remove(element)
            continue
        roms = []
        for rom in element.findall("rom"):
            if "nodump" in skip and (rom.get("status") == "nodump" or not rom.get("crc")):
                continue
            roms.append(tuple(value(rom, a) for a in ROM))
        found[element.get("name")] = (
            element.tag,
            tuple(element.get(a, "") for a in SYSTEM),
            element.findtext("description", ""),
            element.findtext("year", ""),
            element.findtext("manufacturer", ""),
            roms,
            [tuple(value(d, a) for a in DISK) for d in element.findall("disk")],
        )
        root.remove(element)
    return found


def main():
    listing, data = sys.argv[1], sys.argv[2]
    skip = sys.argv[4].split(",") if len(sys.argv) > 4 and sys.argv[3] == "--skip" else []
    want = systems(listing, skip)
    got = systems(data)
    failures = [name for name in want if want[name] != got.get(name)]
    extra = [name for name in got if name not in want]
    roms = sum(len(s[5]) for s in want.values())
    disks = sum(len(s[6]) for s in want.values())
    print(f"listing: {len(want)} systems, {roms} ROM images, {disks} disks")
    print(f"data file: {len(got)} systems, {sum(len(s[5]) for s in got.values())} ROM images, "
          f"{sum(len(s[6]) for s in got.values())} disks")
    for name in list(got)[:: max(1, len(got) // 4)][:4]:
        for rom in got[name][5][:1]:
            print(f"sample: {name} {rom[0]} crc {rom[2]} sha1 {rom[3]}")
    for name in failures[:5]:
        print(f"DIFFERS: {name}\n  listing   {str(want[name])[:300]}\n"
              f"  data file {str(got.get(name))[:300]}")
    for name in extra[:5]:
        print(f"NOT IN THE LISTING: {name}")
    return 1 if failures or extra else 0


if __name__ == "__main__":
    sys.exit(main())
