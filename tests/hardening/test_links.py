#!/usr/bin/env python3
"""What the target folder already holds, met by the real sfxstub (built by the real sfxbuild,
run headless and unattended): links in place of archive entries are replaced by plain files
and what they lead to keeps its bytes, whether overwriting is on or the question is answered
Yes; hidden files get the question like any other; and a TEMP folder that does not exist yet
is made under the very name TMPDIR gives.

    SFX_BINARY_DIR=build python3 tests/hardening/test_links.py [-v] [Class[.test]]
"""
import os
import shutil
import subprocess
import sys
import unittest

import sfxlab
from hardcase import HardeningCase

# The archive's files: two where links wait, one where a dangling link waits, a hidden one.
FILES = {
    "f.txt": b"the entry's own bytes\n",
    "sub/g.txt": b"a file in a folder of the archive\n",
    "dangling.txt": b"made where a link pointed nowhere\n",
    ".config": b"settings from the archive\n",
}
PRECIOUS = b"must not change"
OLD_CONFIG = b"the user's own settings\n"
QUESTION = sfxlab.text_pattern(sfxlab.OVERWRITE_QUESTION)


class TargetFolderHolds(HardeningCase):
    def setUp(self):
        super().setUp()
        src = self.path("src")
        for name, data in FILES.items():
            os.makedirs(os.path.dirname(os.path.join(src, name)), exist_ok=True)
            with open(os.path.join(src, name), "wb") as f:
                f.write(data)
        self.exe = {}
        for label, options in (("prompt", ()), ("overwrite", ("--overwrite",))):
            out = self.path(label + ".exe")
            sfxlab.sfxbuild(src, out, *options)
            self.exe[label] = out

    def run_into(self, exe, prepare, script=None, args=None, env_of=None):
        """Runs the self-extractor headless from a scratch drive C: after prepare(scratch) has
        laid out the target; returns (run log, exit code, boxes, scratch)."""
        scratch = sfxlab.new_scratch(self.tmp)
        prepare(scratch)
        program = os.path.join(scratch, sfxlab.PROGRAM)  # on drive C:, where it finds itself
        shutil.copyfile(exe, program)
        os.chmod(program, 0o755)
        run_env = {k: v for k, v in os.environ.items() if not k.startswith("W16_")}
        run_env.update(sfxlab.SANITIZER_ENV)
        run_env.update({"W16_DRIVER": "headless", "W16_DRIVES": "C=" + scratch,
                        "TMPDIR": os.path.join(scratch, sfxlab.TARGET)})
        run_env.update(env_of(scratch) if env_of else {})
        if script is not None:
            with open(os.path.join(scratch, "script.txt"), "w") as f:
                f.write(script)
            run_env["W16_SCRIPT"] = os.path.join(scratch, "script.txt")
        argv = [program] + (args if args is not None else ["-auto", "C:\\" + sfxlab.TARGET])
        p = subprocess.run(argv, cwd=scratch, env=run_env, stdin=subprocess.DEVNULL,
                           capture_output=True, timeout=60)
        log = p.stderr.decode("utf-8", "replace")
        self.assertFalse(any(m in log for m in sfxlab.SANITIZER_MARKS), log)
        return log, p.returncode, sfxlab.parse_boxes(log), scratch

    def plant(self, scratch):
        """The target folder with links where the archive's files go, and a hidden file."""
        elsewhere = os.path.join(scratch, "beside")
        os.makedirs(os.path.join(elsewhere, "dir"))
        for rel in ("file", "dir/inner"):
            with open(os.path.join(elsewhere, rel), "wb") as f:
                f.write(PRECIOUS)
        out = os.path.join(scratch, sfxlab.TARGET)
        os.makedirs(os.path.join(out, "sub"))
        os.symlink(os.path.join(elsewhere, "file"), os.path.join(out, "f.txt"))
        os.symlink("../../beside/dir/inner", os.path.join(out, "sub", "g.txt"))
        os.symlink(os.path.join(elsewhere, "missing"), os.path.join(out, "dangling.txt"))
        with open(os.path.join(out, ".config"), "wb") as f:
            f.write(OLD_CONFIG)

    def assertNothingWrittenThrough(self, scratch):
        beside = os.path.join(scratch, "beside")
        for rel in ("file", "dir/inner"):
            with open(os.path.join(beside, rel), "rb") as f:
                self.assertEqual(f.read(), PRECIOUS, rel)
        self.assertFalse(os.path.lexists(os.path.join(beside, "missing")))

    def assertPlainFiles(self, scratch, names):
        out = os.path.join(scratch, sfxlab.TARGET)
        for name in names:
            p = os.path.join(out, name)
            self.assertFalse(os.path.islink(p), name)
            with open(p, "rb") as f:
                self.assertEqual(f.read(), FILES[name], name)

    def questions(self, boxes):
        return [b.text for b in boxes if QUESTION.match(b.text)]

    def test_overwrite_without_prompting_replaces_the_links(self):
        log, rc, boxes, scratch = self.run_into(self.exe["overwrite"], self.plant)
        self.assertEqual(rc, 0, log)
        self.assertEqual(self.questions(boxes), [], log)
        self.assertNothingWrittenThrough(scratch)
        self.assertPlainFiles(scratch, FILES)

    def test_yes_to_the_question_replaces_the_links_and_the_hidden_file(self):
        log, rc, boxes, scratch = self.run_into(self.exe["prompt"], self.plant,
                                                script="answer Yes\n" * 8)
        self.assertEqual(rc, 0, log)
        asked = self.questions(boxes)
        # The hidden file and the two links that lead to files are asked about; the dangling
        # link leads to nothing that could be overwritten.
        self.assertEqual(len(asked), 3, log)
        for name in (".config", "f.txt", "g.txt"):
            self.assertTrue(any(name in q for q in asked), (name, asked))
        self.assertNothingWrittenThrough(scratch)
        self.assertPlainFiles(scratch, FILES)

    def test_no_to_the_question_keeps_the_hidden_file_and_the_links(self):
        log, rc, boxes, scratch = self.run_into(self.exe["prompt"], self.plant,
                                                script="answer No\n" * 8)
        self.assertEqual(rc, 0, log)
        self.assertEqual(len(self.questions(boxes)), 3, log)
        out = os.path.join(scratch, sfxlab.TARGET)
        with open(os.path.join(out, ".config"), "rb") as f:
            self.assertEqual(f.read(), OLD_CONFIG)
        self.assertTrue(os.path.islink(os.path.join(out, "f.txt")))
        self.assertTrue(os.path.islink(os.path.join(out, "sub", "g.txt")))
        self.assertNothingWrittenThrough(scratch)

    def test_a_temp_folder_not_there_yet_keeps_its_case(self):
        # No folder on the command line nor in the settings: the folder is TEMP, made from
        # TMPDIR, and the run makes it under exactly that name.
        for name in ("tmpd", "Tmp Dir", "lower/Mixed"):
            with self.subTest(name=name):
                def prepare(scratch):
                    os.makedirs(os.path.join(scratch, "lower"))
                log, rc, boxes, scratch = self.run_into(
                    self.exe["overwrite"], prepare, args=["-auto"],
                    env_of=lambda scratch: {"TMPDIR": os.path.join(scratch, name)})
                self.assertEqual(rc, 0, log)
                folder = os.path.join(scratch, name)
                parent = os.path.dirname(folder)
                self.assertIn(os.path.basename(folder), os.listdir(parent), log)
                self.assertNotIn(os.path.basename(folder).upper(), os.listdir(parent), log)
                with open(os.path.join(folder, "f.txt"), "rb") as f:
                    self.assertEqual(f.read(), FILES["f.txt"])


if __name__ == "__main__":
    os.chdir(os.path.dirname(os.path.abspath(__file__)))
    sys.path.insert(0, os.getcwd())
    unittest.main()
