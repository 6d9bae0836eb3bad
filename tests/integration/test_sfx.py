#!/usr/bin/env python3
"""Whole-program tests: archives made by real ZIP tools, turned into self-extractors by the
real sfxbuild, extracted by the real sfxstub (headless, unattended), and compared with what
unzip extracts from the same archive: names, bytes and modification times of the files.

    SFX_BINARY_DIR=build python3 tests/integration/test_sfx.py [-v] [Class[.test]]
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time
import unittest
import zipfile

os.environ.pop("DISPLAY", None)  # these runs mean no window system: a desktop's DISPLAY changes nothing

BIN = os.environ.get("SFX_BINARY_DIR", os.path.join(os.path.dirname(__file__), "..", "..", "build"))
SFXSTUB = os.path.join(BIN, "sfxstub")
SFXBUILD = os.path.join(BIN, "sfxbuild")

# A fixed zone without daylight saving, so that DOS times (local) and the extra fields'
# times (UTC) must agree through a real offset.
os.environ["TZ"] = "EST5"
time.tzset()

# Modification times on even seconds: DOS time stamps hold two-second steps.
STAMP = int(time.mktime((2023, 11, 14, 9, 26, 40, 0, 0, -1)))

HEADER_CORRUPT = ("Parvel Self-Extractor header corrupt.  Possible cause:  "
                  "bad disk or file transfer error")
DAMAGED = ("Zip file is damaged, truncated, or has been changed since it was created.   "
           "If you downloaded this file, try downloading again.")
INVALID_HEADER = "Invalid ZIP header.  Possible cause: file transfer error."

MSGBOX = re.compile(r'^\[w16\] msgbox caption="(.*)" text="(.*)" buttons=(\S+) icon=(\S+) -> (\S+)$')


def unquote(s):
    """The text of a quoted value of the headless log."""
    out, i = [], 0
    while i < len(s):
        c = s[i]
        if c == "\\" and i + 1 < len(s):
            n = s[i + 1]
            if n == "x":
                out.append(chr(int(s[i + 2:i + 4], 16)))
                i += 4
                continue
            out.append({"n": "\n", "r": "\r"}.get(n, n))
            i += 2
            continue
        out.append(c)
        i += 1
    return "".join(out)


def boxes(stderr):
    """The message boxes of a run's log, as (text, buttons, icon)."""
    found = []
    for line in stderr.splitlines():
        m = MSGBOX.match(line)
        if m:
            found.append((unquote(m.group(2)), m.group(3), m.group(4)))
    return found


