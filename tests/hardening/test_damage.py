#!/usr/bin/env python3
"""Damage sweep: self-extractors made from archives of Info-ZIP zip and Python's zipfile
(stored, deflated, encrypted), copied with the file cut at many offsets and with single bytes
changed at many places: in the stub's tail, the header record, the settings block, the ZIP
records and the entries' data. Every copy runs through the real sfxstub, headless and
unattended, on a scratch drive of its own, with a time limit. Each run must end with exit 0,
1 or 2, with one of the program's own messages, never crash, hang or trip a sanitizer, never
write outside the target folder, and never report success over damaged output.

The sample is deterministic. SFX_SWEEP_SCALE=n (default 1) takes n times as many offsets;
SFX_SWEEP_KEEP=DIR keeps the copies that failed there.

    SFX_BINARY_DIR=build python3 tests/hardening/test_damage.py [-v]
"""
import collections
import concurrent.futures
import os
import shutil
import struct
import subprocess
import sys
import unittest

import sfxlab
from hardcase import SAMPLE_FILES, HardeningCase, workers

SCALE = max(1, int(os.environ.get("SFX_SWEEP_SCALE", "1")))
KEEP = os.environ.get("SFX_SWEEP_KEEP")
MASKS = [0xFF, 0x01, 0x80, 0x7F, 0x10, 0x55, 0x08, 0xFE]
PASSWORD = "s3cret"
# Every message a damaged file may give (the password dialog's memory message is not one).
DAMAGE_MESSAGES = set(sfxlab.ERROR_TEXTS) - {sfxlab.NO_MEMORY_RESOURCES}
# Without long names the files are made under their 8.3 names, in upper case.
LOWER_NAMES = {n.lower(): b for n, b in SAMPLE_FILES.items()}


def loaded_end(data):
    """Where the bytes that the host's loader maps into memory end (ELF program headers):
    the stub's tail behind them is read only by the program's own check."""
    if data[:4] != b"\x7fELF" or data[4] != 2:
        raise AssertionError("the stub is not a 64-bit ELF file")
    phoff, = struct.unpack_from("<Q", data, 0x20)
    phentsize, phnum = struct.unpack_from("<HH", data, 0x36)
    end = 0
    for i in range(phnum):
        p_type, _, p_offset, _, _, p_filesz = struct.unpack_from("<IIQQQQ", data, phoff + i * phentsize)
        if p_type == 1:
            end = max(end, p_offset + p_filesz)
    return end


def records(data, start):
    """The ZIP records of the archive part, walked as the program walks them: (kind, offset,
    header length, data length)."""
    found, at = [], start
    while at + 4 <= len(data):
        sig = data[at:at + 4]
        if sig == b"PK\x03\x04":
            _, flags, _, _, _, _, csize, _, nlen, xlen = struct.unpack_from("<HHHHHIIIHH", data, at + 4)
            head = 30 + nlen + xlen
            found.append(("local", at, head, csize))
            at += head + csize + (16 if flags & 8 else 0)
        elif sig == b"PK\x01\x02":
            nlen, xlen, clen = struct.unpack_from("<HHH", data, at + 28)
            found.append(("central", at, 46 + nlen + xlen + clen, 0))
            at += 46 + nlen + xlen + clen
        elif sig == b"PK\x05\x06":
            found.append(("end", at, 22, 0))
            break
        else:
            raise AssertionError("unexpected record at %d" % at)
    return found


