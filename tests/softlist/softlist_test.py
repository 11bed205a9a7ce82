"""mess2rc-cli --softlist as a user runs it: the rows of real software lists
and of small lists made for each rule, compared with softlist_reference.py;
the refusals and failures of a folder run; the usage errors.

    softlist_test.py CLI [RUNNER]  (RUNNER: Wine's, for the Windows build)

MESS2RC_HASH names the folder of real lists (default: Debian's mame-data).
Under Wine only the small lists are run."""
import gzip
import lzma
import os
import re
import subprocess
import sys
import tempfile
import unittest
import zipfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import softlist_reference  # noqa: E402

CLI = sys.argv[1]
RUNNER = sys.argv[2] if len(sys.argv) > 2 else None
HASH = os.environ.get("MESS2RC_HASH", "/usr/share/games/mame/hash")
# The 32-bit Linux build runs under qemu-i386, where a thread woken by an
# interrupt then fails to join the threads it waits for (EDEADLK).
UNDER_QEMU = os.environ.get("MESS2RC_UNDER_QEMU") == "1"
REAL_LISTS = ["a2600", "a7800", "3do_m2", "adam_cart", "cecflop", "vgmplay"]


def native(path):
    """A path as the program takes it: Wine's drive Z: for the Windows build."""
    return "Z:" + path.replace("/", "\\") if RUNNER else path


def run_cli(*args):
    command = ([RUNNER] if RUNNER else []) + [CLI] + list(args)
    return subprocess.run(command, capture_output=True, timeout=300)


def write(path, text):
    with open(path, "w", encoding="utf-8", newline="") as f:
        f.write(text)


def read_bytes(path):
    with open(path, "rb") as f:
        return f.read()


def snapshot(folder):
    """Every file under folder, with what it holds."""
    return {os.path.join(root, name): read_bytes(os.path.join(root, name))
            for root, _, names in os.walk(folder) for name in names}


def software_list(name, body, description="Test list"):
    return (f'<?xml version="1.0"?>\n<!DOCTYPE softwarelist SYSTEM "softwarelist.dtd">\n'
            f'<softwarelist name="{name}" description="{description}">\n{body}</softwarelist>\n')


# Every rule of the rows in one list: parents, nameless and commented-out
# ROMs, disks, sizes, CRCs, references and characters beyond Windows-1252.
RULES = software_list("rules", """\
  <!-- <software name="gone"><description>Gone</description>
       <part name="cart" interface="c"><dataarea name="rom" size="4">
       <rom name="gone.bin" size="4" crc="11111111"/></dataarea></part></software> -->
  <software name="parent">
    <description>Parent &amp; Co. &#x20AC;5 &lt;tm&gt;</description>
    <part name="cart" interface="c">
      <dataarea name="rom" size="0x3000">
        <rom name="a.bin" size="0x1000" crc="ABCDEF01" offset="0"/>
        <rom size="0x1000" offset="0x1000" loadflag="continue"/>
        <!-- <rom name="old.bin" size="16" crc="22222222"/> -->
        <rom
            name="b.bin"
            size="4096" crc="00aaBB11" offset="0x2000" /> <!-- a comment after it -->
        <rom name="bad.bin" size="0x10" status="nodump"/>
        <rom name="nosize.bin" crc="12345678"/>
        <rom name="weird.bin" size="0xZZ" crc="87654321"/>
      </dataarea>
    </part>
    <part name="flop" interface="f">
      <diskarea name="cdrom"><disk name="disc" sha1="0123"/></diskarea>
    </part>
  </software>
  <software name="clone" cloneof="parent">
    <description>Clone 漢字 &#x81; Caf\u00e9 \u00ac
two lines&#13;&#10;end</description>
    <part name="cart" interface="c"><dataarea name="rom" size="8">
      <rom name="c\u00e9&#10;\u00ac.bin" size="8" crc="0F0F0F0F"/>
    </dataarea></part>
  </software>
  <software name="empty"><description>No ROMs</description></software>
""", description="Rules \u00e9 \u6f22 &#10;x")


