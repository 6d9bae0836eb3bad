#!/usr/bin/env python3
"""The self-extractor on an X display, as a user on a desktop meets it: started with no
terminal under Xvfb, its dialog is an X window with its caption and size; keys typed with
xdotool fill the folder and unzip; the window system's close button closes it; with the X
library hidden or no display there, it falls back to the console or headless.

    SFX_BINARY_DIR=build python3 tests/integration/test_x11.py [-v] [Class[.test]]
"""
import ctypes
import os
import pty
import re
import select
import shutil
import subprocess
import tempfile
import time
import unittest

BIN = os.environ.get("SFX_BINARY_DIR", os.path.join(os.path.dirname(__file__), "..", "..", "build"))
SFXBUILD = os.path.join(BIN, "sfxbuild")
TITLE = "Parvel Self-Extractor"
FILES = {"a.txt": "alpha\n", "sub/b.txt": "beta\n"}
HAVE_X = all(shutil.which(t) for t in ("Xvfb", "xdotool", "xprop", "xwininfo"))


def make_sfx(work):
    src = os.path.join(work, "src")
    for name, text in FILES.items():
        os.makedirs(os.path.dirname(os.path.join(src, name)), exist_ok=True)
        with open(os.path.join(src, name), "w") as f:
            f.write(text)
    exe = os.path.join(work, "setup.exe")
    subprocess.run([SFXBUILD, "-o", exe, src], check=True, capture_output=True)
    return exe


def environment(**extra):
    env = {k: v for k, v in os.environ.items() if not k.startswith("W16_") and k != "DISPLAY"}
    env.update(extra)
    return env


def rgb_rows(data, width, height, bytes_per_line, bits_per_pixel, byte_order, masks):
    """Rows of RGB bytes of an X image in Z form (24 or 32 bits a pixel; byte order 0 is LSB
    first) with the red, green and blue masks given."""
    step, order = bits_per_pixel // 8, "little" if byte_order == 0 else "big"
    shifts = [(m & -m).bit_length() - 1 for m in masks]
    rows = []
    for y in range(height):
        line = data[y * bytes_per_line:y * bytes_per_line + width * step]
        row = bytearray()
        for x in range(0, width * step, step):
            v = int.from_bytes(line[x:x + step], order)
            row += bytes(((v & m) >> s) & 0xFF for m, s in zip(masks, shifts))
        rows.append(bytes(row))
    return rows


