#!/usr/bin/env python3
"""The Windows programs under Wine, in one fresh Wine prefix for the whole file: archives made
by real ZIP tools turned into Windows self-extractors by `sfxbuild --windows` and extracted by
sfxstub.exe (headless, unattended) equal what unzip extracts from them; sfxbuild.exe makes the
same self-extractor as the native builder from a folder with accented names; the questions,
messages and exit codes are those of the Linux self-extractor; and on an X display (Xvfb) the
dialog is a window that a click on Unzip unzips from.

    SFX_WINDOWS_BUILD=build-windows SFX_BINARY_DIR=build \\
        python3 tests/integration/test_wine.py [-v] [Class[.test]]

SFX_WINDOWS_BUILD is the folder of the Windows build (sfxstub.exe, sfxbuild.exe), SFX_BINARY_DIR
that of the native one (sfxbuild, sfxstub). Without wine, sfxbuild.exe or the native sfxbuild
the file is skipped (exit code 77); without sfxstub.exe only what needs no Windows stub runs.
Screenshots go to SFX_SCREENSHOTS (default: a folder "wine" in the native build).
"""
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import time
import unittest
import zipfile
import zlib

from test_sfx import MSGBOX, NonSeekable, TempFolderCase, file_tree, unquote
from test_x11 import Xvfb, rgb_rows

BIN = os.path.abspath(os.environ.get("SFX_BINARY_DIR",
                                     os.path.join(os.path.dirname(__file__), "..", "..", "build")))
WIN = os.path.abspath(os.environ.get("SFX_WINDOWS_BUILD", os.path.join(BIN, "..", "build-windows")))
SFXBUILD = os.path.join(BIN, "sfxbuild")
SFXSTUB = os.path.join(BIN, "sfxstub")
SFXBUILD_EXE = os.path.join(WIN, "sfxbuild.exe")
SFXSTUB_EXE = os.path.join(WIN, "sfxstub.exe")
SHOTS = os.environ.get("SFX_SCREENSHOTS", os.path.join(BIN, "wine"))

HAVE_STUB = os.path.isfile(SFXSTUB_EXE)
HAVE_X = all(shutil.which(t) for t in ("Xvfb", "xdotool", "xprop", "xwininfo"))
NEEDS_STUB = "sfxstub.exe is not built yet in %s" % WIN

# A fixed zone without daylight saving, for the native programs and Wine alike, so that DOS
# times (local) must agree through a real offset.
os.environ["TZ"] = "EST5"
time.tzset()
STAMP = int(time.mktime((2023, 11, 14, 9, 26, 40, 0, 0, -1)))

TITLE = "Parvel Self-Extractor"
MAGIC = bytes([0x51, 0x56, 0x44, 0x01, 0x73, 0x66, 0x78, 0x02])
OVERWRITE_QUESTION = re.compile(r"^File .*readme\.txt already exists\.  Overwrite file\?$")
BAD_PASSWORD = re.compile(r"^Incorrect password specified$")
BAD_CRC = re.compile(r"^ZIP damaged: file .*manual\.txt: Bad CRC [0-9a-f]{8} \(should be [0-9a-f]{8}\)\.  "
                     r"Possible cause: file transfer error\.$")

# Files of the kinds archives carry, names with accents among them (all of them in code
# page 437 and the Windows character set).
FILES = {
    "readme.txt": b"Read me first.\r\nSecond line.\r\n",
    "empty.dat": b"",
    "docs/manual.txt": b"".join(b"Line %05d of the manual, with some text.\n" % i for i in range(4000)),
    "docs/deep/er/note.md": b"# Note\n\nDeep inside.\n",
    "bin/random.bin": bytes((i * 7919 + (i >> 5) * 31) & 0xFF for i in range(70000)),
    "with blank/file name.txt": b"a name with a blank",
    "café.txt": b"coffee\n",
    "Grüße/ö.txt": b"greetings\n",
    "Ünïcödé/Æ ß.txt": b"",
}


def missing():
    """Why the file cannot run here at all, or None."""
    for tool in ("wine", "wineserver", "unzip", "zip", "7z"):
        if not shutil.which(tool):
            return "%s is not installed (scripts/deps.sh installs it)" % tool
    for path in (SFXBUILD_EXE, SFXBUILD):
        if not os.path.isfile(path):
            return "%s is not built" % path
    return None


