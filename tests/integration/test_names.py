#!/usr/bin/env python3
"""Names through the whole path: a tree of files is packed by each maker (the folder itself,
Python's zipfile, Info-ZIP zip, 7-Zip, and a writer of code page 437 names with Unicode Path
fields), made into a self-extractor by the real sfxbuild and unzipped by the real sfxstub
(headless, unattended). Each name either comes back as the same UTF-8 name with the same
bytes, or the builder refuses it in its one message; with --rename-bad-names every bad name
comes back under its announced replacement.

    SFX_BINARY_DIR=build python3 tests/integration/test_names.py [-v] [Class[.test]]
"""
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import unittest
import zipfile
import zlib

os.environ.pop("DISPLAY", None)  # these runs mean no window system: a desktop's DISPLAY changes nothing

BIN = os.environ.get("SFX_BINARY_DIR", os.path.join(os.path.dirname(__file__), "..", "..", "build"))
SFXSTUB = os.path.join(BIN, "sfxstub")
SFXBUILD = os.path.join(BIN, "sfxbuild")

# Names that come back unchanged: letters of code page 437 that the Windows set has too.
GOOD = {
    "café.txt": b"coffee\n",
    "Grüße/ö.txt": b"greetings\n",
    "ÿñ½ and blanks.txt": b"upper half\n",
    "deep/er/plain.bin": bytes(range(256)) * 9,
    "Ünïcödé/Æ ß.txt": b"",
}

# Names that do not, with what --rename-bad-names makes of them and why they are refused.
BAD = {
    "日本.txt": "__.txt",            # not in code page 437
    "Привет/файл.txt": "______/____.txt",  # nor is Cyrillic
    "Σ.txt": "_.txt",               # in code page 437, not in the Windows set
    "╔box╗.txt": "_box_.txt",       # likewise
    "a:b.txt": "a_b.txt",           # taken for a drive
    "x?.txt": "x_.txt",             # DOS forbids it
    "q\"<|>*.txt": "q_____.txt",
    "tab\tname": "tab_name",        # control character
    "trail.": "trail_",             # DOS drops trailing dots
    "blank ": "blank_",             # and blanks
}
# Two names the same when case is ignored: the later one is refused, or numbered.
CLASH = ("README", "Readme")

SHOWN = {"tab\tname": "tab\\tname", "q\"<|>*.txt": "q\\\"<|>*.txt"}


def content(name):
    return GOOD.get(name, ("content of %s\n" % name).encode())


