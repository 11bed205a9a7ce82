#!/usr/bin/env python3
"""Runs the command line's cases (tests/cli/cases/*.test) against mess2rc-cli,
natively or, given a runner, as mess2rc-cli.exe under Wine.

  cases.py --cli CLI [--runner RUNNER] --standin STANDIN CASE.test...

A case is a text file of directives, one per line; a directive ending in <<
takes the lines after it, up to a line holding >> alone, as its block.
`#` starts a comment line. In paths, arguments, values and expected text,
{dir} is the case's scratch folder and {long} a path of three 100-character
folders (past Windows' 260); both are written as the program sees them, a
Windows path under Wine.

  platform posix|windows     the case runs on that platform only
  each NAME VALUES...        the case runs once with each value as {NAME};
                             with NAME,NAME2... each value is VALUE|VALUE2...
  mkdir PATH                 a folder (with its parents)
  file PATH <<               a file holding the block (UTF-8, LF)
  copy PATH SOURCE           a file copied from SOURCE (from the repository)
  script PATH <<             an executable shell script, a POSIX program: its
                             {dir} is the system's own path
  link PATH TARGET           a symbolic link
  fifo PATH                  a FIFO (named pipe)
  standin PATH               the platform's stand-in emulator, copied
  env NAME=VALUE             in the program's environment
  args ARGS...               its arguments, split as the shell splits them
  stdin PATH                 its standard input (else none)
  status N                   its exit status
  stdout <<, stderr <<       the whole text of each stream, CR LF read as LF
  stdout-has TEXT, stderr-has TEXT
                             a line of the stream holds TEXT
  rows PATH <<               the data file's rows after its header, each line
                             as written: UTF-8, ¬ for the separator byte
                             0xAC, \\xNN for any other byte
  holds PATH <<              the file holds the block, byte for byte (UTF-8)
  holds-text PATH <<         the same, its lines ending as a text file's do on
                             the platform: CR LF on Windows, LF elsewhere
  same PATH                  the file holds what the case gave it
  absent PATH                nothing is at PATH
  entries PATH NAMES...      the folder holds these names and no other

The program's paths are read back as the case writes them: a Windows path
under {dir} has its backslashes turned into slashes up to the first colon,
line end or quote, or the next path of a drive.
"""
import argparse
import os
import re
import shlex
import shutil
import stat
import subprocess
import sys
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
LONG = "/".join(c * 100 for c in "lmn")


class CaseError(Exception):
    pass


def variants(path):
    """The case's text once for each value of its `each` line."""
    with open(path, encoding="utf-8") as f:
        text = f.read()
    each = re.search(r"^each (\S+) (.*)$", text, re.M)
    if not each:
        return [("", text)]
    text = text[:each.start()] + text[each.end():]
    names = each.group(1).split(",")
    out = []
    for value in shlex.split(each.group(2)):
        parts = value.split("|")
        if len(parts) != len(names):
            raise CaseError(f"{path}: the value {value!r} of each has not {len(names)} parts")
        variant = text
        for name, part in zip(names, parts):
            variant = variant.replace("{" + name + "}", part)
        out.append((parts[0], variant))
    return out


def parse(path, text):
    """The case's directives: (line number, name, argument text, block)."""
    lines = text.split("\n")
    directives = []
    i = 0
    while i < len(lines):
        line = lines[i]
        i += 1
        if not line.strip() or line.startswith("#"):
            continue
        number = i
        name, _, rest = line.partition(" ")
        block = None
        if rest.endswith("<<") or name.endswith("<<"):
            rest = rest[:-2].rstrip() if rest.endswith("<<") else ""
            name = name.rstrip("<")
            block = []
            while i < len(lines) and lines[i] != ">>":
                block.append(lines[i])
                i += 1
            if i == len(lines):
                raise CaseError(f"{path}:{number}: no >> ends the block of {name}")
            i += 1
            block = "".join(line + "\n" for line in block)
        directives.append((number, name, rest, block))
    return directives


