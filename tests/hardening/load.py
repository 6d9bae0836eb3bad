#!/usr/bin/env python3
"""Load cases of the self-extractor, run by load.sh (not part of CI): an archive of 20,000
small entries and one entry of 3 GiB, stored and deflated, each made into a self-extractor by
sfxbuild and unzipped completely by sfxstub (headless, unattended). Each case checks that
every file came out whole (sizes and CRC-32 against the values computed while the data was
made) and measures the time and the peak memory (maximum resident set size) of the program;
the peak of the large cases must stay within a small margin of a run with a small archive.

    python3 tests/hardening/load.py --build BUILD [--work DIR] [--size BYTES] [--cases ...]
"""
import argparse
import base64
import os
import re
import shutil
import struct
import subprocess
import sys
import time
import zipfile
import zlib

os.environ.pop("DISPLAY", None)  # these runs mean no window system: a desktop's DISPLAY changes nothing

GIB = 1 << 30
CHUNK = 1 << 20
# Peak memory of a large run may exceed the small run's by this much and no more.
MEMORY_MARGIN_KIB = 8 * 1024


def crc_of_file(path):
    crc, size = 0, 0
    with open(path, "rb") as f:
        while True:
            b = f.read(8 * CHUNK)
            if not b:
                return crc, size
            crc = zlib.crc32(b, crc)
            size += len(b)


class StreamedZip:
    """A ZIP of one large entry, written as its data is made: the local header first with
    room for the CRC and sizes, patched in place afterwards (no data descriptor, no ZIP64:
    the self-extractor reads neither)."""

    def __init__(self, path, name, method, level=1):
        self.f = open(path, "wb")
        self.name, self.method = name.encode(), method
        self.crc, self.size, self.csize = 0, 0, 0
        self.z = zlib.compressobj(level, zlib.DEFLATED, -15) if method == 8 else None
        self.f.write(self.local_header())

    def local_header(self):
        return struct.pack("<IHHHHHIIIHH", 0x04034B50, 20, 0, self.method, 0x4B34, 0x576E,
                           self.crc, self.csize, self.size, len(self.name), 0) + self.name

    def write(self, data):
        self.crc = zlib.crc32(data, self.crc)
        self.size += len(data)
        out = self.z.compress(data) if self.z else data
        self.csize += len(out)
        self.f.write(out)

    def close(self):
        if self.z:
            out = self.z.flush()
            self.csize += len(out)
            self.f.write(out)
        if self.size >= 1 << 32 or self.csize >= 1 << 32:
            raise SystemExit("the entry is too large for a ZIP without ZIP64")
        central = self.f.tell()
        self.f.write(struct.pack("<IHHHHHHIIIHHHHHII", 0x02014B50, 20, 20, 0, self.method,
                                 0x4B34, 0x576E, self.crc, self.csize, self.size, len(self.name),
                                 0, 0, 0, 0, 0o100644 << 16, 0) + self.name)
        end = self.f.tell()
        self.f.write(struct.pack("<IHHHHIIH", 0x06054B50, 0, 0, 1, 1, end - central, central, 0))
        self.f.seek(0)
        self.f.write(self.local_header())
        self.f.close()


def random_data(total):
    """Incompressible bytes: the builder stores them."""
    left = total
    while left:
        n = min(CHUNK, left)
        yield os.urandom(n)
        left -= n


def text_data(total):
    """Text that Deflate shrinks to about three quarters, with no repeat within 32 KiB."""
    pool = base64.b64encode(os.urandom(48 * CHUNK))
    left, at = total, 0
    while left:
        n = min(CHUNK, left, len(pool) - at)
        yield pool[at:at + n]
        left -= n
        at = (at + n) % len(pool)


