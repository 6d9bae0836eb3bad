#!/usr/bin/env python3
"""The self-extractor in a real terminal, as a user meets it: tmux panes running an
interactive shell (resizing, Ctrl+Z and fg, a run-after script that asks a question), a
pseudo-terminal typing letters outside ASCII, and a run without any terminal.

    SFX_BINARY_DIR=build python3 tests/integration/test_console.py [-v] [Class[.test]]
"""
import os
import pty
import re
import select
import shutil
import subprocess
import tempfile
import time
import unittest

os.environ.pop("DISPLAY", None)  # these runs mean no window system: a desktop's DISPLAY changes nothing

BIN = os.environ.get("SFX_BINARY_DIR", os.path.join(os.path.dirname(__file__), "..", "..", "build"))
SFXBUILD = os.path.join(BIN, "sfxbuild")
TITLE = "Parvel Self-Extractor"

# A run-after script that asks a question on the terminal and keeps the answer.
ASK = '#!/bin/sh\nprintf "Your name? "\nread name\necho "Hi $name" > answer.txt\necho "answered $name"\n'


def make_sfx(work, *options, files=None):
    src = os.path.join(work, "src")
    os.makedirs(src, exist_ok=True)
    for name, text in (files or {"a.txt": "alpha\n", "ask.sh": ASK}).items():
        with open(os.path.join(src, name), "w") as f:
            f.write(text)
    exe = os.path.join(work, "setup.exe")
    subprocess.run([SFXBUILD, *options, "-o", exe, src], check=True, capture_output=True)
    return exe


class Pane:
    """A tmux server of its own with one pane running an interactive shell in a folder."""

    def __init__(self, work, cols=80, rows=25):
        self.socket = "sfxconsole%d_%d" % (os.getpid(), id(self))
        self.work = work
        env = "env -i PATH=%s HOME=%s TERM=xterm LANG=C" % (os.environ.get("PATH", "/usr/bin:/bin"), work)
        self.tmux("new-session", "-d", "-s", "t", "-x", str(cols), "-y", str(rows),
                  "cd %s && %s PS1='$ ' bash --norc --noprofile -i" % (work, env))
        self.wait_for("$")

    def tmux(self, *args):
        return subprocess.run(["tmux", "-L", self.socket, *args], capture_output=True, text=True).stdout

    def close(self):
        self.tmux("kill-server")

    def screen(self):
        return self.tmux("capture-pane", "-p", "-t", "t")

    def info(self, fmt):
        return self.tmux("display", "-p", "-t", "t", fmt).strip()

    def keys(self, *keys):
        self.tmux("send-keys", "-t", "t", *keys)

    def line(self, text):
        self.tmux("send-keys", "-t", "t", "-l", text)
        self.keys("Enter")

    def wait_for(self, text, gone=False, timeout=10.0):
        end = time.time() + timeout
        while True:
            s = self.screen()
            if (text in s) != gone or time.time() > end:
                return s
            time.sleep(0.1)

    def wait_file(self, name, timeout=10.0):
        """The file's text once a whole line is in it: the shell makes the file before the
        command writes to it."""
        path = os.path.join(self.work, name)
        end = time.time() + timeout
        text = ""
        while time.time() < end:
            if os.path.exists(path):
                with open(path) as f:
                    text = f.read()
                if text.endswith("\n"):
                    break
            time.sleep(0.1)
        return text


def title_place(screen):
    """(column, row) of the dialog's top-left corner, found by its title bar."""
    for row, text in enumerate(screen.split("\n")):
        at = text.find(TITLE[:15])  # cut in a narrow terminal
        if at >= 0:
            corner = text.rfind("[-]", 0, at)
            return corner - 1, row
    return None