class Case:
    def __init__(self, path, text, cli, runner, standin):
        self.path = path
        self.text = text
        self.cli = cli
        self.runner = runner
        self.standin = standin
        self.windows = runner is not None
        self.dir = tempfile.mkdtemp(prefix="mess2rc-case-")
        self.given = {}
        self.failures = []

    def shown(self, path):
        """A path of the scratch folder as the program sees it."""
        if self.windows:
            return "Z:" + path.replace("/", "\\")
        return path

    def expand(self, text, shown=True):
        text = text.replace("{long}", LONG)
        return text.replace("{dir}", self.shown(self.dir) if shown else self.dir)

    def local(self, path):
        return os.path.join(self.dir, self.expand(path, shown=False))

    def read_back(self, text):
        """The program's text with the scratch folder as {dir}."""
        text = text.replace("\r\n", "\n")
        if self.windows:
            shown = self.shown(self.dir)
            path = re.escape(shown) + r"(?:(?!Z:)[^:\n\"'])*"
            text = re.sub(path, lambda m: "{dir}" + m.group(0)[len(shown):].replace("\\", "/"),
                          text)
        else:
            text = text.replace(self.dir, "{dir}")
        return text.replace(LONG, "{long}")

    def fail(self, number, message):
        self.failures.append(f"{self.path}:{number}: {message}")

    def run(self):
        directives = parse(self.path, self.text)
        for number, name, rest, _ in directives:
            if name == "platform" and rest != ("windows" if self.windows else "posix"):
                print(f"SKIP: {os.path.basename(self.path)} runs on {rest} only")
                return 77
        env = dict(os.environ)
        args = []
        stdin_path = None
        checks = []
        for number, name, rest, block in directives:
            if name == "platform":
                continue
            if name == "mkdir":
                os.makedirs(self.local(rest), exist_ok=True)
            elif name in ("file", "script"):
                target = self.local(rest)
                os.makedirs(os.path.dirname(target), exist_ok=True)
                # A script is a POSIX program: its paths are the system's own.
                data = self.expand(block, shown=name == "file").encode("utf-8")
                with open(target, "wb") as f:
                    f.write(data)
                self.given[target] = data
                if name == "script":
                    os.chmod(target, os.stat(target).st_mode | stat.S_IXUSR)
            elif name == "copy":
                where, source = shlex.split(rest)
                target = self.local(where)
                os.makedirs(os.path.dirname(target), exist_ok=True)
                shutil.copyfile(os.path.join(ROOT, source), target)
                with open(target, "rb") as f:
                    self.given[target] = f.read()
            elif name == "link":
                where, target = shlex.split(rest)
                os.makedirs(os.path.dirname(self.local(where)), exist_ok=True)
                os.symlink(self.expand(target, shown=False), self.local(where))
            elif name == "fifo":
                os.makedirs(os.path.dirname(self.local(rest)), exist_ok=True)
                os.mkfifo(self.local(rest))
            elif name == "standin":
                target = self.local(rest)
                os.makedirs(os.path.dirname(target), exist_ok=True)
                shutil.copy(self.standin, target)
            elif name == "env":
                key, _, value = rest.partition("=")
                env[key] = self.expand(value)
            elif name == "args":
                args = [self.expand(a) for a in shlex.split(rest)]
            elif name == "stdin":
                stdin_path = self.local(rest)
            else:
                checks.append((number, name, rest, block))
        command = ([self.runner] if self.runner else []) + [self.cli] + args
        with open(stdin_path or os.devnull, "rb") as stdin:
            done = subprocess.run(command, stdin=stdin, capture_output=True, env=env, timeout=240)
        streams = {"stdout": self.read_back(done.stdout.decode("utf-8", "replace")),
                   "stderr": self.read_back(done.stderr.decode("utf-8", "replace"))}
        status_checked = False
        for number, name, rest, block in checks:
            if name == "status":
                status_checked = True
                if done.returncode != int(rest):
                    self.fail(number, f"exit status {done.returncode}, not {rest}")
            elif name in streams:
                if streams[name] != block:
                    self.fail(number, f"{name} differs:\n--- expected\n{block}--- got\n{streams[name]}")
            elif name.endswith("-has") and name[:-4] in streams:
                if rest not in streams[name[:-4]]:
                    self.fail(number, f"no {name[:-4]} line holds {rest!r}:\n{streams[name[:-4]]}")
            elif name == "rows":
                self.check_rows(number, self.local(rest), block)
            elif name in ("holds", "holds-text"):
                target = self.local(rest)
                want = block.encode()
                if name == "holds-text" and self.windows:
                    want = want.replace(b"\n", b"\r\n")
                if not os.path.isfile(target) or open(target, "rb").read() != want:
                    self.fail(number, f"{rest} does not hold what is expected")
            elif name == "same":
                target = self.local(rest)
                if not os.path.isfile(target) or open(target, "rb").read() != self.given[target]:
                    self.fail(number, f"{rest} was changed")
            elif name == "absent":
                if os.path.lexists(self.local(rest)):
                    self.fail(number, f"{rest} was written")
            elif name == "entries":
                where, *names = shlex.split(rest)
                found = sorted(os.listdir(self.local(where)))
                if found != sorted(self.expand(n, shown=False) for n in names):
                    self.fail(number, f"{where} holds {found}")
            else:
                raise CaseError(f"{self.path}:{number}: no directive {name}")
        if not status_checked:
            raise CaseError(f"{self.path}: no status line")
        for failure in self.failures:
            print("FAIL: " + failure)
        if self.failures:
            print("the program's standard error:\n" + streams["stderr"])
            return 1
        print(f"ok: {os.path.basename(self.path)}")
        return 0

    def check_rows(self, number, path, block):
        if not os.path.isfile(path):
            self.fail(number, f"no data file at {path}")
            return
        with open(path, "rb") as f:
            data = f.read()
        at = data.find(b"[GAMES]\r\n")
        if at < 0:
            self.fail(number, f"{path} has no [GAMES] line")
            return
        expected = b"".join(encode_row(line) + b"\r\n" for line in block.splitlines())
        rows = data[at + len(b"[GAMES]\r\n"):]
        if rows != expected:
            self.fail(number, f"rows differ:\n--- expected\n{expected!r}\n--- got\n{rows!r}")


def encode_row(line):
    out = bytearray()
    i = 0
    while i < len(line):
        if line[i] == "¬":
            out.append(0xAC)
        elif line.startswith("\\x", i):
            out.append(int(line[i + 2:i + 4], 16))
            i += 3
        else:
            out += line[i].encode("utf-8")
        i += 1
    return bytes(out)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--cli", required=True)
    parser.add_argument("--runner")
    parser.add_argument("--standin", required=True)
    parser.add_argument("cases", nargs="+")
    options = parser.parse_args()
    outcomes = []
    for path in options.cases:
        for value, text in variants(path):
            if value:
                print(f"with {value}:")
            case = Case(path, text, options.cli, options.runner, options.standin)
            try:
                outcomes.append(case.run())
            except (CaseError, OSError, ValueError) as e:
                print(f"FAIL: {e}")
                outcomes.append(1)
            finally:
                shutil.rmtree(case.dir, ignore_errors=True)
    if 1 in outcomes:
        return 1
    return 77 if all(o == 77 for o in outcomes) else 0


if __name__ == "__main__":
    sys.exit(main())