class Xvfb:
    """An X server of its own on a free display number, without a window manager."""

    def __init__(self):
        # The server picks a free display number itself and writes it to the pipe (-displayfd):
        # lock files that killed servers left behind in /tmp cannot make it fail.
        r, w = os.pipe()
        self.proc = subprocess.Popen(["Xvfb", "-displayfd", str(w), "-screen", "0", "1024x768x24", "-nolisten", "tcp"],
                                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, pass_fds=(w,))
        os.close(w)
        number = b""
        end = time.time() + 15
        while not number.endswith(b"\n") and time.time() < end:
            ready, _, _ = select.select([r], [], [], 0.2)
            if ready:
                chunk = os.read(r, 16)
                if not chunk:
                    break
                number += chunk
        os.close(r)
        if not number.strip().isdigit():
            self.close()
            raise RuntimeError("no Xvfb display could be started")
        self.display = ":" + number.strip().decode()

    def x(self, *argv):
        return subprocess.run(argv, capture_output=True, text=True, env=dict(os.environ, DISPLAY=self.display))

    def close(self):
        if self.proc.poll() is None:
            self.proc.terminate()  # so that it removes its lock file and socket
            try:
                self.proc.wait(timeout=5)
            except subprocess.TimeoutExpired:
                self.proc.kill()
        self.proc.wait()

    def windows(self):
        """Top-level windows as (id, name), from the root's tree."""
        tree = self.x("xwininfo", "-root", "-children").stdout
        return [(int(m.group(1), 16), m.group(2)) for m in re.finditer(r"^\s+(0x[0-9a-f]+) \"(.*?)\":", tree, re.M)]

    def viewable(self, wid):
        return "Map State: IsViewable" in self.x("xwininfo", "-id", str(wid)).stdout

    def wait_window(self, name, gone=(), timeout=15.0):
        """A window of that name once it is on the screen: a window is in the tree as soon as
        it is made, before it is mapped, and keys sent to it then are lost."""
        end = time.time() + timeout
        while time.time() < end:
            for wid, title in self.windows():
                if name in title and wid not in gone and self.viewable(wid):
                    return wid
            time.sleep(0.05)
        return None

    def prop(self, wid, name):
        return self.x("xprop", "-id", str(wid), name).stdout

    def geometry(self, wid):
        info = self.x("xwininfo", "-id", str(wid)).stdout
        get = lambda key: int(re.search(key + r":\s+(-?\d+)", info).group(1))
        return get("Absolute upper-left X"), get("Absolute upper-left Y"), get("Width"), get("Height")

    def screen(self):
        """The whole screen as the server holds it: (width, height, rows of RGB bytes). One
        GetImage of the root window: xwd -root puts its picture together window by window when
        the screen has more than one visual (Xvfb's has), and there a window's part that a
        window above it covers comes out as the lower window's own pixels (black where that
        one never drew), not as what the screen shows."""
        x11 = ctypes.CDLL("libX11.so.6")

        class XImage(ctypes.Structure):
            _fields_ = [(name, ctypes.c_int) for name in ("width", "height", "xoffset", "format")] + \
                       [("data", ctypes.c_void_p)] + \
                       [(name, ctypes.c_int) for name in ("byte_order", "bitmap_unit", "bitmap_bit_order",
                                                          "bitmap_pad", "depth", "bytes_per_line",
                                                          "bits_per_pixel")] + \
                       [(name, ctypes.c_ulong) for name in ("red_mask", "green_mask", "blue_mask")]

        x11.XOpenDisplay.restype = ctypes.c_void_p
        x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
        x11.XDefaultRootWindow.restype = ctypes.c_ulong
        x11.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
        x11.XDisplayWidth.argtypes = x11.XDisplayHeight.argtypes = [ctypes.c_void_p, ctypes.c_int]
        x11.XGetImage.restype = ctypes.POINTER(XImage)
        x11.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int, ctypes.c_uint,
                                  ctypes.c_uint, ctypes.c_ulong, ctypes.c_int]
        x11.XDestroyImage.argtypes = [ctypes.POINTER(XImage)]
        x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
        d = x11.XOpenDisplay(self.display.encode())
        if not d:
            raise RuntimeError("the display %s cannot be opened" % self.display)
        try:
            width, height = x11.XDisplayWidth(d, 0), x11.XDisplayHeight(d, 0)
            # All planes, Z form.
            image = x11.XGetImage(d, x11.XDefaultRootWindow(d), 0, 0, width, height, ctypes.c_ulong(-1).value, 2)
            if not image:
                raise RuntimeError("the screen of %s cannot be read" % self.display)
            try:
                im = image.contents
                if im.bits_per_pixel not in (24, 32):
                    raise RuntimeError("a screen of %d bits a pixel is not read here" % im.bits_per_pixel)
                return width, height, rgb_rows(ctypes.string_at(im.data, im.bytes_per_line * height), width,
                                               height, im.bytes_per_line, im.bits_per_pixel, im.byte_order,
                                               (im.red_mask, im.green_mask, im.blue_mask))
            finally:
                x11.XDestroyImage(image)
        finally:
            x11.XCloseDisplay(d)

    def close_button(self, wid):
        """What the window manager sends when the window's close button is pressed."""
        x11 = ctypes.CDLL("libX11.so.6")
        x11.XOpenDisplay.restype = ctypes.c_void_p
        x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
        x11.XInternAtom.restype = ctypes.c_ulong
        x11.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]

        class ClientMessage(ctypes.Structure):
            _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                        ("display", ctypes.c_void_p), ("window", ctypes.c_ulong),
                        ("message_type", ctypes.c_ulong), ("format", ctypes.c_int), ("l", ctypes.c_long * 5)]

        class Event(ctypes.Union):
            _fields_ = [("xclient", ClientMessage), ("pad", ctypes.c_long * 24)]

        x11.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long,
                                   ctypes.POINTER(Event)]
        x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
        d = x11.XOpenDisplay(self.display.encode())
        ev = Event()
        ev.xclient.type = 33  # ClientMessage
        ev.xclient.window = wid
        ev.xclient.message_type = x11.XInternAtom(d, b"WM_PROTOCOLS", 0)
        ev.xclient.format = 32
        ev.xclient.l[0] = x11.XInternAtom(d, b"WM_DELETE_WINDOW", 0)
        x11.XSendEvent(d, wid, 0, 0, ctypes.byref(ev))
        x11.XCloseDisplay(d)


