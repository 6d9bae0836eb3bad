#!/usr/bin/env python3
"""Faults injected through the machine while the real program runs: a drive that fills up at
several points of a run, a read that fails at every phase, each allocation of the start-up
sequence and of the password dialog failing in turn, and no free timer. Each run must end
with the message its phase gives, a clean exit and no sanitizer report, and keep what was
already written.

    SFX_BINARY_DIR=build python3 tests/hardening/test_faults.py [-v] [Class[.test]]
"""
import concurrent.futures
import os
import sys
import unittest
import zipfile

import sfxlab
from hardcase import SAMPLE_FILES, HardeningCase, workers
from sfxlab import Entry

# The order in which a zipfile archive of SAMPLE_FILES holds its files.
ORDER = sorted(SAMPLE_FILES)


def expected_after_full_drive(limit):
    """Where a drive that takes `limit` bytes stops the run: the file named in text 29 and
    the files the target folder then holds (complete ones, and the cut one)."""
    written, files = 0, {}
    for name in ORDER:
        data = SAMPLE_FILES[name]
        if data and written + len(data) > limit:
            files[name] = data[:limit - written]
            return name, files
        files[name] = data
        written += len(data)
    return None, files


class FullDrive(HardeningCase):
    """The target drive fills up: text 29 names the file, the partial file stays, the run
    ends with a failure."""

    def test_full_at_several_points(self):
        sizes = [len(SAMPLE_FILES[n]) for n in ORDER]
        first, second = sizes[0], sizes[0] + sizes[1]
        limits = [0, 1, 2047, 2048, 2049, first - 1, first, first + 1, first + 4096, second,
                  second + 29, sum(sizes)]
        for method, label in ((zipfile.ZIP_STORED, "stored"), (zipfile.ZIP_DEFLATED, "deflated")):
            exe = self.built(self.pyzip(label + ".zip", method))
            for limit in limits:
                with self.subTest(method=label, limit=limit):
                    run = self.run_sound(exe, env={"W16_DISK_FULL": "C:%d" % limit})
                    failing, files = expected_after_full_drive(limit)
                    got = {k.replace(os.sep, "/"): v for k, v in sfxlab.tree(run.out).items()}
                    if failing is None:
                        self.assertSucceeded(run)
                    else:
                        self.assertFailedWith(run, sfxlab.WRITE_ERROR)
                        self.assertEqual(run.errors[-1].text.lower(),
                                         sfxlab.WRITE_ERROR.replace(
                                             "%s", "c:\\out\\" + failing.replace("/", "\\")).lower())
                        self.assertEqual(len(run.errors), 1, run.describe())
                    self.assertEqual(got, files, run.describe())


PHASES = [sfxlab.HEADER_CORRUPT, sfxlab.DAMAGED, sfxlab.READ_ERROR, None]