def write_tree(root, names):
    for name in names:
        path = os.path.join(root, name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(content(name))


def file_tree(root):
    """{relative UTF-8 path: bytes} of every file under root."""
    tree = {}
    for dirpath, _, filenames in os.walk(root):
        for n in filenames:
            p = os.path.join(dirpath, n)
            with open(p, "rb") as f:
                tree[os.path.relpath(p, root)] = f.read()
    return tree


def folders_of(names):
    out = set()
    for n in names:
        parts = n.split("/")[:-1]
        for i in range(1, len(parts) + 1):
            out.add("/".join(parts[:i]))
    return sorted(out)


def write_cp437_zip(path, names):
    """Names stored in code page 437 ('?' where it has no character) without the UTF-8
    flag, each with an Info-ZIP Unicode Path field (0x7075) giving the real name."""
    local, central = b"", b""
    for name in folders_of(names) + list(names):
        is_dir = name not in names
        full = name + "/" if is_dir else name
        data = b"" if is_dir else content(name)
        stored = full.encode("cp437", "replace")
        up = full.encode("utf-8")
        extra = struct.pack("<HHBI", 0x7075, 5 + len(up), 1, zlib.crc32(stored)) + up
        crc = zlib.crc32(data)
        fields = struct.pack("<HHHHHIIIHH", 10, 0, 0, 0, 0x21, crc, len(data), len(data),
                             len(stored), len(extra))
        central += (b"PK\x01\x02" + struct.pack("<H", 0x0314) + fields +
                    struct.pack("<HHHII", 0, 0, 0, 0x10 if is_dir else 0x20, len(local)) +
                    stored + extra)
        local += b"PK\x03\x04" + fields + stored + extra + data
    count = len(folders_of(names)) + len(names)
    end = b"PK\x05\x06" + struct.pack("<HHHHIIH", 0, 0, count, count, len(central), len(local), 0)
    with open(path, "wb") as f:
        f.write(local + central + end)


class Names(unittest.TestCase):
    MAKERS = ("folder", "zipfile", "infozip", "7z", "unicode-path")

    def setUp(self):
        for tool in (SFXSTUB, SFXBUILD):
            if not os.access(tool, os.X_OK):
                self.fail("not built: %s" % tool)
        self.tmp = tempfile.mkdtemp(prefix="sfx-names-")

    def tearDown(self):
        shutil.rmtree(self.tmp, ignore_errors=True)

    def path(self, *parts):
        return os.path.join(self.tmp, *parts)

    def pack(self, maker, names):
        """The input for sfxbuild: the folder, or an archive of it made by `maker`."""
        src = self.path("src-" + maker)
        shutil.rmtree(src, ignore_errors=True)
        os.makedirs(src)
        write_tree(src, names)
        if maker == "folder":
            return src
        archive = self.path(maker + ".zip")
        if os.path.exists(archive):
            os.remove(archive)
        if maker == "zipfile":
            with zipfile.ZipFile(archive, "w", zipfile.ZIP_DEFLATED) as z:
                for n in folders_of(names):
                    z.write(os.path.join(src, n), n + "/")
                for n in names:
                    z.write(os.path.join(src, n), n)
        elif maker == "infozip":
            subprocess.run(["zip", "-q", "-r", archive, "."], cwd=src, check=True,
                           env=dict(os.environ, LC_ALL="C.UTF-8"))
        elif maker == "7z":
            subprocess.run(["7z", "a", "-tzip", "-bso0", "-bsp0", archive, "."], cwd=src,
                           check=True, env=dict(os.environ, LC_ALL="C.UTF-8"))
        else:
            write_cp437_zip(archive, list(names))
        return archive

    def build(self, source, *options):
        exe = self.path("out.exe")
        r = subprocess.run([SFXBUILD, *options, "-o", exe, source], capture_output=True,
                           timeout=120)
        return r.returncode, r.stderr.decode("utf-8"), exe

    def extract(self, exe):
        out = self.path("out")
        shutil.rmtree(out, ignore_errors=True)
        env = dict(os.environ, W16_DRIVER="headless")
        env.pop("W16_SCRIPT", None)
        r = subprocess.run([exe, "-auto", out], stdin=subprocess.DEVNULL, capture_output=True,
                           env=env, timeout=300, cwd=self.tmp)
        log = r.stderr.decode("utf-8", "replace")
        self.assertEqual(r.returncode, 0, log)
        self.assertNotIn("msgbox", log)
        return file_tree(out) if os.path.isdir(out) else {}

    def test_good_names_come_back_unchanged(self):
        for maker in self.MAKERS:
            with self.subTest(maker=maker):
                code, err, exe = self.build(self.pack(maker, GOOD))
                self.assertEqual(code, 0, err)
                self.assertEqual(err, "")
                self.assertEqual(self.extract(exe), GOOD)

    def test_bad_names_are_refused_in_one_message(self):
        names = list(GOOD) + list(BAD) + list(CLASH)
        for maker in self.MAKERS:
            with self.subTest(maker=maker):
                exe = self.path("out.exe")
                if os.path.exists(exe):
                    os.remove(exe)
                code, err, _ = self.build(self.pack(maker, names))
                self.assertEqual(code, 1, err)
                lines = err.splitlines()
                self.assertEqual(len(lines), 1, err)
                self.assertTrue(lines[0].startswith("sfxbuild: "), err)
                # Ten bad names and the later of the clash: ten named, one counted.
                self.assertIn("11 names would not come out of the self-extractor", err)
                self.assertIn(" and 1 more;", err)
                listed = re.findall(r'"((?:[^"\\]|\\.)*)" \(', err)
                self.assertEqual(len(listed), 10, err)
                known = [SHOWN.get(n, n) for n in list(BAD) + list(CLASH)]
                for n in listed:
                    self.assertTrue(any(k == n or k.startswith(n) for k in known), (n, err))
                for n in GOOD:
                    self.assertNotIn('"%s"' % n, err)
                self.assertFalse(os.path.exists(exe))
                self.assertEqual([f for f in os.listdir(self.tmp) if f.startswith("out.exe")], [])

    def test_renaming_writes_every_name_as_announced(self):
        names = list(GOOD) + list(BAD) + list(CLASH)
        for maker in self.MAKERS:
            with self.subTest(maker=maker):
                source = self.pack(maker, names)
                code, err, exe = self.build(source, "--rename-bad-names")
                self.assertEqual(code, 0, err)
                # The later of the clashing pair in the input's own order gets the number.
                if maker == "folder":
                    order = sorted(CLASH)
                else:
                    listed = [i.filename for i in zipfile.ZipFile(source).infolist()]
                    order = sorted(CLASH, key=listed.index)
                want = dict(GOOD)
                for n, renamed in BAD.items():
                    want[renamed] = content(n)
                want[order[0]] = content(order[0])
                want[order[1] + "_2"] = content(order[1])
                self.assertEqual(self.extract(exe), want)
                announced = [l for l in err.splitlines() if " renamed " in l]
                for n, renamed in BAD.items():
                    self.assertTrue(any(renamed in l and SHOWN.get(n, n).split("/")[-1] in l
                                        for l in announced), (n, err))
                self.assertTrue(any('"%s" to "%s_2"' % (order[1], order[1]) in l
                                    for l in announced), err)
                # The result stays an archive the standard tools read without a fault.
                t = subprocess.run(["unzip", "-t", exe], capture_output=True, text=True,
                                   errors="replace")
                self.assertEqual(t.returncode, 0, t.stdout + t.stderr)


class Output(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.mkdtemp(prefix="sfx-names-")

    def tearDown(self):
        shutil.rmtree(self.tmp, ignore_errors=True)

    def test_output_inside_the_input_is_not_packed(self):
        src = os.path.join(self.tmp, "dist")
        write_tree(src, ["café.txt"])
        exe = os.path.join(src, "setup.exe")
        for run in range(2):  # the second run finds the first one's output there
            r = subprocess.run([SFXBUILD, "-o", exe, src], capture_output=True, text=True)
            self.assertEqual(r.returncode, 0, r.stderr)
            self.assertEqual(zipfile.ZipFile(exe).namelist(), ["café.txt"])

    def test_empty_input_is_an_empty_archive_that_runs(self):
        src = os.path.join(self.tmp, "nothing")
        os.makedirs(src)
        empty_zip = os.path.join(self.tmp, "empty.zip")
        zipfile.ZipFile(empty_zip, "w").close()
        for source in (src, empty_zip):
            with self.subTest(source=os.path.basename(source)):
                exe = os.path.join(self.tmp, "empty.exe")
                r = subprocess.run([SFXBUILD, "-o", exe, source], capture_output=True, text=True)
                self.assertEqual(r.returncode, 0, r.stderr)
                for option in ("-l", "-t"):
                    u = subprocess.run(["unzip", option, exe], capture_output=True, text=True)
                    # unzip's code for an empty archive is 1 (a warning), never 3 (damaged).
                    self.assertEqual(u.returncode, 1, u.stdout + u.stderr)
                    self.assertIn("zipfile is empty", u.stdout + u.stderr)
                self.assertEqual(zipfile.ZipFile(exe).namelist(), [])
                # The self-extractor itself: "0 file(s)" and nothing written.
                script = os.path.join(self.tmp, "script.txt")
                with open(script, "w") as f:
                    f.write("click 1\nanswer OK\nclick 2\n")
                out = os.path.join(self.tmp, "out")
                env = dict(os.environ, W16_DRIVER="headless", W16_SCRIPT=script)
                s = subprocess.run([exe, "-noauto", out], stdin=subprocess.DEVNULL,
                                   capture_output=True, text=True, env=env, timeout=300)
                self.assertEqual(s.returncode, 0, s.stderr)
                self.assertIn('text="0 file(s) unzipped successfully"', s.stderr)
                self.assertFalse(os.path.exists(out))


if __name__ == "__main__":
    unittest.main()