def spread(first, end, count, phase=0):
    """count offsets spread evenly over [first, end)."""
    length = end - first
    if length <= 0 or count <= 0:
        return []
    count = min(count, length)
    return sorted({first + (i * length + phase % max(1, length // count)) // count
                   for i in range(count)})


class Point:
    """One damaged copy: a cut at an offset, or a byte changed there."""

    def __init__(self, region, kind, offset, mask=0):
        self.region, self.kind, self.offset, self.mask = region, kind, offset, mask

    def apply(self, data):
        if self.kind == "cut":
            return bytes(data[:self.offset])
        copy = bytearray(data)
        copy[self.offset] ^= self.mask
        return bytes(copy)

    def __repr__(self):
        what = "cut at" if self.kind == "cut" else "xor 0x%02x at" % self.mask
        return "%s %s %d" % (self.region, what, self.offset)


class Subject:
    """A self-extractor to damage, with the layout facts the sweep needs."""

    def __init__(self, name, data, checked, end_checked, password=None, env=None):
        self.name, self.data, self.checked, self.end_checked = name, bytes(data), checked, end_checked
        self.password, self.env = password, env
        self.header = data.index(sfxlab.MAGIC)
        self.settings = sfxlab.header_field(data, sfxlab.H_SETTINGS)
        self.start = sfxlab.archive_start(data)
        self.tail = loaded_end(data)
        self.records = records(data, self.start)
        self.end_record = [r for r in self.records if r[0] == "end"][0][1]
        self.locals = [r for r in self.records if r[0] == "local"]

    def points(self):
        s, pts, n = SCALE, [], 0

        def xor(region, offsets):
            nonlocal n
            for off in offsets:
                pts.append(Point(region, "xor", off, MASKS[n % len(MASKS)]))
                n += 1

        def cut(region, offsets):
            pts.extend(Point(region, "cut", off) for off in offsets)

        xor("stub tail", spread(self.tail, self.settings, 5 * s))
        cut("stub tail", spread(self.tail, self.settings, 2 * s, phase=7))
        # The magic's first byte and bytes of every field of the header record.
        fields = [0, 8, 12, 14, 15, 16, 19, 20, 23, 24, 27, 28, 29]
        if s > 1:
            fields = range(sfxlab.HEADER_FIELDS_END)
        xor("header", [self.header + f for f in fields])
        xor("settings", spread(self.settings, self.start, 4 * s))
        cut("settings", spread(self.settings, self.start, 2 * s, phase=3))
        heads = []
        for kind, at, head, _ in self.records:
            heads.extend(range(at, at + head))
        step = max(1, len(heads) // (28 * s))
        xor("zip header", heads[1::step])
        data_bytes = []
        for _, at, head, length in self.locals:
            data_bytes.extend(range(at + head, at + head + length))
        xor("zip data", data_bytes[::max(1, len(data_bytes) // (12 * s))])
        cut("zip", spread(self.start + 1, len(self.data), 14 * s, phase=5))
        return pts


class DamageSweep(HardeningCase):
    """A few hundred damaged copies (more with SFX_SWEEP_SCALE)."""

    def subjects(self):
        subjects = []
        deflated = self.infozip("deflated.zip", "-9")
        subjects.append(Subject("zip -9", self.built(deflated, "--folder", "C:\\FROM_SETTINGS",
                                                     "--title", "Damage"), True, True))
        stored = self.pyzip("stored.zip", 0)
        subjects.append(Subject("zipfile stored", self.built(stored), True, True))
        subjects.append(Subject("zipfile stored, no long names", self.built(stored), True, True,
                                env={"W16_LFN": "0"}))
        sevenzip = self.path("7z.zip")
        subprocess.run(["7z", "a", "-bd", "-y", "-tzip", "-mx=5", sevenzip] + sorted(SAMPLE_FILES),
                       cwd=self.path("src"), check=True, capture_output=True)
        subjects.append(Subject("7z", self.built(sevenzip), True, True))
        encrypted = self.infozip("encrypted.zip", "-P", PASSWORD)
        subjects.append(Subject("zip -P", self.built(encrypted, "--password-protected"), True, True,
                                password=PASSWORD))
        subjects.append(Subject("zip -9, unchecked", self.built(deflated, "--no-stub-crc",
                                                                "--no-end-check",
                                                                "--folder", "C:\\FROM_SETTINGS"),
                                False, False))
        return subjects

    def judge(self, subject, point, run):
        """What is wrong with one run of one damaged copy (empty: nothing)."""
        problems = sfxlab.soundness_problems(run, DAMAGE_MESSAGES)
        got = sfxlab.tree(run.out)
        originals = set(SAMPLE_FILES.values())
        last = sfxlab.error_kind(run.errors[-1].text) if run.errors else None
        if run.rc == 1 and not run.cancelled:
            problems.append("exit 1 (cancelled) without a question or dialog cancelled")
        if run.rc == 0:
            wrong = [n for n, b in got.items() if b not in originals]
            if wrong:
                problems.append("success, yet wrong content in %s" % wrong)
        if subject.checked and point.offset < subject.start:
            # Everything before the archive is covered by the stub check.
            if last != sfxlab.HEADER_CORRUPT or run.rc != 2:
                problems.append("a change the stub check covers, not reported as header corrupt")
            if os.path.exists(run.out):
                problems.append("files written after a failed stub check")
        if not subject.checked and point.region == "stub tail" and point.kind == "xor":
            if run.rc != 0 or got != {n.replace("/", os.sep): b for n, b in SAMPLE_FILES.items()}:
                problems.append("an unchecked stub's tail changed, yet the archive was not unzipped")
        if point.kind == "cut" and point.offset > subject.start:
            if subject.end_checked and point.offset < subject.end_record + 4:
                if last != sfxlab.DAMAGED or os.path.exists(run.out):
                    problems.append("a cut before the end record, not found at start-up (text 33)")
            elif last != sfxlab.READ_ERROR:
                problems.append("a cut archive, not reported as a read error (text 30)")
            for n, b in got.items():
                original = LOWER_NAMES.get(n.replace(os.sep, "/").lower())
                if original is None or not original.startswith(b):
                    problems.append("a cut archive left %s that is no prefix of the original" % n)
        return problems

    def test_damaged_copies(self):
        subjects = self.subjects()
        jobs = [(s, p) for s in subjects for p in s.points()]
        failures, outcomes = [], collections.Counter()
        # Each run's drive is a folder of its own under self.tmp: nothing may reach beside it.
        before = set(os.listdir(self.tmp))

        def one(job):
            subject, point = job
            exe = point.apply(subject.data)
            run = sfxlab.run_stub(exe, self.tmp, password=subject.password, env=subject.env)
            problems = self.judge(subject, point, run)
            shutil.rmtree(run.scratch, ignore_errors=True)
            return subject, point, exe, run, problems

        with concurrent.futures.ThreadPoolExecutor(workers()) as pool:
            for subject, point, exe, run, problems in pool.map(one, jobs):
                last = sfxlab.error_kind(run.errors[-1].text) if run.errors else None
                outcomes[(run.rc, (last or "-")[:40])] += 1
                if problems:
                    failures.append("%s, %r: %s\n%s" % (subject.name, point, "; ".join(problems),
                                                         run.describe()))
                    if KEEP:
                        os.makedirs(KEEP, exist_ok=True)
                        name = "%s-%s-%d.exe" % (subject.name.replace(" ", "_").replace(",", ""),
                                                 point.kind, point.offset)
                        with open(os.path.join(KEEP, name), "wb") as f:
                            f.write(exe)
        self.assertEqual(set(os.listdir(self.tmp)), before, "written beside the runs' drives")
        summary = "\n".join("  exit %d, %s: %d" % (rc, msg, n) for (rc, msg), n in sorted(outcomes.items()))
        sys.stderr.write("\n%d damaged copies of %d self-extractors:\n%s\n"
                         % (len(jobs), len(subjects), summary))
        self.assertFalse(failures, "%d of %d runs failed:\n\n%s" % (len(failures), len(jobs),
                                                                    "\n\n".join(failures[:12])))


if __name__ == "__main__":
    unittest.main()
