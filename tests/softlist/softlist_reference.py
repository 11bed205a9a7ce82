"""The data file of a software list as read by Python's ElementTree: a
reading of the list made without the program's code, for the tests to
compare with what mess2rc-cli writes."""
import xml.etree.ElementTree as ET

SEPARATOR = b"\xac"
# Windows-1252 leaves five bytes undefined; they stand for the C1 controls of
# the same number, as Windows' own conversion maps them.
UNDEFINED_1252 = {0x81, 0x8D, 0x8F, 0x90, 0x9D}


def value(text):
    out = bytearray()
    for ch in text or "":
        if ch in "\r\n\u00ac":
            out += b"?"
            continue
        try:
            out += ch.encode("cp1252")
        except UnicodeEncodeError:
            out += bytes([ord(ch)]) if ord(ch) in UNDEFINED_1252 else b"?"
    return bytes(out)


def size(text):
    if text and text[:2] in ("0x", "0X"):
        try:
            return str(int(text[2:], 16)).encode()
        except ValueError:
            pass
    return value(text)


def data_file(path):
    """The bytes of its data file, or None for a list of disks and no ROM,
    which a RomCenter 2 data file cannot list and which gets none."""
    root = ET.parse(path).getroot()
    assert root.tag == "softwarelist", path
    name = value(root.get("name"))
    description = value(root.get("description"))
    lines = [b"[CREDITS]", b"author=mess2rc", b"version=" + name, b"comment=" + description,
             b"[DAT]", b"version=2.00", b"[EMULATOR]", b"refname=" + name,
             b"version=" + description, b"[GAMES]"]
    for software in root.findall("software"):
        software_name = value(software.get("name"))
        parent = value(software.get("cloneof")) or software_name
        text = value(software.findtext("description"))
        for rom in software.iter("rom"):
            if rom.get("name") is None:
                continue
            fields = [parent, text, software_name, text, value(rom.get("name")),
                      value(rom.get("crc")).lower(), size(rom.get("size")), b"", b""]
            lines.append(SEPARATOR + b"".join(f + SEPARATOR for f in fields))
    if len(lines) == 10 and any(True for s in root.findall("software") for _ in s.iter("disk")):
        return None
    return b"".join(line + b"\r\n" for line in lines)
