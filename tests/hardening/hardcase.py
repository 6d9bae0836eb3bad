"""The test case base of the hardening tests: a scratch folder per test, runs of the real
stub that must be sound whatever happens, and a few archives made by the real ZIP tools."""
import os
import shutil
import subprocess
import tempfile
import unittest
import zipfile

import sfxlab

# Small files of the kinds archives carry, with a subfolder, an empty file and a file of
# several output buffers, so that a run writes in more than one piece.
SAMPLE_FILES = {
    "readme.txt": b"Read me first.\r\nSecond line.\r\n",
    "empty.dat": b"",
    "docs/manual.txt": b"".join(b"Line %05d of the manual, with some text.\n" % i for i in range(300)),
    "bin/data.bin": bytes((i * 7919 + (i >> 5) * 31) & 0xFF for i in range(9000)),
}


def workers():
    """Parallel runs: SFX_HARDENING_JOBS, else half the cores, at least one and at most four."""
    if os.environ.get("SFX_HARDENING_JOBS"):
        return max(1, int(os.environ["SFX_HARDENING_JOBS"]))
    return max(1, min(4, (os.cpu_count() or 2) // 2))


class HardeningCase(unittest.TestCase):
    def setUp(self):
        for tool in (sfxlab.SFXSTUB, sfxlab.SFXBUILD):
            if not os.access(tool, os.X_OK):
                self.fail("not built: %s" % tool)
        self.tmp = tempfile.mkdtemp(prefix="sfx-hard-")

    def tearDown(self):
        shutil.rmtree(self.tmp, ignore_errors=True)

    def path(self, *parts):
        return os.path.join(self.tmp, *parts)

    def run_sound(self, exe, allowed_errors=None, **kw):
        """Runs the stub and fails the test unless the run was sound (see soundness_problems)."""
        run = sfxlab.run_stub(exe, self.tmp, **kw)
        problems = sfxlab.soundness_problems(run, allowed_errors)
        self.assertFalse(problems, run.describe())
        return run

    def assertFailedWith(self, run, message):
        """The run failed (exit 2) and its last error box is this message of the table."""
        self.assertEqual(run.rc, 2, run.describe())
        self.assertTrue(run.errors, run.describe())
        self.assertEqual(sfxlab.error_kind(run.errors[-1].text), message, run.describe())

    def assertSucceeded(self, run):
        self.assertEqual(run.rc, 0, run.describe())
        self.assertFalse(run.errors, run.describe())

    # Archives of the real tools, over SAMPLE_FILES.
    def sample_tree(self):
        src = self.path("src")
        for name, data in SAMPLE_FILES.items():
            p = os.path.join(src, name)
            os.makedirs(os.path.dirname(p), exist_ok=True)
            with open(p, "wb") as f:
                f.write(data)
        return src

    def infozip(self, name, *options):
        src = self.sample_tree()
        archive = self.path(name)
        subprocess.run(["zip", "-q", "-r", *options, archive] + sorted(SAMPLE_FILES), cwd=src,
                       check=True)
        return archive

    def pyzip(self, name, method):
        archive = self.path(name)
        with zipfile.ZipFile(archive, "w", method) as z:
            for n in sorted(SAMPLE_FILES):
                z.writestr(zipfile.ZipInfo(n, (2023, 11, 14, 9, 26, 40)), SAMPLE_FILES[n],
                           compress_type=method)
        return archive

    def built(self, archive, *options):
        exe = self.path(os.path.basename(archive) + ".exe")
        sfxlab.sfxbuild(archive, exe, *options)
        with open(exe, "rb") as f:
            return bytearray(f.read())