def small_files(count):
    """{name: bytes} of count small files in folders of 100: text, binary and empty ones."""
    files = {}
    for i in range(count):
        kind = i % 4
        if kind == 0:
            data = b"file %d\n" % i * (i % 50)
        elif kind == 1:
            data = bytes((i * 131 + k * 7) & 0xFF for k in range(i % 3000))
        elif kind == 2:
            data = b""
        else:
            data = os.urandom(i % 700)
        files["d%03d/f%05d.%s" % (i // 100, i, ("txt", "bin", "nul", "rnd")[kind])] = data
    return files


class Case:
    def __init__(self, args, name):
        self.args, self.name = args, name
        self.dir = os.path.join(args.work, name)
        shutil.rmtree(self.dir, ignore_errors=True)
        self.drive = os.path.join(self.dir, "drive")
        os.makedirs(self.drive)
        self.zip = os.path.join(self.dir, "in.zip")
        self.exe = os.path.join(self.drive, "setup.exe")
        self.out = os.path.join(self.drive, "OUT")

    def build(self):
        t0 = time.monotonic()
        r = subprocess.run([os.path.join(self.args.build, "sfxbuild"), "-o", self.exe, self.zip],
                           capture_output=True, text=True)
        if r.returncode != 0:
            raise SystemExit("%s: sfxbuild failed: %s" % (self.name, r.stderr))
        os.remove(self.zip)
        return time.monotonic() - t0

    def run(self):
        env = {k: v for k, v in os.environ.items() if not k.startswith("W16_")}
        env.update(W16_DRIVER="headless", W16_DRIVES="C=" + self.drive)
        t0 = time.monotonic()
        r = subprocess.run(["/usr/bin/time", "-v", self.exe, "-auto", "C:\\OUT"], cwd=self.drive,
                           env=env, stdin=subprocess.DEVNULL, capture_output=True, text=True,
                           errors="replace", timeout=4 * 3600)
        seconds = time.monotonic() - t0
        m = re.search(r"Maximum resident set size \(kbytes\): (\d+)", r.stderr)
        boxes = [line for line in r.stderr.splitlines() if line.startswith("[w16] msgbox")]
        if r.returncode != 0 or any("icon=stop" in b for b in boxes):
            raise SystemExit("%s: the run failed (exit %d):\n%s" % (self.name, r.returncode,
                                                                   r.stderr[-3000:]))
        return seconds, int(m.group(1)) if m else 0

    def clean(self):
        shutil.rmtree(self.dir, ignore_errors=True)


def check_free(path, need):
    free = shutil.disk_usage(path).free
    if free < need:
        raise SystemExit("%s has %.1f GiB free; these cases need %.1f GiB" % (path, free / GIB,
                                                                              need / GIB))


def many_case(args, count):
    c = Case(args, "many-%d" % count)
    files = small_files(count)
    with zipfile.ZipFile(c.zip, "w") as z:
        for i, (name, data) in enumerate(sorted(files.items())):
            info = zipfile.ZipInfo(name, (2023, 11, 14, 9, 26, 40))
            z.writestr(info, data, compress_type=zipfile.ZIP_DEFLATED if i % 2 else zipfile.ZIP_STORED)
    build = c.build()
    seconds, rss = c.run()
    bad = []
    for name, data in files.items():
        p = os.path.join(c.out, name)
        if not os.path.isfile(p):
            bad.append(name + " missing")
            continue
        with open(p, "rb") as f:
            if f.read() != data:
                bad.append(name + " differs")
    extra = sum(len(fs) for _, _, fs in os.walk(c.out)) - len(files)
    if bad or extra:
        raise SystemExit("%s: %d files wrong (%s), %d extra" % (c.name, len(bad), bad[:5], extra))
    total = sum(len(d) for d in files.values())
    c.clean()
    return dict(case=c.name, entries=count, bytes=total, build=build, seconds=seconds, rss=rss)


def big_case(args, label, method, data, size):
    c = Case(args, "%s-%d" % (label, size))
    z = StreamedZip(c.zip, "big/%s.bin" % label, method)
    for chunk in data(size):
        z.write(chunk)
    z.close()
    stored_size = os.path.getsize(c.zip)
    build = c.build()
    seconds, rss = c.run()
    got_crc, got_size = crc_of_file(os.path.join(c.out, "big", "%s.bin" % label))
    if (got_crc, got_size) != (z.crc, z.size):
        raise SystemExit("%s: unzipped %d bytes, CRC %08x; expected %d bytes, CRC %08x"
                         % (c.name, got_size, got_crc, z.size, z.crc))
    c.clean()
    return dict(case=c.name, entries=1, bytes=size, compressed=stored_size, build=build,
                seconds=seconds, rss=rss)


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("--build", required=True, help="build folder with sfxstub and sfxbuild")
    ap.add_argument("--work", default=os.path.join(os.environ.get("TMPDIR", "/tmp"), "sfx-load"))
    ap.add_argument("--size", type=float, default=3.0, help="GiB of the large entry (default 3)")
    ap.add_argument("--entries", type=int, default=20000)
    ap.add_argument("--cases", default="small,many,stored,deflated")
    args = ap.parse_args()
    args.build = os.path.abspath(args.build)
    size = int(args.size * GIB)
    cases = args.cases.split(",")
    os.makedirs(args.work, exist_ok=True)
    check_free(args.work, (2 * size + 512 * CHUNK) if {"stored", "deflated"} & set(cases) else GIB)

    results = []
    if "small" in cases:
        results.append(big_case(args, "small", 8, text_data, 4 * CHUNK))
    if "many" in cases:
        results.append(many_case(args, args.entries))
    if "stored" in cases:
        results.append(big_case(args, "stored", 0, random_data, size))
    if "deflated" in cases:
        results.append(big_case(args, "deflated", 8, text_data, size))

    print("%-22s %8s %14s %14s %9s %9s %10s %12s" % ("case", "entries", "bytes", "in archive",
                                                     "build s", "unzip s", "MB/s", "max RSS KiB"))
    for r in results:
        print("%-22s %8d %14d %14s %9.1f %9.1f %10.1f %12d"
              % (r["case"], r["entries"], r["bytes"], r.get("compressed", "-"), r["build"],
                 r["seconds"], r["bytes"] / r["seconds"] / 1e6, r["rss"]))
    base = [r["rss"] for r in results if r["case"].startswith("small")]
    if base:
        worst = max(results, key=lambda r: r["rss"])
        growth = worst["rss"] - base[0]
        print("peak memory: small run %d KiB, largest %d KiB (%s), growth %d KiB (limit %d KiB)"
              % (base[0], worst["rss"], worst["case"], growth, MEMORY_MARGIN_KIB))
        if growth > MEMORY_MARGIN_KIB:
            raise SystemExit("peak memory grows with the archive")
    print("all load cases passed")


if __name__ == "__main__":
    sys.exit(main())