@unittest.skipUnless(shutil.which("tmux"), "tmux is not installed")
class InTmux(unittest.TestCase):
    def setUp(self):
        self.work = tempfile.mkdtemp(prefix="sfxconsole")
        self.pane = None

    def tearDown(self):
        if self.pane:
            self.pane.close()
        shutil.rmtree(self.work, ignore_errors=True)

    def start(self, cols, rows, *options):
        make_sfx(self.work, "--folder", os.path.join(self.work, "out"), *options)
        self.pane = Pane(self.work, cols, rows)
        self.pane.line("stty -g > before")
        self.pane.line("./setup.exe")
        # In a narrow terminal the caption is cut: its beginning is enough.
        shown = self.pane.wait_for(TITLE[:15])
        return shown

    def test_the_dialog_follows_the_terminal_size(self):
        p = self.pane
        # 79 x 21 cells of dialog in a 40 x 12 terminal: its title bar at the top-left, and
        # a notice of the size it needs.
        shown = self.start(40, 12)
        self.assertEqual(title_place(self.pane.screen()), (0, 0), shown)
        self.assertIn("Terminal too small: 79x21 needed", shown)
        # Enlarged: centred again, the notice gone.
        self.pane.tmux("resize-window", "-t", "t", "-x", "100", "-y", "32")
        shown = self.pane.wait_for("Terminal too small", gone=True)
        self.assertEqual(title_place(shown), ((100 - 79) // 2, (32 - 21) // 2), shown)
        self.assertIn("Help      ]", shown)
        # A box over it, closed again.
        self.pane.keys("M-a")
        self.pane.wait_for("Parvel Software")
        # Shrunk below the dialog's size: the title bar stays on the screen.
        self.pane.keys("Escape")
        self.pane.wait_for("Parvel Software", gone=True)
        self.pane.tmux("resize-window", "-t", "t", "-x", "60", "-y", "15")
        shown = self.pane.wait_for("Terminal too small: 79x21 needed")
        self.assertEqual(title_place(shown), (0, 0), shown)
        self.pane.keys("Escape")
        self.pane.wait_for("Terminal too small", gone=True)
        self.pane.line("echo rc=$?")
        self.assertIn("\nrc=0", self.pane.wait_for("\nrc="))

    def test_ctrl_z_gives_the_terminal_back_and_fg_takes_it_again(self):
        self.start(80, 25)
        p = self.pane
        self.assertEqual(p.info("#{alternate_on}#{mouse_any_flag}"), "11")
        p.keys("C-z")
        shown = p.wait_for("Stopped")
        self.assertIn("Stopped", shown)
        self.assertEqual(p.info("#{alternate_on}#{mouse_any_flag}"), "00")  # no screen, no mouse
        p.line("stty -g > stopped")
        p.line("fg")
        shown = p.wait_for(TITLE)
        # The whole dialog is painted again and takes keys: Alt+A opens the About box.
        self.assertIn("Help      ]", shown)
        self.assertIn("+[-]", shown)  # LANG=C: frames in ASCII
        self.assertIn("Unzip To Folder:", shown)
        p.keys("M-a")
        self.assertIn("OK", p.wait_for("OK"))
        p.keys("Escape")
        p.wait_for("OK", gone=True)
        p.keys("Escape")
        p.wait_for(TITLE, gone=True)
        p.line("stty -g > after; echo done")
        p.wait_for("done")
        before = p.wait_file("before")
        self.assertEqual(p.wait_file("stopped"), before)
        self.assertEqual(p.wait_file("after"), before)

    def test_the_run_after_script_asks_on_the_terminal(self):
        self.start(80, 25, "--run", "ask.sh")
        p = self.pane
        p.keys("Enter")                                  # Unzip
        p.wait_for("2 file(s) unzipped successfully")
        p.keys("Enter")                                  # OK: the script runs
        shown = p.wait_for("Your name?")
        self.assertNotIn(TITLE, shown)                   # the terminal is the script's
        p.line("Ada")
        self.assertEqual(p.wait_file("out/answer.txt"), "Hi Ada\n")
        p.wait_for("successfully\n$")
        p.line("echo rc=$?")
        shown = p.wait_for("\nrc=")
        # The script's output, then the record of the run, then the shell again.
        self.assertIn("Your name? Ada\nanswered Ada\n2 file(s) unzipped successfully\n$ echo rc=$?\nrc=0\n", shown)

    def test_auto_on_a_terminal_leaves_the_result(self):
        make_sfx(self.work)
        self.pane = Pane(self.work)
        self.pane.line("./setup.exe -auto out; echo rc=$?")
        shown = self.pane.wait_for("\nrc=")
        self.assertIn("2 file(s) unzipped successfully\nrc=0", shown)
        self.assertTrue(os.path.exists(os.path.join(self.work, "out", "a.txt")))

    def test_ctrl_c_ends_with_130_and_the_terminal_as_it_was(self):
        self.start(80, 25)
        p = self.pane
        p.keys("C-c")
        p.wait_for(TITLE, gone=True)
        p.line("echo rc=$?; stty -g > after")
        self.assertIn("\nrc=130", p.wait_for("\nrc="))
        self.assertEqual(p.wait_file("after"), p.wait_file("before"))


class InAPty(unittest.TestCase):
    def setUp(self):
        self.work = tempfile.mkdtemp(prefix="sfxconsole")

    def tearDown(self):
        shutil.rmtree(self.work, ignore_errors=True)

    def run_in_pty(self, argv, typed, timeout=20.0):
        """Runs the program on a new terminal, typing each piece once the screen has moved
        on; everything it wrote, and its exit status."""
        env = {k: v for k, v in os.environ.items() if not k.startswith("W16_")}
        env.update(LANG="C.UTF-8", TERM="xterm")
        pid, fd = pty.fork()
        if pid == 0:
            os.chdir(self.work)
            os.execve(argv[0], argv, env)
        out = b""
        end = time.time() + timeout
        pending = list(typed)
        while time.time() < end:
            r, _, _ = select.select([fd], [], [], 0.3)
            if r:
                try:
                    chunk = os.read(fd, 65536)
                except OSError:
                    break
                if not chunk:
                    break
                out += chunk
            elif pending:
                os.write(fd, pending.pop(0))
        _, status = os.waitpid(pid, 0)
        os.close(fd)
        return out, status

    def test_a_password_with_letters_outside_ascii_is_typed(self):
        password = "ã€Øš"
        pw_file = os.path.join(self.work, "pw")
        with open(pw_file, "w", encoding="utf-8") as f:
            f.write(password)
        exe = make_sfx(self.work, "--password-file", pw_file, files={"secret.txt": "the secret\n"})
        out, status = self.run_in_pty([exe, "-auto", "out"], [password.encode("utf-8") + b"\r"])
        self.assertEqual(os.waitstatus_to_exitcode(status), 0, out)
        with open(os.path.join(self.work, "out", "secret.txt")) as f:
            self.assertEqual(f.read(), "the secret\n")
        self.assertIn(b"1 file(s) unzipped successfully", out)
        # A UTF-8 locale: frames are drawn with line-drawing characters.
        for glyph in "┌┐└┘─│":
            self.assertIn(glyph.encode("utf-8"), out)


class WithoutATerminal(unittest.TestCase):
    def setUp(self):
        self.work = tempfile.mkdtemp(prefix="sfxconsole")
        self.exe = make_sfx(self.work)

    def tearDown(self):
        shutil.rmtree(self.work, ignore_errors=True)

    def run_exe(self, *args, **env):
        e = {k: v for k, v in os.environ.items() if not k.startswith("W16_")}
        e.update(env)
        return subprocess.run([self.exe, *args], cwd=self.work, env=e, stdin=subprocess.DEVNULL,
                              capture_output=True, text=True)

    def test_nothing_to_answer_the_dialog_says_how_to_unzip(self):
        r = self.run_exe()
        self.assertEqual(r.returncode, 2, r.stderr)
        notice = "setup.exe: no terminal found; to unzip without one, run: %s -auto FOLDER\n" % self.exe
        self.assertEqual(r.stderr.count("no terminal found"), 1, r.stderr)
        self.assertIn(notice, r.stderr)
        self.assertFalse(os.path.exists(os.path.join(self.work, "out")))

    def test_headless_asked_for_a_script_or_auto_are_unchanged(self):
        script = os.path.join(self.work, "script")
        with open(script, "w") as f:
            f.write("")
        for args, env in (((), {"W16_DRIVER": "headless"}), ((), {"W16_SCRIPT": script}),
                          (("-auto", "out"), {})):
            r = self.run_exe(*args, **env)
            self.assertEqual(r.returncode, 0, (args, env, r.stderr))
            self.assertNotIn("no terminal found", r.stderr, (args, env))
        self.assertTrue(os.path.exists(os.path.join(self.work, "out", "a.txt")))

    def test_auto_with_a_password_nobody_gives_is_a_cancel_not_the_notice(self):
        # Unattended already: the password dialog cancelled is the run's answer (exit 1),
        # and the hint at -auto would only mislead.
        pw = os.path.join(self.work, "pw")
        with open(pw, "w") as f:
            f.write("secret\n")
        exe = make_sfx(self.work, "--password-file", pw)
        r = subprocess.run([exe, "-auto", "out"], cwd=self.work, stdin=subprocess.DEVNULL,
                           capture_output=True, text=True,
                           env={k: v for k, v in os.environ.items() if not k.startswith("W16_")})
        self.assertEqual(r.returncode, 1, r.stderr)
        self.assertNotIn("no terminal found", r.stderr)
        self.assertIn('dialog open caption="Parvel Self-Extractor - Password"', r.stderr)


if __name__ == "__main__":
    unittest.main()
