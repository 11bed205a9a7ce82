#!/usr/bin/env python3
"""What --skip and --systems leave in the data file, checked against an XML
parser's reading of the listing: for a table of listings (MAME's
<machine>, MESS's <game>, devices, BIOS and mechanical systems, clones whose
parent is left out, ROM images never dumped, disks) and of selections, the
rows mess2rc-cli writes are the ROM images ElementTree finds in the systems
kept, and the last lines count what each rule left out. With --format
logiqx, ElementTree's reading of the XML data file holds those systems with
every value the listing gives them (logiqx_check.py).

  selection_test.py --cli CLI [--runner RUNNER]
"""
import argparse
import fnmatch
import os
import re
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ET

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import logiqx_check  # noqa: E402

MAME = """<?xml version="1.0"?>
<mame build="0.251 (unknown)" debug="no" mameconfig="10">
\t<machine name="neogeo" sourcefile="neogeo.cpp" isbios="yes">
\t\t<description>Neo-Geo MV-6F</description>
\t\t<rom name="sp-s2.sp1" size="131072" crc="9036d879" sha1="4f5ed7105b7128794654ce82b51723e16e389543"/>
\t\t<rom name="sm1.sm1" size="131072" status="nodump"/>
\t</machine>
\t<machine name="z80" sourcefile="z80.cpp" isdevice="yes" runnable="no">
\t\t<description>Zilog Z80</description>
\t</machine>
\t<machine name="wd1770" sourcefile="wd177x.cpp" isdevice="yes" runnable="no">
\t\t<description>WD1770</description>
\t\t<rom name="wd.bin" size="1024" crc="11111111"/>
\t</machine>
\t<machine name="pinbot" sourcefile="s11.cpp" ismechanical="yes">
\t\t<description>Pin*Bot</description>
\t\t<rom name="pin.u26" size="16" crc="22222222"/>
\t\t<disk name="sound" sha1="0123456789012345678901234567890123456789"/>
\t</machine>
\t<machine name="mslug" sourcefile="neogeo.cpp" romof="neogeo">
\t\t<description>Metal Slug</description>
\t\t<year>1996</year>
\t\t<manufacturer>Nazca</manufacturer>
\t\t<rom name="201-p1.p1" size="2097152" crc="08d8daa5"/>
\t\t<rom name="201-c1.c1" size="4194304" status="baddump" crc="72813676"/>
\t\t<rom name="201-c9.c9" size="4194304"/>
\t</machine>
\t<machine name="mslugb" sourcefile="neogeo.cpp" cloneof="mslug" romof="mslug">
\t\t<description>Metal Slug (bootleg)</description>
\t\t<rom name="201-p1.p1" merge="201-p1.p1" size="2097152" crc="08d8daa5"/>
\t\t<rom name="b.p2" size="16" crc="33333333"/>
\t</machine>
\t<machine name="mslugbb" sourcefile="neogeo.cpp" cloneof="mslugb" romof="mslugb">
\t\t<description>Metal Slug (bootleg of a bootleg)</description>
\t\t<rom name="bb.p2" size="16" crc="44444444"/>
\t</machine>
</mame>
"""

MESS = """<?xml version="1.0" encoding="UTF-8"?>
<mess build="0.88">
\t<game name="coco" sourcefile="coco.c">
\t\t<description>Color Computer</description>
\t\t<rom name="bas10.rom" size="8192" crc="00b50aaa"/>
\t</game>
\t<game name="coco2" sourcefile="coco.c" cloneof="coco" romof="coco">
\t\t<description>Color Computer 2</description>
\t\t<rom name="bas12.rom" size="8192" crc="54368805"/>
\t\t<rom name="unknown.rom" size="8192" status="nodump"/>
\t</game>
\t<game name="apple2" sourcefile="apple2.c">
\t\t<description>Apple ][</description>
\t\t<rom name="a2.d0" size="2048" crc="0b8a7b1b"/>
\t</game>
</mess>
"""

SELECTIONS = [
    [],
    ["--skip", "devices"],
    ["--skip", "bios"],
    ["--skip", "mechanical"],
    ["--skip", "clones"],
    ["--skip", "nodump"],
    ["--skip", "devices,nodump"],
    ["--skip", "devices,bios,mechanical,clones,nodump"],
    ["--skip", "bios", "--skip", "clones"],
    ["--systems", "mslug*"],
    ["--systems", "co*", "--systems", "a?p[!x]e2"],
    ["--systems", "*b", "--skip", "nodump"],
]

RULES = ["devices", "bios", "mechanical", "clones", "systems"]
RULE_WORDS = {
    "devices": r"devices?",
    "bios": r"BIOS systems?",
    "mechanical": r"mechanical systems?",
    "clones": r"clones?",
    "systems": r"systems? that matche?s? no --systems pattern",
}


def selection_of(arguments):
    skip, patterns = set(), []
    for i, arg in enumerate(arguments):
        if arg == "--skip":
            skip |= set(arguments[i + 1].split(","))
        if arg == "--systems":
            patterns.append(arguments[i + 1])
    return skip, patterns