def make_tree(root):
    """Files of the kinds archives carry: nested folders, an empty file, text, binary data,
    a compressible file of some size and names with blanks."""
    files = {
        "readme.txt": b"Read me first.\r\nSecond line.\r\n",
        "empty.dat": b"",
        "docs/manual.txt": b"".join(b"Line %05d of the manual, with some text.\n" % i for i in range(4000)),
        "docs/deep/er/note.md": b"# Note\n\nDeep inside.\n",
        "bin/random.bin": bytes((i * 7919 + (i >> 5) * 31) & 0xFF for i in range(70000)),
        "bin/exact2048.bin": bytes(range(256)) * 8,
        "with blank/file name.txt": b"a name with a blank",
    }
    for name, data in files.items():
        path = os.path.join(root, name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(data)
    for dirpath, dirnames, filenames in os.walk(root):
        for n in filenames + dirnames:
            os.utime(os.path.join(dirpath, n), (STAMP, STAMP))
    return files


def file_tree(root):
    """{relative path: (bytes, mtime)} of every file under root."""
    tree = {}
    for dirpath, _, filenames in os.walk(root):
        for n in filenames:
            p = os.path.join(dirpath, n)
            with open(p, "rb") as f:
                tree[os.path.relpath(p, root)] = (f.read(), int(os.stat(p).st_mtime))
    return tree


class NonSeekable:
    """A write-only stream without seek or tell: zipfile then writes data descriptors."""

    def __init__(self, f):
        self.f = f

    def write(self, b):
        return self.f.write(b)

    def flush(self):
        self.f.flush()


class TempFolderCase(unittest.TestCase):
    """A case with a fresh temporary folder of its own, removed after it."""
    PREFIX = "sfx-int-"

    def setUp(self):
        self.tmp = tempfile.mkdtemp(prefix=self.PREFIX)

    def tearDown(self):
        shutil.rmtree(self.tmp, ignore_errors=True)

    def path(self, *parts):
        return os.path.join(self.tmp, *parts)


class SfxCase(TempFolderCase):
    def setUp(self):
        for tool in (SFXSTUB, SFXBUILD):
            if not os.access(tool, os.X_OK):
                self.fail("not built: %s" % tool)
        super().setUp()
        self.src = os.path.join(self.tmp, "src")
        os.makedirs(self.src)

    def build(self, archive, *options, name="out.exe"):
        exe = self.path(name)
        r = subprocess.run([SFXBUILD, *options, "-o", exe, archive], capture_output=True, text=True,
                           timeout=120)
        self.assertEqual(r.returncode, 0, "sfxbuild failed: %s%s" % (r.stdout, r.stderr))
        return exe

    def extract(self, exe, folder, script=None, stdin_text=None):
        """Runs the self-extractor unattended into folder; (exit code, message boxes, log)."""
        env = dict(os.environ, W16_DRIVER="headless")
        env.pop("W16_SCRIPT", None)
        if script is not None:
            script_path = self.path("script.txt")
            with open(script_path, "w") as f:
                f.write(script)
            env["W16_SCRIPT"] = script_path
        kwargs = {"stdin": subprocess.DEVNULL} if stdin_text is None else {"input": stdin_text}
        r = subprocess.run([exe, "-auto", folder], capture_output=True, text=True, env=env,
                           timeout=300, cwd=self.tmp, errors="replace", **kwargs)
        return r.returncode, boxes(r.stderr), r.stderr

    def unzip(self, archive, folder, password=None):
        cmd = ["unzip", "-q", "-o"] + (["-P", password] if password else []) + [archive, "-d", folder]
        r = subprocess.run(cmd, capture_output=True, text=True, timeout=120)
        # 1 is a warning (e.g. an empty archive: "zipfile is empty").
        self.assertIn(r.returncode, (0, 1), r.stdout + r.stderr)

    def assertSameAsUnzip(self, archive, password=None, *build_options):
        exe = self.build(archive, *build_options)
        out, ref = self.path("out"), self.path("ref")
        os.makedirs(ref, exist_ok=True)
        code, shown, log = self.extract(exe, out, stdin_text=(password + "\n") if password else None,
                                        script=("settext 402 %s\nclick 1\n" % password) if password else None)
        self.assertEqual(code, 0, log)
        self.assertFalse([b for b in shown if b[2] == "stop"], log)
        self.unzip(archive, ref, password)
        got, want = file_tree(out) if os.path.isdir(out) else {}, file_tree(ref)
        self.assertEqual(sorted(got), sorted(want))
        for name in want:
            self.assertEqual(got[name][0], want[name][0], "bytes of " + name)
            self.assertEqual(got[name][1], want[name][1], "modification time of " + name)
        return got


class ToolArchives(SfxCase):
    """Archives made by Info-ZIP zip, Python's zipfile and 7-Zip."""

    def zip_tool(self, *options):
        make_tree(self.src)
        archive = self.path("in.zip")
        subprocess.run(["zip", "-q", "-r", *options, archive, "."], cwd=self.src, check=True)
        return archive

    def test_infozip_every_level(self):
        for level in ["-0"] + ["-%d" % i for i in range(1, 10)]:
            with self.subTest(level=level):
                got = self.assertSameAsUnzip(self.zip_tool(level))
                self.assertIn(os.path.join("docs", "deep", "er", "note.md"), got)
                self.assertEqual(got["empty.dat"][0], b"")
                shutil.rmtree(self.tmp)
                os.makedirs(self.src)

    def test_infozip_encrypted(self):
        self.assertSameAsUnzip(self.zip_tool("-P", "s3cret"), "s3cret", "--password-protected")

    def test_infozip_empty_archive(self):
        open(os.path.join(self.src, "a"), "w").close()
        archive = self.path("in.zip")
        subprocess.run(["zip", "-q", archive, "a"], cwd=self.src, check=True)
        subprocess.run(["zip", "-q", "-d", archive, "a"], cwd=self.src, check=True)
        self.assertEqual(os.path.getsize(archive), 22)
        exe = self.build(archive)
        code, shown, log = self.extract(exe, self.path("out"))
        self.assertEqual(code, 0, log)
        self.assertEqual(file_tree(self.path("out")) if os.path.isdir(self.path("out")) else {}, {})

    def test_python_zipfile(self):
        files = make_tree(self.src)
        for method in (zipfile.ZIP_STORED, zipfile.ZIP_DEFLATED):
            with self.subTest(method=method):
                archive = self.path("py%d.zip" % method)
                with zipfile.ZipFile(archive, "w", method) as z:
                    for name in sorted(files):
                        z.write(os.path.join(self.src, name), name)
                self.assertSameAsUnzip(archive)
                shutil.rmtree(self.path("out"), ignore_errors=True)
                shutil.rmtree(self.path("ref"), ignore_errors=True)

    def test_python_zipfile_streamed(self):
        """Written to a stream without seeking: every entry has a data descriptor, and its
        local header carries no CRC or sizes; the builder rewrites such entries."""
        files = make_tree(self.src)
        archive = self.path("streamed.zip")
        with open(archive, "wb") as raw:
            with zipfile.ZipFile(NonSeekable(raw), "w", zipfile.ZIP_DEFLATED) as z:
                for name in sorted(files):
                    info = zipfile.ZipInfo(name, time.localtime(STAMP)[:6])
                    info.compress_type = zipfile.ZIP_DEFLATED
                    with z.open(info, "w") as w:
                        w.write(files[name])
        with zipfile.ZipFile(archive) as z:
            self.assertTrue(all(i.flag_bits & 0x08 for i in z.infolist()))
        self.assertSameAsUnzip(archive)

    def test_7zip(self):
        make_tree(self.src)
        for level in ("-mx=0", "-mx=5", "-mx=9"):
            with self.subTest(level=level):
                archive = self.path("7z%s.zip" % level[-1])
                subprocess.run(["7z", "a", "-bd", "-y", "-tzip", level, archive, "."], cwd=self.src,
                               check=True, capture_output=True)
                self.assertSameAsUnzip(archive)
                shutil.rmtree(self.path("out"), ignore_errors=True)
                shutil.rmtree(self.path("ref"), ignore_errors=True)


class Damaged(SfxCase):
    """Damaged copies of a self-extractor give their messages and a non-zero exit."""

    def setUp(self):
        super().setUp()
        self.files = make_tree(self.src)
        self.archive = self.path("in.zip")
        subprocess.run(["zip", "-q", "-r", "-0", self.archive, "."], cwd=self.src, check=True)

    def damaged_copy(self, exe, change):
        with open(exe, "rb") as f:
            data = bytearray(f.read())
        change(data)
        copy = self.path("damaged.exe")
        with open(copy, "wb") as f:
            f.write(data)
        os.chmod(copy, 0o755)
        return copy

    def run_damaged(self, exe):
        code, shown, log = self.extract(exe, self.path("out"))
        self.assertNotEqual(code, 0, log)
        self.assertTrue(shown, log)
        return shown[-1][0], log

    def archive_start(self, exe):
        """The archive start from the header record (found by its magic) and the file's bytes."""
        with open(exe, "rb") as f:
            data = f.read()
        record = data.index(StubBinary.MAGIC)
        return int.from_bytes(data[record + 12:record + 16], "little"), data

    def test_changed_byte_in_the_stub(self):
        exe = self.build(self.archive)
        # A byte that the loader does not look at (the compiler's note in the executable), so
        # that the program runs and its own check finds the change.
        with open(exe, "rb") as f:
            data = f.read()
        notes = [data.find(n) for n in (b"GCC: (", b"clang version")]
        at = min(n for n in notes if n >= 0) + 1
        copy = self.damaged_copy(exe, lambda d: d.__setitem__(at, d[at] ^ 0x01))
        text, log = self.run_damaged(copy)
        self.assertEqual(text, HEADER_CORRUPT, log)
        self.assertFalse(os.path.exists(self.path("out")))

    def test_changed_byte_in_an_entry(self):
        exe = self.build(self.archive)
        start, data = self.archive_start(exe)
        name = b"docs/manual.txt"
        local = data.index(b"PK\x03\x04", start)
        while data[local + 30:local + 30 + len(name)] != name:
            local = data.index(b"PK\x03\x04", local + 4)
        extra = int.from_bytes(data[local + 28:local + 30], "little")
        at = local + 30 + len(name) + extra + 1000
        copy = self.damaged_copy(exe, lambda d: d.__setitem__(at, d[at] ^ 0x55))
        text, log = self.run_damaged(copy)
        self.assertRegex(text, r"^ZIP damaged: file .*manual\.txt: Bad CRC [0-9a-f]{8} \(should be "
                               r"[0-9a-f]{8}\)\.  Possible cause: file transfer error\.$")

    def test_changed_signature_in_the_archive(self):
        exe = self.build(self.archive)
        start, data = self.archive_start(exe)
        second = data.index(b"PK\x03\x04", start + 4)
        copy = self.damaged_copy(exe, lambda d: d.__setitem__(second + 2, 0x09))
        text, log = self.run_damaged(copy)
        self.assertEqual(text, INVALID_HEADER, log)

    def test_cut_off_archive(self):
        for options, expected in (((), DAMAGED), (("--no-end-check",), None)):
            with self.subTest(options=options):
                exe = self.build(self.archive, *options)
                copy = self.damaged_copy(exe, lambda d: d.__delitem__(slice(len(d) - 200, None)))
                text, log = self.run_damaged(copy)
                if expected:
                    self.assertEqual(text, expected, log)
                else:
                    self.assertRegex(text, r"^Error reading .*damaged\.exe\.  Possible cause: bad "
                                           r"disk or file transfer error\.$", re.I)
                shutil.rmtree(self.path("out"), ignore_errors=True)


class StubBinary(unittest.TestCase):
    """The header record's magic occurs once in the stub and once in what the builder makes."""

    MAGIC = bytes([0x51, 0x56, 0x44, 0x01, 0x73, 0x66, 0x78, 0x02])

    def test_magic_occurs_once(self):
        with open(SFXSTUB, "rb") as f:
            stub = f.read()
        self.assertEqual(stub.count(self.MAGIC), 1)
        at = stub.index(self.MAGIC)
        # The reserved defaults behind it: 0xFFFF at record offset 42, 5 at offset 44.
        self.assertEqual(stub[at + 42:at + 46], b"\xff\xff\x05\x00")

    def test_magic_occurs_once_in_a_built_self_extractor(self):
        tmp = tempfile.mkdtemp(prefix="sfx-int-")
        try:
            src = os.path.join(tmp, "a.txt")
            with open(src, "w") as f:
                f.write("a")
            archive = os.path.join(tmp, "a.zip")
            subprocess.run(["zip", "-q", "-j", archive, src], check=True)
            exe = os.path.join(tmp, "a.exe")
            subprocess.run([SFXBUILD, "-o", exe, archive], check=True, capture_output=True)
            with open(exe, "rb") as f:
                self.assertEqual(f.read().count(self.MAGIC), 1)
        finally:
            shutil.rmtree(tmp, ignore_errors=True)

    def test_loads_only_the_c_library(self):
        # The C++ runtime is linked in; any other shared library would be one more file to
        # find and map at every start (a stray call into the maths library once added one).
        out = subprocess.run(["readelf", "-d", SFXSTUB], check=True, capture_output=True, text=True).stdout
        needed = re.findall(r"\(NEEDED\)\s+Shared library: \[([^\]]+)\]", out)
        if any("san" in n for n in needed):
            self.skipTest("a sanitized build loads the sanitizers' runtimes")
        self.assertTrue(needed)
        for name in needed:
            self.assertRegex(name, r"^(libc\.so\.|ld-linux)", needed)


if __name__ == "__main__":
    unittest.main()