def winpath(path):
    """The name under Wine of a Linux path: its drive Z: is the Linux root."""
    return "Z:" + os.path.abspath(path).replace("/", "\\")


def boxes(log):
    """The message boxes of a run's log, as (text, buttons, icon, answer)."""
    found = []
    for line in log.splitlines():
        m = MSGBOX.match(line)
        if m:
            found.append((unquote(m.group(2)), m.group(3), m.group(4), m.group(5)))
    return found


def write_tree(root, files=FILES):
    for name, data in files.items():
        path = os.path.join(root, name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(data)
    for dirpath, dirnames, filenames in os.walk(root):
        for n in filenames + dirnames:
            os.utime(os.path.join(dirpath, n), (STAMP, STAMP))


def stand_in_stub():
    """A Windows stub for the builder alone: an executable's "MZ", bytes, and the header
    record with the reserved defaults of a real one."""
    record = bytearray(MAGIC + bytes(46))
    record[42:45] = b"\xff\xff\x05"
    return b"MZ" + bytes((i * 131 + 7) & 0xFF for i in range(70000)) + bytes(record) + b"S" * 3000


class Wine:
    """One Wine prefix for the whole file, its server kept up from the first run to the last;
    an X server (Xvfb, as test_x11.py starts it) beside it when there is one, so that every
    program of the prefix, its desktop process included, has the same display."""

    def __init__(self):
        self.root = tempfile.mkdtemp(prefix="sfx-wine-")
        self.env = {k: v for k, v in os.environ.items() if not k.startswith(("W16_", "WINE")) and k != "DISPLAY"}
        self.env.update(WINEPREFIX=os.path.join(self.root, "prefix"), WINEDEBUG="-all", TZ="EST5")
        self.server = None
        try:
            self.start()
        except BaseException:
            self.close()
            raise

    def start(self):
        if HAVE_X:
            try:
                self.server = Xvfb()
                self.env["DISPLAY"] = self.server.display
            except RuntimeError:
                pass  # the tests on a display say so
        os.makedirs(self.env["WINEPREFIX"])
        subprocess.run(["wineserver", "-p"], env=self.env, check=True, timeout=30)
        # The first run makes the prefix (some seconds); every later one finds it made.
        subprocess.run(["wine", "wineboot", "-i"], env=self.env, stdin=subprocess.DEVNULL,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=180)
        # Builders beside their stubs: the native one and sfxbuild.exe, each with the Windows
        # stub (or, while it is not built, a stand-in) as sfxstub.exe; the native one with the
        # Linux stub too, for the same self-extractor on both systems.
        self.bin = os.path.join(self.root, "bin")
        os.makedirs(self.bin)
        for tool in (SFXBUILD, SFXSTUB, SFXBUILD_EXE):
            if os.path.isfile(tool):
                shutil.copy2(tool, self.bin)
        if HAVE_STUB:
            shutil.copy2(SFXSTUB_EXE, self.bin)
        else:
            with open(os.path.join(self.bin, "sfxstub.exe"), "wb") as f:
                f.write(stand_in_stub())

    def close(self):
        subprocess.run(["wineserver", "-k"], env=self.env, timeout=60)
        if self.server:
            self.server.close()
        shutil.rmtree(self.root, ignore_errors=True)

    def tool(self, name):
        return os.path.join(self.bin, name)

    def run(self, exe, *args, env=None, timeout=120, cwd=None):
        """Runs a Windows program; (exit code, stdout, stderr). Its output goes through files:
        the prefix's own processes, which the persistent server keeps, would hold pipes open."""
        run_env = dict(self.env, **(env or {}))
        with tempfile.TemporaryFile() as out, tempfile.TemporaryFile() as err:
            r = subprocess.run(["wine", exe, *args], env=run_env, stdin=subprocess.DEVNULL, stdout=out, stderr=err,
                               timeout=timeout, cwd=cwd)
            out.seek(0)
            err.seek(0)
            return r.returncode, out.read().decode("utf-8", "replace"), err.read().decode("utf-8", "replace")



WINE = None


def setUpModule():
    global WINE
    WINE = Wine()


def tearDownModule():
    if WINE:
        WINE.close()


class WineCase(TempFolderCase):
    PREFIX = "sfx-wine-case-"

    def build(self, source, *options, name="setup.exe"):
        """A Windows self-extractor made by the native builder with --windows."""
        exe = self.path(name)
        r = subprocess.run([WINE.tool("sfxbuild"), "--windows", *options, "-o", exe, source], capture_output=True,
                           text=True, timeout=120)
        self.assertEqual(r.returncode, 0, "sfxbuild failed: %s%s" % (r.stdout, r.stderr))
        return exe

    def extract(self, exe, folder, script=None):
        """Runs a Windows self-extractor headless and unattended into folder; (exit code, message
        boxes, log). The log comes through W16_LOG: a window program under Wine has no console
        of its own to write it to."""
        log_path = self.path("w16.log")
        if os.path.exists(log_path):
            os.remove(log_path)
        env = {"W16_DRIVER": "headless", "W16_LOG": winpath(log_path)}
        if script is not None:
            with open(self.path("script.txt"), "w") as f:
                f.write(script)
            env["W16_SCRIPT"] = winpath(self.path("script.txt"))
        code, out, err = WINE.run(exe, "-auto", winpath(folder), env=env, cwd=self.tmp)
        log = err
        if os.path.exists(log_path):
            with open(log_path, encoding="utf-8", errors="replace") as f:
                log = f.read() + err
        return code, boxes(log), log

    def extract_on_linux(self, exe, folder, script=None):
        """The same with the Linux self-extractor."""
        env = {k: v for k, v in os.environ.items() if not k.startswith("W16_") and k != "DISPLAY"}
        env["W16_DRIVER"] = "headless"
        if script is not None:
            with open(self.path("script.txt"), "w") as f:
                f.write(script)
            env["W16_SCRIPT"] = self.path("script.txt")
        r = subprocess.run([exe, "-auto", folder], stdin=subprocess.DEVNULL, capture_output=True, text=True,
                           env=env, timeout=300, cwd=self.tmp, errors="replace")
        return r.returncode, boxes(r.stderr), r.stderr

    def unzip(self, archive, folder, password=None):
        cmd = ["unzip", "-q", "-o"] + (["-P", password] if password else []) + [archive, "-d", folder]
        r = subprocess.run(cmd, capture_output=True, text=True, timeout=120, env=dict(os.environ, LC_ALL="C.UTF-8"))
        self.assertIn(r.returncode, (0, 1), r.stdout + r.stderr)

    def assertSameTree(self, got, want):
        self.assertEqual(sorted(got), sorted(want))
        for name in want:
            self.assertEqual(got[name][0], want[name][0], "bytes of " + name)
            self.assertEqual(got[name][1], want[name][1], "modification time of " + name)


@unittest.skipUnless(HAVE_STUB, NEEDS_STUB)
class ToolArchives(WineCase):
    """Archives of Info-ZIP zip, Python's zipfile and 7-Zip, an encrypted one among them, as
    Windows self-extractors: what they unzip equals what unzip makes of the same archive."""

    def make(self, maker):
        src = self.path("src")
        write_tree(src)
        archive = self.path("in.zip")
        utf8 = dict(os.environ, LC_ALL="C.UTF-8")
        if maker.split()[0] == "zip":
            options = maker.split()[1:]
            subprocess.run(["zip", "-q", "-r", *options, archive, "."], cwd=src, check=True, env=utf8)
        elif maker == "7z":
            subprocess.run(["7z", "a", "-bd", "-y", "-tzip", "-mx=9", archive, "."], cwd=src, check=True,
                           capture_output=True, env=utf8)
        else:
            method = zipfile.ZIP_STORED if maker == "zipfile stored" else zipfile.ZIP_DEFLATED
            with open(archive, "wb") as raw:
                target = NonSeekable(raw) if maker == "zipfile streamed" else raw
                with zipfile.ZipFile(target, "w", method) as z:
                    for name in sorted(FILES):
                        info = zipfile.ZipInfo(name, time.localtime(STAMP)[:6])
                        info.compress_type = method
                        z.writestr(info, FILES[name])
        return archive

    def test_every_maker_unzips_as_unzip_does(self):
        cases = (("zip", None), ("zip -0", None), ("zip -9", None), ("zip -P s3cret", "s3cret"),
                 ("zipfile stored", None), ("zipfile deflated", None), ("zipfile streamed", None), ("7z", None))
        for maker, password in cases:
            with self.subTest(maker=maker):
                # What a failed case before left behind goes first: zip would add to an
                # archive that is there.
                for d in ("src", "out", "ref"):
                    shutil.rmtree(self.path(d), ignore_errors=True)
                if os.path.exists(self.path("in.zip")):
                    os.remove(self.path("in.zip"))
                archive = self.make(maker)
                exe = self.build(archive, *(["--password-protected"] if password else []))
                out, ref = self.path("out"), self.path("ref")
                script = "settext 402 %s\nclick 1\n" % password if password else None
                code, shown, log = self.extract(exe, out, script)
                self.assertEqual(code, 0, log)
                self.assertFalse([b for b in shown if b[2] == "stop"], log)
                self.unzip(archive, ref, password)
                got = file_tree(out) if os.path.isdir(out) else {}
                self.assertIn("Grüße/ö.txt", got)
                self.assertSameTree(got, file_tree(ref))


class BuilderOnWindows(WineCase):
    """sfxbuild.exe under Wine, given a folder with accented names."""

    def setUp(self):
        super().setUp()
        self.src = self.path("Données")  # an accented path on the command line too
        write_tree(self.src)

    def build_on_windows(self, *options, name="Installé.exe"):
        exe = self.path(name)
        code, out, err = WINE.run(WINE.tool("sfxbuild.exe"), "--windows", *options, "-o", winpath(exe),
                                  winpath(self.src), cwd=self.tmp)
        self.assertEqual(code, 0, out + err)
        return exe

    def test_the_same_self_extractor_as_the_native_builder(self):
        exe = self.build_on_windows("--title", "Café Setup")
        native = self.build(self.src, "--title", "Café Setup", name="native.exe")
        with open(exe, "rb") as a, open(native, "rb") as b:
            self.assertTrue(a.read() == b.read(), "sfxbuild.exe and sfxbuild made different files")
        # An ordinary ZIP archive for the standard tools, its names in code page 437.
        t = subprocess.run(["unzip", "-t", exe], capture_output=True, text=True, errors="replace")
        self.assertEqual(t.returncode, 0, t.stdout + t.stderr)
        s = subprocess.run(["7z", "t", exe], capture_output=True, text=True, errors="replace")
        self.assertEqual(s.returncode, 0, s.stdout + s.stderr)
        self.assertIn("Everything is Ok", s.stdout)
        with zipfile.ZipFile(exe) as z:
            self.assertEqual(sorted(n for n in z.namelist() if not n.endswith("/")), sorted(FILES))
        code, out, err = WINE.run(WINE.tool("sfxbuild.exe"), "--info", winpath(exe))
        self.assertEqual(code, 0, out + err)
        for line in ("(matches)", "(end record found)", "SFX_CUSTOM_TITLE", 'Title:            "Café Setup"'):
            self.assertIn(line, out)

    def test_the_output_inside_the_input_and_an_older_output_replaced(self):
        exe = os.path.join(self.src, "setup.exe")
        for run in range(2):  # the second run replaces the first one's output, and leaves it out
            code, out, err = WINE.run(WINE.tool("sfxbuild.exe"), "--windows", "-o", winpath(exe), winpath(self.src))
            self.assertEqual(code, 0, out + err)
            with zipfile.ZipFile(exe) as z:
                self.assertNotIn("setup.exe", z.namelist())
        self.assertEqual([n for n in os.listdir(self.src) if n.startswith("setup.exe")], ["setup.exe"])

    def test_a_password_file_encrypts_under_fresh_random_headers(self):
        password = "pässwörd"
        with open(self.path("pw.txt"), "w", encoding="utf-8") as f:
            f.write(password + "\r\n")
        made = []
        for name in ("one.exe", "two.exe"):
            exe = self.build_on_windows("--password-file", winpath(self.path("pw.txt")), name=name)
            # The password as the self-extractor's Windows dialog gives it: code page 1252.
            t = subprocess.run([b"unzip", b"-t", b"-P", password.encode("cp1252"), exe.encode()], capture_output=True)
            self.assertEqual(t.returncode, 0, t.stdout + t.stderr)
            with open(exe, "rb") as f:
                made.append(f.read())
        # The same files under the same password, yet every encryption header drawn anew.
        self.assertEqual(len(made[0]), len(made[1]))
        self.assertNotEqual(made[0], made[1])

    def test_refusals_leave_no_output(self):
        # A password outside the Windows character set, and a stub that is not there.
        with open(self.path("pw.txt"), "w", encoding="utf-8") as f:
            f.write("日本")
        cases = ((["--password-file", winpath(self.path("pw.txt"))], "code page 1252"),
                 (["--stub", winpath(self.path("nothing.exe"))], "cannot open the stub"))
        for options, message in cases:
            with self.subTest(message=message):
                code, out, err = WINE.run(WINE.tool("sfxbuild.exe"), *options, "-o", winpath(self.path("x.exe")),
                                          winpath(self.src))
                self.assertEqual(code, 1, out + err)
                self.assertIn(message, err)
                self.assertTrue(err.startswith("sfxbuild: "), err)
                self.assertEqual([n for n in os.listdir(self.tmp) if n.startswith("x.exe")], [])

    @unittest.skipUnless(HAVE_STUB, NEEDS_STUB)
    def test_the_windows_stub_holds_the_header_record_once(self):
        # Found by its magic in the executable's initialised data, as in the Linux stub.
        for path in (SFXSTUB_EXE, self.build_on_windows()):
            with open(path, "rb") as f:
                data = f.read()
            self.assertEqual(data[:2], b"MZ")
            self.assertEqual(data.count(MAGIC), 1, path)
            at = data.index(MAGIC)
            self.assertEqual(data[at + 42:at + 46], b"\xff\xff\x05\x00")

    @unittest.skipUnless(HAVE_STUB, NEEDS_STUB)
    def test_what_it_makes_unzips_under_wine(self):
        exe = self.build_on_windows()
        code, shown, log = self.extract(exe, self.path("out"))
        self.assertEqual(code, 0, log)
        self.assertEqual(shown, [], log)
        self.assertSameTree(file_tree(self.path("out")), file_tree(self.src))


@unittest.skipUnless(HAVE_STUB, NEEDS_STUB)
class Outcomes(WineCase):
    """Questions, messages and exit codes: the Windows self-extractor's are the Linux one's."""

    def setUp(self):
        super().setUp()
        write_tree(self.path("src"))

    def scenario(self, name, windows):
        """Makes the self-extractor of one scenario and prepares its target; (exe, target, script)."""
        out = self.path("out")
        shutil.rmtree(out, ignore_errors=True)
        make = self.build if windows else self.build_linux
        if name in ("the right password", "a wrong password", "no password given"):
            archive = self.path("enc.zip")
            if not os.path.exists(archive):
                subprocess.run(["zip", "-q", "-r", "-P", "s3cret", archive, "."], cwd=self.path("src"), check=True)
            exe = make(archive)
            script = {"the right password": "settext 402 s3cret\nclick 1\n",
                      "a wrong password": "settext 402 wrong\nclick 1\n", "no password given": ""}[name]
            return exe, out, script
        exe = make(self.path("src"))
        if name.startswith("an existing file"):
            os.makedirs(out)
            with open(os.path.join(out, "readme.txt"), "wb") as f:
                f.write(b"older")
            return exe, out, "answer Yes\n" if name.endswith("replaced") else ""
        if name == "a damaged entry":
            with open(exe, "rb") as f:
                data = bytearray(f.read())
            start = int.from_bytes(data[data.index(MAGIC) + 12:data.index(MAGIC) + 16], "little")
            local = data.index(b"PK\x03\x04", start)
            while data[local + 30:local + 30 + 15] != b"docs/manual.txt":
                local = data.index(b"PK\x03\x04", local + 4)
            at = local + 30 + 15 + int.from_bytes(data[local + 28:local + 30], "little") + 1000
            data[at] ^= 0x55
            with open(exe, "wb") as f:
                f.write(data)
        return exe, out, None

    def build_linux(self, source):
        exe = self.path("linux.sfx")
        r = subprocess.run([WINE.tool("sfxbuild"), "-o", exe, source], capture_output=True, text=True, timeout=120)
        self.assertEqual(r.returncode, 0, r.stderr)
        return exe

    def test_the_same_answers_as_on_linux(self):
        # (scenario, exit code, the last box's text, readme.txt in the target afterwards:
        # its bytes, False for none, None for either)
        cases = (
            ("done", 0, None, FILES["readme.txt"]),
            ("an existing file, the question unanswered", 1, OVERWRITE_QUESTION, b"older"),
            ("an existing file, replaced", 0, None, FILES["readme.txt"]),
            ("the right password", 0, None, FILES["readme.txt"]),
            ("a wrong password", 2, BAD_PASSWORD, False),
            ("no password given", 1, None, False),
            ("a damaged entry", 2, BAD_CRC, None),
        )
        if not os.path.isfile(SFXSTUB):
            self.skipTest("the Linux stub is not built")
        for name, code, last_box, readme in cases:
            with self.subTest(name):
                results = {}
                for system, windows in (("Windows", True), ("Linux", False)):
                    exe, out, script = self.scenario(name, windows)
                    run = self.extract if windows else self.extract_on_linux
                    got_code, shown, log = run(exe, out, script)
                    results[system] = got_code
                    self.assertEqual(got_code, code, "%s: %s" % (system, log))
                    if last_box:
                        self.assertTrue(shown, log)
                        self.assertRegex(shown[-1][0], last_box, log)
                    else:
                        self.assertFalse([b for b in shown if b[2] == "stop"], log)
                    kept = os.path.join(out, "readme.txt")
                    if readme is False:
                        self.assertFalse(os.path.exists(kept), "%s: %s" % (system, log))
                    elif readme is not None:
                        with open(kept, "rb") as f:
                            self.assertEqual(f.read(), readme, "%s: %s" % (system, log))
                self.assertEqual(results["Windows"], results["Linux"])


def png_of(width, height, rows):
    """A PNG (RGB, 8 bits a sample) of rows of RGB bytes."""
    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))

    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(b"".join(b"\0" + row for row in rows), 6)) + chunk(b"IEND", b""))