def rule_for(system, skip, patterns):
    """The rule that leaves the system out, or None."""
    if "devices" in skip and system.get("isdevice") == "yes":
        return "devices"
    if "bios" in skip and system.get("isbios") == "yes":
        return "bios"
    if "mechanical" in skip and system.get("ismechanical") == "yes":
        return "mechanical"
    if "clones" in skip and system.get("cloneof"):
        return "clones"
    if patterns and not any(fnmatch.fnmatchcase(system.get("name"), p) for p in patterns):
        return "systems"
    return None


def expected(listing, arguments):
    """The rows (system, ROM), the systems kept and what each rule leaves
    out, as the XML reads."""
    skip, patterns = selection_of(arguments)
    rows, kept, left = [], set(), {rule: [0, 0] for rule in RULES + ["nodump"]}
    for system in ET.fromstring(listing):
        if system.tag not in ("machine", "game"):
            continue
        roms = system.findall("rom")
        rule = rule_for(system, skip, patterns)
        if rule:
            left[rule][0] += 1
            left[rule][1] += len(roms)
            continue
        kept.add(system.get("name"))
        for rom in roms:
            if "nodump" in skip and (rom.get("status") == "nodump" or not rom.get("crc")):
                left["nodump"][1] += 1
                continue
            rows.append((system.get("name"), rom.get("name")))
    return rows, kept, left


def said(stdout):
    """What the last lines say each rule left out."""
    left = {rule: [0, 0] for rule in RULES + ["nodump"]}
    for rule in RULES:
        m = re.search(r"^([0-9,]+) " + RULE_WORDS[rule] +
                      r" left out, with (?:its|their) ([0-9,]+) ROM images?$", stdout, re.M)
        if m:
            left[rule] = [int(m.group(1).replace(",", "")), int(m.group(2).replace(",", ""))]
    m = re.search(r"^([0-9,]+) ROM images? never dumped left out", stdout, re.M)
    if m:
        left["nodump"][1] = int(m.group(1).replace(",", ""))
    return left


def check_xml(program, seen, path, folder, arguments, kept, what):
    """The same selection as an XML data file: its systems, ROM images and
    disks are the listing's, less what the selection leaves out."""
    data = os.path.join(folder, "out.xml")
    run = subprocess.run(program + ["--listing", seen(path), "--output", seen(data),
                                    "--format", "logiqx"] + arguments,
                         capture_output=True, text=True)
    if run.returncode != 0:
        print(f"FAIL: {what}, XML: status {run.returncode}: {run.stdout}{run.stderr}")
        return 1
    got = logiqx_check.systems(data)
    skip, _ = selection_of(arguments)
    want = {name: system for name, system in logiqx_check.systems(path, skip).items()
            if name in kept}
    if got != want:
        print(f"FAIL: {what}, XML: systems {sorted(got)}, want {sorted(want)}")
        for name in want:
            if got.get(name) != want[name]:
                print(f"  {name}: {got.get(name)}\n  want {want[name]}")
        return 1
    print(f"ok: {what}, XML: {len(got)} systems")
    return 0


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--cli", required=True)
    parser.add_argument("--runner")
    options = parser.parse_args()
    program = ([options.runner] if options.runner else []) + [options.cli]
    seen = (lambda p: "Z:" + p.replace("/", "\\")) if options.runner else (lambda p: p)
    failures = 0
    with tempfile.TemporaryDirectory() as folder:
        for name, listing in (("mame", MAME), ("mess", MESS)):
            path = os.path.join(folder, name + ".xml")
            with open(path, "w", encoding="utf-8") as f:
                f.write(listing)
            for arguments in SELECTIONS:
                data = os.path.join(folder, "out.dat")
                if os.path.exists(data):
                    os.remove(data)
                rows, kept, left = expected(listing, arguments)
                run = subprocess.run(program + ["--listing", seen(path), "--output", seen(data)] +
                                     arguments, capture_output=True, text=True)
                what = f"{name} {' '.join(arguments) or '(everything)'}"
                if not rows:
                    if run.returncode != 1 or "was left out by --skip and --systems" not in run.stderr:
                        print(f"FAIL: {what}: status {run.returncode}: {run.stderr}")
                        failures += 1
                    else:
                        print(f"ok: {what}: everything left out, refused")
                    continue
                got = []
                if run.returncode == 0:
                    with open(data, "rb") as f:
                        lines = f.read().split(b"\r\n")
                    games = lines[lines.index(b"[GAMES]") + 1:]
                    got = [(fields[1].decode(), fields[5].decode())
                           for fields in (row.split(b"\xac") for row in games if row)]
                stdout = run.stdout.replace("\r\n", "\n")
                if run.returncode != 0 or got != rows or said(stdout) != left:
                    print(f"FAIL: {what}: status {run.returncode}\n  rows {got}\n  want {rows}\n"
                          f"  said {said(stdout)}\n  want {left}\n{stdout}{run.stderr}")
                    failures += 1
                else:
                    print(f"ok: {what}: {len(rows)} rows")
                failures += check_xml(program, seen, path, folder, arguments, kept, what)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
