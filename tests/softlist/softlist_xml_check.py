#!/usr/bin/env python3
"""Reads each software list of a folder and the XML data file mess2rc-cli
--softlist --format logiqx made of it, each with Python's XML parser, and
checks that the data file holds every software of the list with its
parent, description, the ROM images of its data areas and the disks of its
disk areas; prints the counts.

  softlist_xml_check.py HASH_FOLDER DATAS_FOLDER
"""
import os
import sys
import xml.etree.ElementTree as ET


def size(text):
    return str(int(text, 0)) if text else ""


def from_list(path):
    root = ET.parse(path).getroot()
    if root.tag != "softwarelist":
        return None, {}
    found = {}
    for software in root.findall("software"):
        roms, disks = [], []
        for part in software.findall("part"):
            for area in part.findall("dataarea"):
                for rom in area.findall("rom"):
                    if rom.get("name"):
                        roms.append((rom.get("name"), size(rom.get("size", "")),
                                     rom.get("crc", ""), rom.get("sha1", ""),
                                     rom.get("status", "") or "good"))
            for area in part.findall("diskarea"):
                for disk in area.findall("disk"):
                    disks.append((disk.get("name", ""), disk.get("sha1", ""),
                                  disk.get("status", "") or "good"))
        found[software.get("name")] = (software.get("cloneof", ""),
                                       software.findtext("description", ""), roms, disks)
    return root.get("name"), found


def from_data_file(path):
    found = {}
    for machine in ET.parse(path).getroot().findall("machine"):
        found[machine.get("name")] = (
            machine.get("cloneof", ""), machine.findtext("description", ""),
            [(r.get("name"), r.get("size", ""), r.get("crc", ""), r.get("sha1", ""),
              r.get("status", "") or "good") for r in machine.findall("rom")],
            [(d.get("name", ""), d.get("sha1", ""), d.get("status", "") or "good")
             for d in machine.findall("disk")])
    return found


def main():
    hash_folder, datas = sys.argv[1], sys.argv[2]
    lists = software = roms = disks = 0
    failures = 0
    for name in sorted(os.listdir(hash_folder)):
        if not name.endswith(".xml"):
            continue
        list_name, want = from_list(os.path.join(hash_folder, name))
        if list_name is None:
            continue
        data = os.path.join(datas, f"Mess softlist {list_name}.xml")
        if not os.path.exists(data):
            print(f"FAIL: {name}: no {data}")
            failures += 1
            continue
        got = from_data_file(data)
        if got != want:
            differing = [s for s in want if want[s] != got.get(s)] + [s for s in got if s not in want]
            print(f"FAIL: {name}: {len(differing)} software differ, the first {differing[:3]}")
            for s in differing[:1]:
                print(f"  list      {want.get(s)}\n  data file {got.get(s)}")
            failures += 1
            continue
        lists += 1
        software += len(want)
        roms += sum(len(s[2]) for s in want.values())
        disks += sum(len(s[3]) for s in want.values())
    print(f"{lists} lists, {software} software, {roms} ROM images, {disks} disks, the same in "
          f"the data files")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