@unittest.skipUnless(HAVE_X, "Xvfb, xdotool and x11-utils are needed (scripts/deps.sh installs them)")
class OnADisplay(unittest.TestCase):
    def setUp(self):
        self.work = tempfile.mkdtemp(prefix="sfxx11")
        self.exe = make_sfx(self.work)
        self.server = Xvfb()
        self.proc = None

    def tearDown(self):
        if self.proc and self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()
        self.server.close()
        shutil.rmtree(self.work, ignore_errors=True)

    def start(self, **env):
        """The self-extractor as a desktop starts it: a display, no terminal, no W16_ settings."""
        self.proc = subprocess.Popen([self.exe], cwd=self.work, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                     stderr=subprocess.PIPE, text=True,
                                     env=environment(DISPLAY=self.server.display, **env))
        wid = self.server.wait_window(TITLE)
        self.assertIsNotNone(wid, "no window appeared: %r" % (self.server.windows(),))
        return wid

    def finish(self, timeout=20):
        out, err = self.proc.communicate(timeout=timeout)
        return self.proc.returncode, out, err

    def key(self, wid, *keys):
        self.server.x("xdotool", "windowfocus", "--sync", str(wid))
        r = self.server.x("xdotool", "key", "--delay", "30", *keys)
        self.assertEqual(r.returncode, 0, r.stderr)

    def test_the_dialog_is_a_window_with_its_caption_and_size(self):
        wid = self.start()
        names = [t for _, t in self.server.windows() if TITLE in t]
        self.assertEqual(names, [TITLE + " [setup.exe]"])
        self.assertIn('_NET_WM_NAME(UTF8_STRING) = "%s [setup.exe]"' % TITLE, self.server.prop(wid, "_NET_WM_NAME"))
        self.assertIn("WM_DELETE_WINDOW", self.server.prop(wid, "WM_PROTOCOLS"))
        x, y, w, h = self.server.geometry(wid)
        hints = self.server.prop(wid, "WM_NORMAL_HINTS")
        # The size of the dialog, kept: the window manager may neither grow nor shrink it.
        self.assertIn("minimum size: %d by %d" % (w, h), hints)
        self.assertIn("maximum size: %d by %d" % (w, h), hints)
        # Centred on the screen, as the program places its dialog. The X window shows the client
        # area only (the frame and caption are the window manager's), so it sits lower than the
        # whole dialog's centre by half the caption's height.
        self.assertLessEqual(abs((x + w // 2) - 512), 8, (x, y, w, h))
        self.assertLessEqual(abs((y + h // 2) - 384), 20, (x, y, w, h))
        self.key(wid, "Escape")
        self.assertEqual(self.finish()[0], 0)

    def test_typed_folder_and_a_click_on_unzip_then_the_close_button_ends_it(self):
        wid = self.start()
        target = os.path.join(self.work, "out")
        self.server.x("xdotool", "windowfocus", "--sync", str(wid))
        r = self.server.x("xdotool", "type", "--delay", "20", target)
        self.assertEqual(r.returncode, 0, r.stderr)
        # A click on Unzip: the template puts it at (174, 6), 50 x 14 dialog units, which with the
        # 8-point font's base units at 96 dots per inch (6 x 13) is 261..336 x 9..31 pixels of
        # the client area.
        r = self.server.x("xdotool", "mousemove", "--window", str(wid), "298", "20", "click", "1")
        self.assertEqual(r.returncode, 0, r.stderr)
        # The box that says it is done belongs to the dialog: a transient window of it.
        box = self.server.wait_window(TITLE, gone=(wid,))
        self.assertIsNotNone(box, self.server.windows())
        self.assertIn("window id # 0x%x" % wid, self.server.prop(box, "WM_TRANSIENT_FOR"))
        for name, text in FILES.items():
            with open(os.path.join(target, name)) as f:
                self.assertEqual(f.read(), text)
        # The dialog's close button does nothing while the box is up; the box's own closes it.
        self.server.close_button(wid)
        time.sleep(0.3)
        self.assertIn(box, [w for w, _ in self.server.windows()])
        self.server.close_button(box)
        end = time.time() + 10
        while box in [w for w, _ in self.server.windows()] and time.time() < end:
            time.sleep(0.05)
        self.assertNotIn(box, [w for w, _ in self.server.windows()])
        self.server.close_button(wid)
        code, out, err = self.finish()
        self.assertEqual(code, 0, err)
        self.assertEqual(self.server.windows(), [])

    def test_the_close_button_at_the_start_cancels(self):
        wid = self.start()
        self.server.close_button(wid)
        code, out, err = self.finish()
        self.assertEqual(code, 0, err)
        self.assertFalse(os.path.exists(os.path.join(self.work, "a.txt")))


@unittest.skipUnless(HAVE_X, "Xvfb, xdotool and x11-utils are needed (scripts/deps.sh installs them)")
class WithoutTheLibrary(unittest.TestCase):
    """Where the X library or the display is missing, the program starts as it would without X."""

    def setUp(self):
        self.work = tempfile.mkdtemp(prefix="sfxx11")
        self.exe = make_sfx(self.work)
        self.server = Xvfb()

    def tearDown(self):
        self.server.close()
        shutil.rmtree(self.work, ignore_errors=True)

    def cases(self):
        return (("library hidden", {"DISPLAY": self.server.display, "W16_X11_LIBRARY": "/nonexistent/libX11.so.6"}),
                ("no server on the display", {"DISPLAY": ":1999"}),
                ("DISPLAY empty", {"DISPLAY": ""}))

    def test_without_a_terminal_it_is_headless(self):
        for name, env in self.cases():
            with self.subTest(name):
                target = os.path.join(self.work, name.replace(" ", "_"))
                r = subprocess.run([self.exe, "-auto", target], cwd=self.work, stdin=subprocess.DEVNULL,
                                   capture_output=True, text=True, env=environment(**env), timeout=30)
                self.assertEqual(r.returncode, 0, r.stderr)
                self.assertNotIn("x11", r.stderr)
                self.assertTrue(os.path.isfile(os.path.join(target, "sub", "b.txt")))
                # Nothing asked for and nobody to answer: the notice of the headless run.
                r = subprocess.run([self.exe], cwd=self.work, stdin=subprocess.DEVNULL, capture_output=True,
                                   text=True, env=environment(**env), timeout=30)
                self.assertIn("no terminal found", r.stderr)
                self.assertEqual(self.server.windows(), [])

    def test_on_a_terminal_it_is_the_console(self):
        for name, env in self.cases():
            with self.subTest(name):
                pid, fd = pty.fork()
                if pid == 0:
                    os.chdir(self.work)
                    os.execve(self.exe, [self.exe], environment(TERM="xterm", **env))
                seen = b""
                end = time.time() + 15
                while TITLE.encode() not in seen and time.time() < end:
                    if select.select([fd], [], [], 0.1)[0]:
                        try:
                            seen += os.read(fd, 4096)
                        except OSError:
                            break
                self.assertIn(b"\x1b[?1049h", seen)  # the console's screen
                self.assertIn(TITLE.encode(), seen)
                os.write(fd, b"\x1b")
                time.sleep(0.2)
                os.write(fd, b"\x1b")
                _, status = os.waitpid(pid, 0)
                os.close(fd)
                self.assertEqual(os.waitstatus_to_exitcode(status), 0)

    def test_naming_x11_without_a_display_says_so_and_stays_headless(self):
        target = os.path.join(self.work, "named")
        r = subprocess.run([self.exe, "-auto", target], cwd=self.work, stdin=subprocess.DEVNULL,
                           capture_output=True, text=True, env=environment(W16_DRIVER="x11", DISPLAY=":1999"),
                           timeout=30)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertIn("[w16] the x11 driver cannot run here (cannot open display :1999)", r.stderr)
        self.assertTrue(os.path.isfile(os.path.join(target, "a.txt")))


if __name__ == "__main__":
    unittest.main()