class FailingRead(HardeningCase):
    """The n-th read fails: at start-up the header-corrupt message (the stub check and the
    settings) or text 33 (the end record), during the run text 30 with the program's path
    (every read of the run: records, names, data, encryption headers); beyond the last read
    the run succeeds. The phases come in this order."""

    EXPECTED = {k.replace("/", os.sep): v for k, v in SAMPLE_FILES.items()}

    def outcome(self, exe, n, password):
        run = self.run_sound(exe, env={"W16_FAIL_READ": str(n)}, password=password)
        if run.rc == 0:
            self.assertEqual(sfxlab.tree(run.out), self.EXPECTED, run.describe())
            return None
        self.assertEqual(run.rc, 2, run.describe())
        self.assertEqual(len(run.errors), 1, run.describe())
        kind = sfxlab.error_kind(run.errors[0].text)
        self.assertIn(kind, PHASES, run.describe())
        if kind == sfxlab.READ_ERROR:
            self.assertEqual(run.errors[0].text.lower(),
                             sfxlab.READ_ERROR.replace("%s", "c:\\" + sfxlab.PROGRAM).lower())
        else:
            self.assertFalse(os.path.exists(run.out), run.describe())
        return kind

    def first_at_or_after(self, outcome, phase, low, high):
        """The smallest n in [low, high] whose outcome comes at or after `phase`."""
        rank = PHASES.index
        while low < high:
            mid = (low + high) // 2
            if rank(outcome(mid)) >= rank(phase):
                high = mid
            else:
                low = mid + 1
        return low

    def check_phases(self, exe, password=None):
        def outcome(n):
            return self.outcome(exe, n, password)

        top = 1 << 14
        self.assertIsNone(outcome(top), "more reads than expected")
        end_check = self.first_at_or_after(outcome, sfxlab.DAMAGED, 1, top)
        success = self.first_at_or_after(outcome, None, end_check, top)
        picks = {1, 2, end_check - 2, end_check - 1, end_check, success}
        picks |= set(range(end_check + 1, success, max(1, (success - end_check) // 40)))
        seen = {n: outcome(n) for n in sorted(picks) if n >= 1}
        ranks = [PHASES.index(seen[n]) for n in sorted(seen)]
        self.assertEqual(ranks, sorted(ranks), seen)
        self.assertEqual(seen[end_check], sfxlab.DAMAGED, seen)
        self.assertEqual(seen[end_check - 1], sfxlab.HEADER_CORRUPT, seen)  # the settings read
        self.assertEqual({seen[n] for n in seen if end_check < n < success}, {sfxlab.READ_ERROR})
        sys.stderr.write("\n%s: reads of the stub check and settings 1-%d, end record %d, "
                         "run %d-%d\n" % (self.id().rsplit(".", 1)[-1], end_check - 1, end_check,
                                          end_check + 1, success - 1))

    def test_every_phase_deflated(self):
        self.check_phases(self.built(self.pyzip("deflated.zip", zipfile.ZIP_DEFLATED),
                                     "--folder", "C:\\X"))

    def test_every_phase_encrypted(self):
        self.check_phases(self.built(self.infozip("encrypted.zip", "-P", "pw"),
                                     "--password-protected"), password="pw")


# What a failed allocation may end with: the start-up messages, the decoder's, the password
# dialog's.
ALLOCATION_MESSAGES = {sfxlab.HEADER_CORRUPT, sfxlab.NOT_ENOUGH_MEMORY, sfxlab.NO_MEMORY_RESOURCES}


def spans(outcomes):
    """[(n, outcome)] as "1-5 outcome, 6 other, ..."."""
    parts = []
    for n, what in outcomes:
        if parts and parts[-1][2] == what and parts[-1][1] == n - 1:
            parts[-1][1] = n
        else:
            parts.append([n, n, what])
    return ", ".join(("%d" % a if a == b else "%d-%d" % (a, b)) + " " + str(w)[:40]
                     for a, b, w in parts)


class FailingAllocation(HardeningCase):
    """Each allocation fails in turn, in the local and in the global heap, until the runs no
    longer fail: each run ends with its message and exit 2, or goes on without what it could
    not have (and then unzips everything or reports why not)."""

    def sweep(self, exe, heap, password=None, expected=None, allowed=ALLOCATION_MESSAGES,
              script=None):
        """Fails allocation n = 1, 2, ... of the heap until three runs in a row unzip
        everything; returns [(n, outcome)]."""
        outcomes, clean, n = [], 0, 0

        def one(k):
            return k, sfxlab.run_stub(exe, self.tmp, env={"W16_FAIL_" + heap: str(k)},
                                      script=script, password=password)

        with concurrent.futures.ThreadPoolExecutor(workers()) as pool:
            while clean < 3:
                self.assertLess(n, 400, "allocations never stop failing: %s" % outcomes[-5:])
                batch = list(pool.map(one, range(n + 1, n + 1 + 2 * workers())))
                for k, run in batch:
                    if clean >= 3:
                        break
                    n = k
                    problems = sfxlab.soundness_problems(run, allowed)
                    where = "allocation %d failing: %s" % (k, run.describe())
                    self.assertFalse(problems, where)
                    if run.rc == 0 and not run.errors:
                        self.assertEqual(sfxlab.tree(run.out), expected, where)
                        clean += 1
                        outcomes.append((k, "unzipped"))
                        continue
                    clean = 0
                    if run.errors:
                        self.assertEqual(run.rc, 2, where)
                        self.assertEqual(len(run.errors), 1, where)
                        outcomes.append((k, sfxlab.error_kind(run.errors[0].text)))
                    else:
                        # Gone on without it: nothing may be reported as unzipped.
                        self.assertNotEqual(run.rc, 0, where)
                        outcomes.append((k, "exit %d, no message" % run.rc))
        del outcomes[-3:]
        sys.stderr.write("\n%s heap, %s: %d allocations failed in turn: %s\n"
                         % (heap.lower(), self.id().rsplit(".", 1)[-1], n - 3, spans(outcomes)))
        return outcomes

    # One self-extractor for both sweeps: a start-up message (a block of its own), a dialog
    # title, and encrypted stored entries, so that the password dialog is made as well, and
    # nothing is allocated during the run itself.
    ENTRIES = {"a.txt": b"alpha" * 100, os.path.join("b", "c.txt"): b"gamma"}

    def archive(self):
        return sfxlab.make_sfx([Entry(name.replace(os.sep, "/").encode(), data, flags=1, password=b"pw")
                                for name, data in self.ENTRIES.items()],
                               settings=sfxlab.settings_strings(b"", b"", b"Welcome", b"Faults"),
                               flags=sfxlab.SFX_PASSWORD | sfxlab.SFX_CUSTOM_TITLE)

    SCRIPT = "answer OK\n"  # the start-up message; then the password is typed

    # A password dialog that cannot be made lets the run go on without a password: the
    # first encrypted entry then fails with text 0.
    OUTCOMES = ALLOCATION_MESSAGES | {sfxlab.NO_PASSWORD}

    def test_every_local_allocation(self):
        outcomes = {o for _, o in self.sweep(self.archive(), "LOCAL", password="pw",
                                             script=self.SCRIPT, allowed=self.OUTCOMES,
                                             expected=self.ENTRIES)}
        # The engine's buffers and the text table; the decoder's tables; the password
        # dialog's template block.
        self.assertLessEqual(ALLOCATION_MESSAGES, outcomes)

    def test_every_global_allocation(self):
        outcomes = {o for _, o in self.sweep(self.archive(), "GLOBAL", password="pw",
                                             script=self.SCRIPT, allowed=self.OUTCOMES,
                                             expected=self.ENTRIES)}
        self.assertIn(sfxlab.HEADER_CORRUPT, outcomes)  # the copy of the stub for its check

    def test_decoder_tables_during_a_run(self):
        # Deflate blocks build their tables from the local heap during the run: a failure
        # there fails the run with "not enough memory" and keeps what was written.
        big = b"".join(b"line %d of a text that compresses\n" % i for i in range(8000))
        exe = sfxlab.make_sfx([Entry(b"first.txt", b"first"), Entry(b"big.bin", big, method=8)])

        def run(n):
            return self.run_sound(exe, env={"W16_FAIL_LOCAL": str(n)},
                                  allowed_errors=ALLOCATION_MESSAGES)

        def smallest(test, low=1, high=1 << 12):
            while low < high:
                mid = (low + high) // 2
                if test(run(mid)):
                    high = mid
                else:
                    low = mid + 1
            return low

        done = smallest(lambda r: r.rc == 0)
        in_run = smallest(lambda r: "first.txt" in sfxlab.tree(r.out), high=done)
        self.assertLess(in_run, done, "no allocation during the run")
        for n in sorted({in_run, (in_run + done) // 2, done - 1}):
            with self.subTest(allocation=n):
                r = run(n)
                self.assertFailedWith(r, sfxlab.NOT_ENOUGH_MEMORY)
                got = sfxlab.tree(r.out)
                self.assertEqual(got.get("first.txt"), b"first", r.describe())
                self.assertTrue(big.startswith(got.get("big.bin", b"")), r.describe())


class NoTimer(HardeningCase):
    """No timer is free: the meter is shown at once and the run goes on as usual, also past
    64 KiB of output (where the meter is moved) and with header sizes that do not fit."""

    def test_runs_without_a_timer(self):
        # The overwrite question brings the meter up to date before it asks.
        big = bytes((i * 31 + (i >> 9)) & 0xFF for i in range(300000))
        entries = [Entry(b"big.bin", big, method=8), Entry(b"small.txt", b"small"),
                   Entry(b"small.txt", b"again")]
        for total in (None, 0, 1, 65536, 0xFFFFFFFF):
            with self.subTest(total_size=total):
                exe = sfxlab.make_sfx(entries, total_size=total)
                run = self.run_sound(exe, env={"W16_TIMERS": "0"}, script="answer Yes\n")
                self.assertSucceeded(run)
                self.assertEqual(sfxlab.tree(run.out), {"big.bin": big, "small.txt": b"again"})

    def unzipping_row(self, timers):
        """The screen row that shows "Unzipping" while the overwrite question of a run is up
        (on a virtual clock, so that a timer set at Unzip has not fired yet)."""
        big = bytes((i * 7) & 0xFF for i in range(100000))
        exe = sfxlab.make_sfx([Entry(b"big.bin", big, method=8), Entry(b"big.bin", b"again")])
        shot = self.path("screen-%s.txt" % timers)
        run = self.run_sound(exe, env={"W16_TIMERS": timers, "W16_CLOCK": "virtual"},
                             script="screenshot %s\nanswer Yes\n" % shot)
        self.assertSucceeded(run)
        with open(shot, encoding="utf-8", errors="replace") as f:
            rows = [i for i, line in enumerate(f.read().splitlines()) if "Unzipping big.bin" in line]
        self.assertEqual(len(rows), 1, run.describe())
        return rows[0]

    def test_meter_shown_at_once(self):
        # Without a timer the meter takes the status line's place at once and shows the text
        # itself; with one, the status line shows it until the timer fires.
        self.assertNotEqual(self.unzipping_row("0"), self.unzipping_row("4"))


if __name__ == "__main__":
    unittest.main()