def xwd_to_png(xwd):
    """A PNG (RGB) of an X window dump of the ZPixmap form that Xvfb's 24-bit screen gives."""
    fields = struct.unpack(">25I", xwd[:100])
    header_size, _, pixmap_format, _, width, height = fields[:6]
    byte_order, bits_per_pixel, bytes_per_line = fields[7], fields[11], fields[12]
    masks, ncolors = fields[14:17], fields[19]
    if pixmap_format != 2 or bits_per_pixel not in (24, 32):
        raise ValueError("an X window dump of a kind not read here")
    data = xwd[header_size + 12 * ncolors:]
    return png_of(width, height, rgb_rows(data, width, height, bytes_per_line, bits_per_pixel, byte_order, masks))


@unittest.skipUnless(HAVE_STUB, NEEDS_STUB)
@unittest.skipUnless(HAVE_X, "Xvfb, xdotool and x11-utils are needed (scripts/deps.sh installs them)")
class OnADisplay(WineCase):
    """The dialog as a Windows desktop shows it, through Wine on Xvfb, without -auto and
    without W16_DRIVER: the desktop driver is the default there."""

    def screenshot(self, name):
        """The screen (width, height, rows of RGB bytes), kept as a PNG of that name."""
        width, height, rows = WINE.server.screen()
        os.makedirs(SHOTS, exist_ok=True)
        with open(os.path.join(SHOTS, name), "wb") as f:
            f.write(png_of(width, height, rows))
        return width, height, rows

    def test_a_click_on_unzip_unzips_into_the_default_folder(self):
        if not WINE.server:
            self.skipTest("no Xvfb display could be started")
        server = WINE.server
        src, target = self.path("src"), self.path("out")
        write_tree(src, {"a.txt": b"alpha\n", "sub/b.txt": b"beta\n", "café.txt": b"coffee\n"})
        exe = self.build(src, "--folder", winpath(target))
        err = open(self.path("stderr.txt"), "w+b")
        self.addCleanup(err.close)
        proc = subprocess.Popen(["wine", exe], cwd=self.tmp, env=WINE.env, stdin=subprocess.DEVNULL,
                                stdout=subprocess.DEVNULL, stderr=err)
        try:
            wid = server.wait_window(TITLE, timeout=30)
            self.assertIsNotNone(wid, "no window appeared: %r" % (server.windows(),))
            x, y, w, h = server.geometry(wid)
            time.sleep(0.5)  # drawn once it is mapped
            width, height, rows = self.screenshot("wine-dialog.png")
            # The dialog is on the screen: its part of the picture is not one colour.
            colours = {rows[py][3 * px:3 * px + 3] for py in range(y, min(y + h, height), 3)
                       for px in range(x, min(x + w, width), 3)}
            self.assertGreater(len(colours), 2, "the dialog's part of the screen is blank")
            # Unzip: at (174, 6), 50 x 14 dialog units in the template, which with the 8-point
            # font's base units at 96 dots per inch (6 x 13) is 261..336 x 9..31 pixels of the
            # client area; Wine's X window for a captioned window is its client area.
            r = server.x("xdotool", "mousemove", "--window", str(wid), "298", "20", "click", "1")
            self.assertEqual(r.returncode, 0, r.stderr)
            end = time.time() + 30
            while not os.path.isfile(os.path.join(target, "sub", "b.txt")) and time.time() < end:
                time.sleep(0.1)
            box = server.wait_window(TITLE, gone=(wid,), timeout=30)
            self.assertIsNotNone(box, server.windows())
            time.sleep(0.5)
            width, height, rows = self.screenshot("wine-done.png")
            # The box shows its text and its button on its white face, over the dialog.
            bx, by, bw, bh = server.geometry(box)
            area = [rows[py][3 * px:3 * px + 3] for py in range(by, min(by + bh, height))
                    for px in range(bx, min(bx + bw, width))]
            self.assertGreater(area.count(b"\xff\xff\xff"), len(area) // 2, "the box's face is not on the screen")
            self.assertGreater(len(set(area)), 2, "the box shows no text")
            got = file_tree(target)
            self.assertEqual({n: d for n, (d, _) in got.items()},
                             {"a.txt": b"alpha\n", os.path.join("sub", "b.txt"): b"beta\n", "café.txt": b"coffee\n"})
            # The close box of the box, then that of the dialog, and the program ends as it does
            # on Linux.
            server.close_button(box)
            end = time.time() + 20
            while box in [w for w, _ in server.windows()] and time.time() < end:
                time.sleep(0.1)
            self.assertNotIn(box, [w for w, _ in server.windows()], "the box's close box did not close it")
            server.close_button(wid)
            try:
                proc.wait(timeout=30)
            except subprocess.TimeoutExpired:
                self.fail("the dialog's close box did not end the program; windows: %r" % (server.windows(),))
            err.seek(0)
            self.assertEqual(proc.returncode, 0, err.read().decode("utf-8", "replace"))
        finally:
            if proc.poll() is None:
                proc.kill()
                proc.wait()


class Imports(unittest.TestCase):
    """The Windows programs need nothing beyond the system's own DLLs (no runtime DLL, no zlib)."""

    SYSTEM = {"KERNEL32.DLL", "USER32.DLL", "GDI32.DLL", "SHELL32.DLL", "ADVAPI32.DLL", "MSVCRT.DLL"}

    def test_only_the_systems_dlls(self):
        objdump = shutil.which("x86_64-w64-mingw32-objdump")
        if not objdump:
            self.skipTest("the cross compiler's objdump is missing")
        for exe in (SFXSTUB_EXE, SFXBUILD_EXE):
            if not os.path.isfile(exe):
                continue
            with self.subTest(os.path.basename(exe)):
                out = subprocess.run([objdump, "-p", exe], capture_output=True, text=True, check=True).stdout
                dlls = {name.upper() for name in re.findall(r"DLL Name: (\S+)", out)}
                self.assertTrue(dlls and dlls <= self.SYSTEM, sorted(dlls - self.SYSTEM))
                self.assertIn("(Windows GUI)" if exe == SFXSTUB_EXE else "(Windows CUI)", out)


if __name__ == "__main__":
    why = missing()
    if why:
        print("skipped: " + why)
        sys.exit(77)
    unittest.main()