class SoftwareListRows(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.TemporaryDirectory()
        self.tmp = self.dir.name

    def tearDown(self):
        self.dir.cleanup()

    def convert(self, path):
        """The data file written, or None when there is none (a list of
        disks only, which the run names)."""
        out = os.path.join(self.tmp, "out.dat")
        if os.path.exists(out):
            os.remove(out)
        result = run_cli("--softlist", native(path), "--output", native(out), "-q")
        self.assertEqual(result.returncode, 0, result.stderr.decode(errors="replace"))
        if not os.path.exists(out):
            self.assertIn(b"holds only disks, which a RomCenter 2 "
                          b"data file cannot list", result.stderr)
            return None
        with open(out, "rb") as f:
            return f.read()

    def test_rules_match_an_independent_reading(self):
        path = os.path.join(self.tmp, "rules.xml")
        write(path, RULES)
        written = self.convert(path)
        self.assertEqual(written, softlist_reference.data_file(path))
        # What the reading above is expected to give, for the rules that
        # matter most to RomCenter.
        s = "\xac"
        cases = [
            ("hex size, lower-case crc, parent's own name",
             f"{s}parent{s}Parent & Co. \x805 <tm>{s}parent{s}Parent & Co. \x805 <tm>{s}a.bin{s}"
             f"abcdef01{s}4096{s}{s}{s}\r\n"),
            ("no crc", f"{s}bad.bin{s}{s}16{s}{s}{s}\r\n"),
            ("no size", f"{s}nosize.bin{s}12345678{s}{s}{s}{s}\r\n"),
            ("clone: its parent first; ? for what Windows-1252 lacks, CR, LF and 0xAC",
             f"{s}parent{s}Clone ?? \x81 Caf\xe9 ??two lines??end{s}clone{s}"),
            ("a ROM name with LF and 0xAC", f"{s}c\xe9??.bin{s}0f0f0f0f{s}8{s}"),
            ("header", "version=Rules \xe9 ? ?x\r\n"),
        ]
        text = written.decode("latin-1")
        for what, expected in cases:
            with self.subTest(what):
                self.assertIn(expected, text)
        for absent in ("gone", "old.bin", "disc", "empty"):
            self.assertNotIn(absent, text)
        self.assertEqual(text.count("\r\n"), 10 + 6)

    def test_nothing_outside_the_list_is_read(self):
        # Entities that name a file, in the document type and in a DTD that
        # it names: neither file's text may reach the data file or a message.
        secret = native(os.path.join(self.tmp, "secret.txt"))
        dtd = native(os.path.join(self.tmp, "entities.dtd"))
        write(os.path.join(self.tmp, "secret.txt"), "SECRET")
        write(os.path.join(self.tmp, "entities.dtd"),
              f'<!ENTITY inside SYSTEM "{secret}">\n<!ENTITY word "WORD">\n')
        body = ('<software name="s"><description>&outside;&inside;&word;</description>'
                '<part name="p" interface="i"><dataarea name="rom" size="1"><rom name="r" '
                'size="1" crc="01234567"/></dataarea></part></software>\n')
        path = os.path.join(self.tmp, "entities.xml")
        write(path, software_list("entities", body).replace(
            'SYSTEM "softwarelist.dtd">',
            f'SYSTEM "{dtd}" [<!ENTITY outside SYSTEM "{secret}">]>', 1))
        out = os.path.join(self.tmp, "out.dat")
        result = run_cli("--softlist", native(path), "--output", native(out), "-q")
        told = result.stdout + result.stderr
        if os.path.exists(out):
            with open(out, "rb") as f:
                told += f.read()
        for text in (b"SECRET", b"WORD"):
            self.assertNotIn(text, told)

    @unittest.skipIf(RUNNER, "the real lists are read natively")
    def test_real_lists_match_an_independent_reading(self):
        for name in REAL_LISTS:
            with self.subTest(name):
                path = os.path.join(HASH, name + ".xml")
                self.assertEqual(self.convert(path), softlist_reference.data_file(path))


    def test_compressed_lists_match_the_plain_one(self):
        path = os.path.join(self.tmp, "rules.xml")
        write(path, RULES)
        plain = self.convert(path)
        with open(path, "rb") as f:
            text = f.read()
        forms = {"rules.xml.gz": gzip.compress(text), "rules.xml.xz": lzma.compress(text)}
        for name, data in forms.items():
            with self.subTest(name):
                compressed = os.path.join(self.tmp, name)
                with open(compressed, "wb") as f:
                    f.write(data)
                self.assertEqual(self.convert(compressed), plain)
        # A cut-short one fails, naming the list and the library's reason.
        cut = os.path.join(self.tmp, "cut.xml.gz")
        with open(cut, "wb") as f:
            f.write(forms["rules.xml.gz"][:-30])
        result = run_cli("--softlist", native(cut), "--output", native(cut + ".dat"), "-q")
        self.assertEqual(result.returncode, 1)
        self.assertIn("is damaged or cut short (", result.stderr.decode(errors="replace"))
        self.assertFalse(os.path.exists(cut + ".dat"))


class SoftwareListFolder(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.TemporaryDirectory()
        self.tmp = self.dir.name
        self.lists = os.path.join(self.tmp, "hash")
        self.datas = os.path.join(self.tmp, "RomCenter", "datas")
        os.makedirs(self.lists)
        os.makedirs(self.datas)

    def tearDown(self):
        self.dir.cleanup()

    def add_list(self, file_name, list_name, body=""):
        write(os.path.join(self.lists, file_name), software_list(list_name, body))

    def test_each_list_fails_alone_and_is_named(self):
        one_rom = ('<software name="s"><description>S</description><part name="p" '
                   'interface="i"><dataarea name="rom" size="1"><rom name="r" size="1" '
                   'crc="01234567"/></dataarea></part></software>\n')
        self.add_list("good.xml", "good", one_rom)
        self.add_list("Also.XML", "also", one_rom)
        # Cut short, after its data file's name is known: the old one stays.
        write(os.path.join(self.lists, "cut.xml"), software_list("cut", one_rom)[:-30])
        write(os.path.join(self.datas, "Mess softlist cut.dat"), "earlier data file")
        write(os.path.join(self.lists, "badchar.xml"),
              software_list("badchar", one_rom).replace("<rom ", "<rom \x01", 1))
        # Lists are read a few at once; of two of one name the first in the
        # folder's order is written, even when the second reaches its name
        # first (the first's name comes after a long comment).
        write(os.path.join(self.lists, "dup1.xml"),
              software_list("dup", one_rom).replace(
                  "<!DOCTYPE", "<!-- " + "x" * (3 << 20) + " -->\n<!DOCTYPE", 1))
        self.add_list("dup2.xml", "DUP", one_rom)
        bad_names = {"colon.xml": "a:b", "slash.xml": "a/b", "backslash.xml": "a\\b",
                     "star.xml": "a*", "noname.xml": "", "control.xml": "a&#9;b",
                     "long.xml": "x" * 220, "bidi.xml": "a2600\u202etxt"}
        for file_name, list_name in bad_names.items():
            self.add_list(file_name, list_name, one_rom)
        write(os.path.join(self.lists, "mame.xml"), '<?xml version="1.0"?>\n<mame/>\n')
        write(os.path.join(self.lists, "notes.txt"), "not a list")

        result = run_cli("--softlist", native(self.lists), "--romcenter",
                         native(os.path.dirname(self.datas)))
        err = result.stderr.decode("utf-8", errors="replace")
        self.assertEqual(result.returncode, 1, err)
        self.assertEqual(
            result.stdout.decode().replace("\r\n", "\n"),  # Windows' text mode
            f"3 data files written to {native(self.datas)}, 3 rows; 1 file skipped (not "
            f"software lists); {3 + len(bad_names)} lists failed\n")
        failures = [line for line in err.splitlines() if "data file was not changed" in line]
        self.assertEqual(len(failures), 3 + len(bad_names), err)

        def failure(file_name):
            lines = [line for line in failures if re.search(r"[/\\]" + file_name + ":", line)]
            self.assertEqual(len(lines), 1, f"{file_name} in:\n{err}")
            return lines[0]

        self.assertRegex(failure("cut.xml"),
                         r"not well-formed XML: the document ends inside the element "
                         r"software: it is cut short \(line \d+\)")
        self.assertRegex(failure("badchar.xml"), r"not well-formed XML: .* \(line 4\)")
        self.assertIn("dup1.xml", failure("dup2.xml"))
        for file_name in bad_names:
            self.assertIn("list name", failure(file_name))
        # Told with the control escaped, which would turn the line around.
        self.assertIn('"a2600\\u202etxt" holds a bidirectional control', failure("bidi.xml"))
        self.assertIn("skipped 1 file that are not software lists: mame.xml", err)

        written = sorted(os.listdir(self.datas))
        self.assertEqual(written, ["Mess softlist also.dat", "Mess softlist cut.dat",
                                   "Mess softlist dup.dat", "Mess softlist good.dat"])
        with open(os.path.join(self.datas, "Mess softlist cut.dat")) as f:
            self.assertEqual(f.read(), "earlier data file")
        self.assertEqual(
            open(os.path.join(self.datas, "Mess softlist dup.dat"), "rb").read(),
            softlist_reference.data_file(os.path.join(self.lists, "dup1.xml")))

    def test_changes_since_the_earlier_data_files_per_list(self):
        def software(name, description, crc):
            return (f'<software name="{name}"><description>{description}</description><part '
                    f'name="p" interface="i"><dataarea name="rom" size="1"><rom name="r" size="1" '
                    f'crc="{crc}"/></dataarea></part></software>\n')
        self.add_list("a.xml", "alpha", software("one", "One", "00000001"))
        self.add_list("b.xml", "beta", software("two", "Two", "00000002"))
        romcenter = native(os.path.dirname(self.datas))
        first = run_cli("--softlist", native(self.lists), "--romcenter", romcenter, "-q")
        self.assertEqual(first.returncode, 0, first.stderr)
        self.assertEqual(first.stdout.decode().replace("\r", ""),
                         f"2 data files written to {native(self.datas)}, 2 rows; 0 files skipped "
                         "(not software lists)\n")
        self.add_list("a.xml", "alpha", software("one", "One (rev 2)", "00000001") +
                      software("three", "Three", "00000003"))
        changes = os.path.join(self.tmp, "changes.txt")
        second = run_cli("--softlist", native(self.lists), "--romcenter", romcenter, "-q",
                         "--changes", native(changes))
        self.assertEqual(second.returncode, 0, second.stderr)
        self.assertEqual(second.stdout.decode().replace("\r", ""),
                         f"2 data files written to {native(self.datas)}, 3 rows; 0 files skipped "
                         "(not software lists)\n"
                         "alpha: 1 system added, 0 removed, 1 changed since the earlier data file\n"
                         "alpha: 1 ROM added, 0 removed\n")
        # Its lines end as the system's text does: CR LF on Windows.
        end = b"\r\n" if RUNNER else b"\n"
        self.assertEqual(read_bytes(changes),
                         b"~ alpha/one\tOne (rev 2)" + end + b"+ alpha/three\tThree" + end)
        third = run_cli("--softlist", native(self.lists), "--romcenter", romcenter, "-q")
        self.assertTrue(third.stdout.decode().replace("\r", "").endswith(
            "no change since the earlier data files\n"))
        # A list whose earlier file cannot be compared (ours, cut short) is a
        # warning on standard error; the others' changes make the list.
        beta = os.path.join(self.datas, "Mess softlist beta.dat")
        with open(beta, "rb") as f:
            cut = f.read()[:-5]
        with open(beta, "wb") as f:
            f.write(cut)
        os.remove(changes)
        fourth = run_cli("--softlist", native(self.lists), "--romcenter", romcenter, "-q",
                         "--changes", native(changes))
        self.assertEqual(fourth.returncode, 0, fourth.stderr)
        self.assertRegex(fourth.stderr.decode().replace("\r", ""),
                         r"^mess2rc-cli: warning: beta: could not compare with the earlier data "
                         r"file: .*\n$")
        self.assertNotIn("could not compare", fourth.stdout.decode())
        self.assertEqual(read_bytes(changes), b"")

    def test_a_zip_of_lists_reads_as_their_folder(self):
        one_rom = ('<software name="s"><description>S</description><part name="p" '
                   'interface="i"><dataarea name="rom" size="1"><rom name="r" size="1" '
                   'crc="01234567"/></dataarea></part></software>\n')
        self.add_list("a.xml", "alpha", one_rom)
        self.add_list("b.XML", "beta", one_rom + one_rom)
        self.add_list("c.xml", "gamma")
        write(os.path.join(self.lists, "readme.txt"), "not a list")
        romcenter = os.path.dirname(self.datas)
        result = run_cli("--softlist", native(self.lists), "--romcenter", native(romcenter), "-q")
        self.assertEqual(result.returncode, 0, result.stderr)
        from_folder = {n: read_bytes(os.path.join(self.datas, n)) for n in os.listdir(self.datas)}
        for n in from_folder:
            os.remove(os.path.join(self.datas, n))
        archive = os.path.join(self.tmp, "hash.zip")
        with zipfile.ZipFile(archive, "w", zipfile.ZIP_DEFLATED) as z:
            for n in sorted(os.listdir(self.lists)):
                z.write(os.path.join(self.lists, n), "hash/" + n)
        result = run_cli("--softlist", native(archive), "--romcenter", native(romcenter), "-q")
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(result.stdout.decode().replace("\r", ""),
                         f"3 data files written to {native(self.datas)}, 3 rows; 0 files skipped "
                         "(not software lists)\n")
        self.assertEqual({n: read_bytes(os.path.join(self.datas, n)) for n in os.listdir(self.datas)},
                         from_folder)
        # One file's data only: an archive of several is refused.
        result = run_cli("--softlist", native(archive), "--output",
                         native(os.path.join(self.tmp, "o.dat")))
        self.assertEqual(result.returncode, 1)
        self.assertIn("give one software list, not the archive", result.stderr.decode())

    def test_every_entry_is_converted_or_named(self):
        one_rom = ('<software name="s"><description>S</description><part name="p" '
                   'interface="i"><dataarea name="rom" size="1"><rom name="r" size="1" '
                   'crc="01234567"/></dataarea></part></software>\n')
        # Device names to Windows, plain names to Linux: lists all the same.
        devices = ["aux", "con", "nul", "prn", "com1", "lpt1", "CON.1"]
        for name in devices:
            self.add_list(name + ".xml", "list-" + name.lower(), one_rom)
        os.makedirs(os.path.join(self.lists, "folder.xml"))
        skipped = {"folder.xml": "a folder"}
        failed = {}
        if not RUNNER:  # what Wine shows of these is its own
            os.mkfifo(os.path.join(self.lists, "fifo.xml"))
            os.symlink("/dev/zero", os.path.join(self.lists, "zero.xml"))
            os.symlink("nowhere", os.path.join(self.lists, "dangling.xml"))
            os.symlink("loop.xml", os.path.join(self.lists, "loop.xml"))
            skipped.update({"fifo.xml": "a FIFO", "zero.xml": "a device"})
            failed.update({"dangling.xml": "a symbolic link to a file that does not exist",
                           "loop.xml": "a symbolic link that leads in a loop"})
        result = run_cli("--softlist", native(self.lists), "--romcenter",
                         native(os.path.dirname(self.datas)))
        err = result.stderr.decode("utf-8", errors="replace")
        self.assertEqual(result.returncode, 1 if failed else 0, err)
        self.assertRegex(
            result.stdout.decode().replace("\r\n", "\n"),
            f"^{len(devices)} data files written to .*, {len(devices)} rows; {len(skipped)} "
            f"file{'s' if len(skipped) > 1 else ''} skipped \\(not software lists\\)"
            + (f"; {len(failed)} lists failed" if failed else "") + "\n$")
        for name, what in skipped.items():
            self.assertIn(f"{name} ({what})", err)
        for name, why in failed.items():
            self.assertRegex(err, re.escape(name) + ": .*" + re.escape(why))
        self.assertEqual(sorted(os.listdir(self.datas)),
                         sorted(f"Mess softlist list-{name.lower()}.dat" for name in devices))

    def test_names_are_one_as_windows_compares_them(self):
        # Each pair in a folder of its own: the first list is written; the
        # second, of the same name to Windows, fails naming the first.
        cases = [("\u00e9", "\u00c9", True), ("\u0436", "\u0416", True),
                 ("\u01c6", "\u01c4", True), ("\u0131", "I", False),
                 ("\u00df", "SS", False)]
        for first, second, same in cases:
            with self.subTest(f"{first} {second}"):
                for folder in (self.lists, self.datas):
                    for name in os.listdir(folder):
                        os.remove(os.path.join(folder, name))
                self.add_list("1.xml", first, "")
                self.add_list("2.xml", second, "")
                result = run_cli("--softlist", native(self.lists), "--romcenter",
                                 native(os.path.dirname(self.datas)), "-q")
                err = result.stderr.decode("utf-8", errors="replace")
                self.assertEqual(result.returncode, 1 if same else 0, err)
                if same:
                    self.assertRegex(err, r"2\.xml: the list name .* is also that of .*1\.xml")
                self.assertEqual(len(os.listdir(self.datas)), 1 if same else 2)

    @unittest.skipIf(RUNNER, "the real lists are read natively")
    def test_every_real_list_converts(self):
        result = run_cli("--softlist", HASH, "--romcenter", os.path.dirname(self.datas), "-q")
        self.assertEqual(result.returncode, 0, result.stderr.decode(errors="replace"))
        lists = sorted(f for f in os.listdir(HASH) if f.endswith(".xml"))
        # The lists of disks only get none, and are named.
        disks_only = [f for f in lists if softlist_reference.data_file(os.path.join(HASH, f)) is None]
        self.assertEqual(len(os.listdir(self.datas)), len(lists) - len(disks_only))
        written = len(lists) - len(disks_only)
        self.assertRegex(result.stdout.decode(),
                         rf"^{written} data files written to {re.escape(self.datas)}, \d+ rows; "
                         r"0 files skipped \(not software lists\)\n$")
        if disks_only:
            self.assertIn(f"mess2rc-cli: {len(disks_only)} lists hold only disks, which a "
                          f"RomCenter 2 data file cannot list; they have no data file: "
                          f"{', '.join(disks_only)}\n", result.stderr.decode())


def run_on_terminal(args, columns, interrupt_after=None):
    """Runs the program with standard error on a terminal `columns` wide;
    returns its status, what the terminal showed, and standard output."""
    import fcntl
    import pty
    import select
    import signal
    import struct
    import termios
    import time
    master, slave = pty.openpty()
    fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", 24, columns, 0, 0))
    with tempfile.TemporaryFile() as out:
        process = subprocess.Popen([CLI] + args, stdin=subprocess.DEVNULL, stdout=out,
                                   stderr=slave)
        os.close(slave)
        shown = b""
        start = time.monotonic()
        while True:
            if interrupt_after is not None and time.monotonic() - start > interrupt_after:
                process.send_signal(signal.SIGINT)
                interrupt_after = None
            ready, _, _ = select.select([master], [], [], 0.02)
            try:
                data = os.read(master, 65536) if ready else None
            except OSError:  # the program has ended and closed the terminal
                break
            if data == b"":
                break
            if data:
                shown += data
        process.wait(timeout=60)
        os.close(master)
        out.seek(0)
        return process.returncode, shown.decode("utf-8"), out.read().decode("utf-8")


@unittest.skipIf(RUNNER, "a terminal of Linux's own")
class SoftwareListTerminal(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.TemporaryDirectory()
        self.lists = os.path.join(self.dir.name, "hash")
        self.datas = os.path.join(self.dir.name, "rc", "datas")
        os.makedirs(self.lists)
        os.makedirs(self.datas)

    def tearDown(self):
        self.dir.cleanup()

    def drawings(self, shown):
        return [part for line in shown.split("\n") for part in line.split("\r") if part.strip()]

    def test_names_with_control_bytes_reach_the_terminal_escaped(self):
        # ESC ] 2 ; ... BEL would set the terminal's title.
        one_rom = ('<software name="s"><description>S</description><part name="p" '
                   'interface="i"><dataarea name="rom" size="1"><rom name="r" size="1" '
                   'crc="01234567"/></dataarea></part></software>\n')
        write(os.path.join(self.lists, "\x1b]2;a\x07.xml"), software_list("a", one_rom))
        write(os.path.join(self.lists, "\x1b]2;b\x07.xml"), "<mame/>\n")
        write(os.path.join(self.lists, "\x1b]2;c\x07.xml"), software_list("c", one_rom)[:-30])
        # Enough lists that the thread that draws the bar surely reads some,
        # however the threads are scheduled.
        for n in range(100):
            write(os.path.join(self.lists, f"{n}.xml"), software_list(f"n{n}", one_rom))
        status, shown, out = run_on_terminal(
            ["--softlist", self.lists, "--romcenter", os.path.dirname(self.datas)], 60)
        self.assertEqual(status, 1, shown)
        self.assertNotIn("\x1b", shown)
        self.assertNotIn("\x07", shown)
        lines = self.drawings(shown)
        # Lists are read a few at once: the bar names those its thread reads.
        bars = [line for line in lines if line.startswith("[")]
        self.assertTrue(bars, shown)
        for bar in bars:
            self.assertRegex(bar, r"^\[[#.]{19}\] +\d+%  (\\x1b\]2;[abc]\\x07|\d+)\.xml *$")
        self.assertIn("mess2rc-cli: skipped 1 file that are not software lists: "
                      "\\x1b]2;b\\x07.xml", lines)
        self.assertTrue(any(line.startswith("mess2rc-cli: " + self.lists + "/\\x1b]2;c\\x07.xml: "
                                            "not well-formed XML")
                            for line in lines), shown)
        self.assertEqual(out, f"101 data files written to {self.datas}, 101 rows; 1 file skipped "
                              "(not software lists); 1 list failed\n")

    @unittest.skipUnless(os.path.isdir(HASH), "no real software lists")
    @unittest.skipIf(UNDER_QEMU, "qemu-i386 fails the join that follows an interrupt")
    def test_one_bar_over_the_folder_and_an_interrupt_counts_what_was_written(self):
        status, shown, out = run_on_terminal(
            ["--softlist", HASH, "--romcenter", os.path.dirname(self.datas)], 72,
            interrupt_after=0.5)
        if status == 0:
            self.skipTest("every list was converted before the interrupt")
        self.assertEqual(status, 130, shown)
        lines = self.drawings(shown)
        bars = [line for line in lines if line.startswith("[")]
        self.assertTrue(bars, shown)
        for bar in bars:
            # One figure, the share of the whole folder, and the list read.
            self.assertRegex(bar, r"^\[[#.]{23}\] +\d+%  [\w.-]+\.xml *$")
            self.assertLessEqual(len(bar), 71)
        said = [re.fullmatch(r"mess2rc-cli: interrupted: (\d+) data files? w(?:ere|as) written "
                             "to " + re.escape(self.datas) + "; the lists being read and those "
                             r"not yet read kept their earlier data files", line) for line in lines]
        match = [m for m in said if m]
        self.assertEqual(len(match), 1, shown)
        match = match[0]
        self.assertEqual(int(match.group(1)), len(os.listdir(self.datas)))
        self.assertEqual(out, "")


class SoftwareListValueBound(unittest.TestCase):
    """What one value, tag or comment may hold is bounded, as a listing's line
    is: past it the list is refused, naming the line, without being held."""

    def test_values_past_the_bound_are_refused(self):
        big = 5 << 20
        cases = [
            ("an attribute", f'<software name="s" x="{"a" * big}">', 3),
            ("a description", f'<software name="s"><description>{"d" * big}</description>', 3),
            ("a comment", f'<!-- {"c" * big} --><software name="s">', 3),
            ("an attribute within the bound", f'<software name="s" x="{"a" * (3 << 20)}">', 0),
        ]
        with tempfile.TemporaryDirectory() as tmp:
            path = os.path.join(tmp, "big.xml")
            out = os.path.join(tmp, "out.dat")
            for what, software, line in cases:
                with self.subTest(what):
                    if os.path.exists(out):
                        os.remove(out)
                    write(path, software_list("big", "\n\n" + software + "<part name=\"p\" "
                                              'interface="i"><dataarea name="rom" size="1"><rom '
                                              'name="r" size="1" crc="01234567"/></dataarea>'
                                              "</part></software>\n"))
                    result = run_cli("--softlist", native(path), "--output", native(out), "-q")
                    err = result.stderr.decode(errors="replace")
                    if line == 0:
                        self.assertEqual(result.returncode, 0, err)
                        continue
                    self.assertEqual(result.returncode, 1, err)
                    self.assertIn(f"big.xml: line {line + 3} holds a value, a tag or a comment "
                                  "longer than 4 MiB", err)
                    self.assertFalse(os.path.exists(out))


class SoftwareListNeverItsOwnDataFile(unittest.TestCase):
    """A list is never replaced by a data file, whatever names lead to it."""

    def test_refused_before_anything_is_written(self):
        with tempfile.TemporaryDirectory() as tmp:
            lists = os.path.join(tmp, "hash")
            datas = os.path.join(tmp, "RomCenter", "datas")
            os.makedirs(lists)
            os.makedirs(datas)
            one = os.path.join(lists, "one.xml")
            two = os.path.join(lists, "two.xml")
            write(one, software_list("one", ""))
            write(two, software_list("two", ""))
            os.symlink(one, os.path.join(tmp, "link.dat"))
            os.link(one, os.path.join(tmp, "hard.dat"))
            # The data file of list one, for a run over the folder, leads to
            # list two.
            os.symlink(two, os.path.join(datas, "Mess softlist one.dat"))
            # A list kept as its own data file.
            own = os.path.join(datas, "Mess softlist own.dat")
            write(own, software_list("own", ""))
            romcenter = native(os.path.dirname(datas))
            cases = [
                ("--output, the same name", [native(one), "--output", native(one)], one),
                ("--output, a link", [native(one), "--output", native(os.path.join(
                    tmp, "link.dat"))], one),
                ("--output, a hard link", [native(one), "--output", native(os.path.join(
                    tmp, "hard.dat"))], one),
                ("--romcenter, the list in datas", [native(own), "--romcenter", romcenter], own),
                ("--romcenter, a folder run", [native(lists), "--romcenter", romcenter], two),
            ]
            before = snapshot(tmp)
            for what, args, kept in cases:
                with self.subTest(what):
                    result = run_cli("--softlist", *args)
                    err = result.stderr.decode(errors="replace")
                    self.assertEqual(result.returncode, 1, err)
                    self.assertIn("are the same file", err)
                    self.assertIn(os.path.basename(kept), err)
                    after = snapshot(tmp)
                    after.pop(os.path.join(datas, "Mess softlist two.dat"), None)  # written
                    self.assertEqual(after, before)


class SoftwareListCommandLine(unittest.TestCase):
    def test_refused_combinations(self):
        with tempfile.TemporaryDirectory() as tmp:
            listing = os.path.join(tmp, "list.xml")
            write(listing, software_list("one", ""))
            out = native(os.path.join(tmp, "out.dat"))
            cases = [
                ("with --listing", ["--listing", native(listing)], 2),
                ("with --emulator", ["--emulator", native(listing)], 2),
                ("a folder into one file", [], 2, native(tmp)),
                ("not a software list", [], 1, native(os.path.join(tmp, "none.xml"))),
            ]
            write(os.path.join(tmp, "none.xml"), "<mame/>")
            for what, extra, status, *path in cases:
                with self.subTest(what):
                    result = run_cli("--softlist", path[0] if path else native(listing),
                                     "--output", out, *extra)
                    self.assertEqual(result.returncode, status, result.stderr)
                    self.assertFalse(os.path.exists(os.path.join(tmp, "out.dat")))


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
