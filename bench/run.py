#!/usr/bin/env python3
"""Whole-extraction benchmark: our self-extractor against the ZIP extractors on this machine.

Three corpora are built from what the machine has and zipped with Info-ZIP `zip -9`:
  mixed   headers under /usr/include and shared libraries (--mixed-mb, in MB)
  small   many small files of the system's documentation: /usr/share/doc, man, locale, ...
          (--small-files files, at most --small-mb MB)
  tiny    generated tiny entries (--tiny entries)
Names that clash when case is ignored, and names a DOS file system cannot hold, are left
out, so that every tool's output can be compared with the source tree, names and bytes.

For each corpus a self-extractor is made with sfxbuild and the extraction of the same
archive into a tmpfs folder is timed, in rounds (each round runs every tool once, in an
order rotated from round to round so that each tool follows every other equally often; an
untimed first round checks every tool's output byte for byte, and every timed round checks
names and sizes), for: sfxstub -auto (headless, overwrite on), unzip, bsdtar, 7z x and
Python's zipfile; and, for the floor that a single thread cannot beat, `cp -r` of the
extracted tree to a fresh folder plus libdeflate's decode of the same entries from memory
(sfx_floor_decode). A tool whose output differs from the source is reported, and its ratios
marked INVALID. Then start-up with one tiny entry (also
against Info-ZIP's unzipsfx with the archive appended), the in-process decoder benchmarks,
and a summary of every target. Never fails on a time.

usage: bench/run.py [--quick] [--only mixed,small,tiny,startup,inprocess] [--mixed-mb MB]
                    [--small-files N] [--small-mb MB] [--tiny N] [--runs N]
                    [--startup-runs N] [--build DIR] [--work DIR]
"""
import argparse
import os
import re
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
STUB_TARGET = 400 * 1024

# ------------------------------------------------------------------------------------------
# Corpora


class Names:
    """Accepts relative paths whose every component a DOS file system can hold (plain
    ASCII, no reserved character or device name, no trailing dot or blank) and that clash
    with no path accepted before when case is ignored."""

    BAD = set('<>|"*?:\\')
    DEVICES = {"con", "prn", "aux", "nul", "clock$"} | {"com%d" % i for i in range(1, 10)} | \
        {"lpt%d" % i for i in range(1, 10)}

    def __init__(self):
        self.seen = {}  # lower-case path -> path
        self.dropped = 0

    def plain(self, part):
        return (part not in ("", ".", "..") and all(32 <= ord(c) < 127 for c in part)
                and not (self.BAD & set(part)) and part[0] != " " and part[-1] not in ". "
                and part.split(".")[0].lower() not in self.DEVICES)

    def accept(self, rel):
        parts = rel.split("/")
        if len(rel) > 200 or not all(self.plain(p) for p in parts):
            self.dropped += 1
            return False
        prefixes = ["/".join(parts[:i + 1]) for i in range(len(parts))]
        if any(self.seen.get(p.lower(), p) != p for p in prefixes):
            self.dropped += 1
            return False
        for p in prefixes:
            self.seen[p.lower()] = p
        return True


def regular_files(top):
    """Regular files (no links) under top, in a stable order."""
    for base, dirs, files in os.walk(top):
        dirs.sort()
        for name in sorted(files):
            p = os.path.join(base, name)
            if not os.path.islink(p) and os.path.isfile(p):
                yield p


def copy_in(dest, names, src, rel):
    if not names.accept(rel):
        return 0
    to = os.path.join(dest, rel)
    os.makedirs(os.path.dirname(to), exist_ok=True)
    try:
        shutil.copyfile(src, to)
    except OSError:
        return 0
    return os.path.getsize(to)


def build_mixed(dest, size_mb):
    """Headers (up to 60 % of the budget), then shared libraries, then the rest of the
    headers, until about size_mb megabytes are gathered."""
    limit = size_mb * 1000 * 1000
    names = Names()
    total = 0
    headers = list(regular_files("/usr/include"))
    libs = [p for p in regular_files("/usr/lib") if ".so" in os.path.basename(p)]
    at = 0
    while at < len(headers) and total < limit * 0.6:
        total += copy_in(dest, names, headers[at], os.path.relpath(headers[at], "/usr"))
        at += 1
    for p in libs:
        if total >= limit:
            break
        if total + os.path.getsize(p) <= limit * 1.02:
            total += copy_in(dest, names, p, os.path.relpath(p, "/usr"))
    while at < len(headers) and total < limit:
        total += copy_in(dest, names, headers[at], os.path.relpath(headers[at], "/usr"))
        at += 1
    return names.dropped


def build_small(dest, count, size_mb):
    """Up to count files of at most 256 KiB from the system's documentation and other
    folders of small files, at most size_mb megabytes."""
    limit = size_mb * 1000 * 1000
    names = Names()
    total = files = 0
    for top in ("/usr/share/doc", "/usr/share/man", "/usr/share/locale", "/usr/share/i18n",
                "/usr/share/zoneinfo", "/usr/share/perl", "/usr/lib/python3", "/usr/share"):
        if not os.path.isdir(top):
            continue
        for p in regular_files(top):
            if files >= count or total >= limit:
                return names.dropped
            rel = os.path.relpath(p, "/usr")
            if os.path.exists(os.path.join(dest, rel)) or os.path.getsize(p) > 256 << 10:
                continue
            got = copy_in(dest, names, p, rel)
            if os.path.exists(os.path.join(dest, rel)):
                total += got
                files += 1
    return names.dropped


def build_tiny(dest, count):
    """count generated entries of 0 to 63 bytes (text, binary, empty), 100 to a folder."""
    for i in range(count):
        folder = os.path.join(dest, "d%03d" % (i // 100))
        if i % 100 == 0:
            os.makedirs(folder, exist_ok=True)
        kind = i % 4
        if kind == 0:
            data = b"entry %d\n" % i
        elif kind == 1:
            data = bytes((i * 131 + k * 7) & 0xFF for k in range(i % 64))
        elif kind == 2:
            data = b""
        else:
            data = (b"%05d " % i) * (i % 10)
        with open(os.path.join(folder, "f%05d.txt" % i), "wb") as f:
            f.write(data)
    return 0


def tree(top):
    """{relative path: size, or None for a folder, or 'link'} of everything under top."""
    found = {}
    for base, dirs, files in os.walk(top):
        for name in dirs + files:
            p = os.path.join(base, name)
            rel = os.path.relpath(p, top)
            if os.path.islink(p):
                found[rel] = "link"
            elif os.path.isdir(p):
                found[rel] = None
            else:
                found[rel] = os.path.getsize(p)
    return found


def same_bytes(a, b):
    with open(a, "rb") as fa, open(b, "rb") as fb:
        while True:
            x, y = fa.read(1 << 20), fb.read(1 << 20)
            if x != y:
                return False
            if not x:
                return True


def differences(expected, expected_tree, got, full):
    """What differs between the trees (names and sizes, and bytes when full); '' if none."""
    got_tree = tree(got)
    missing = sorted(set(expected_tree) - set(got_tree))
    extra = sorted(set(got_tree) - set(expected_tree))
    if missing or extra:
        said = []
        if missing:
            said.append("%d missing (%s)" % (len(missing), missing[0]))
        if extra:
            said.append("%d extra (%s)" % (len(extra), extra[0]))
        return ", ".join(said)
    sized = [r for r, s in expected_tree.items() if got_tree[r] != s]
    if sized:
        return "%d differ in size or kind (%s)" % (len(sized), sized[0])
    if full:
        for rel, size in expected_tree.items():
            if size is not None and not same_bytes(os.path.join(expected, rel), os.path.join(got, rel)):
                return "bytes differ (%s)" % rel
    return ""


class Corpus:
    def __init__(self, work, key, label, build, arg):
        self.key, self.label = key, label
        self.dir = os.path.join(work, "-".join([key] + [str(a) for a in arg]))
        self.src = os.path.join(self.dir, "corpus")
        self.zip = os.path.join(self.dir, "corpus.zip")
        stamp = os.path.join(self.dir, "complete")
        if not os.path.exists(stamp):
            shutil.rmtree(self.dir, ignore_errors=True)
            os.makedirs(self.src)
            t0 = time.perf_counter()
            dropped = build(self.src, *arg)
            subprocess.run(["zip", "-9", "-r", "-q", self.zip, "corpus"], cwd=self.dir, check=True)
            with open(os.path.join(self.dir, "dropped"), "w") as f:
                f.write(str(dropped))
            open(stamp, "w").close()
            print("(%s corpus built and zipped in %.0f s)" % (key, time.perf_counter() - t0))
        self.dropped = int(open(os.path.join(self.dir, "dropped")).read())
        self.tree = {os.path.join("corpus", r): s for r, s in tree(self.src).items()}
        self.tree["corpus"] = None
        self.files = sum(1 for s in self.tree.values() if s is not None)
        self.bytes = sum(s for s in self.tree.values() if s is not None)
        self.zip_bytes = os.path.getsize(self.zip)

    def describe(self):
        return "%s files, %.1f MB (zip -9: %.1f MB)%s" % (
            format(self.files, ","), self.bytes / 1e6, self.zip_bytes / 1e6,
            "; %d names left out (case clash or not DOS-safe)" % self.dropped if self.dropped else "")


# ------------------------------------------------------------------------------------------
# Running the tools


class Run:
    def __init__(self, seconds, rc, rss_kb, user, system, stdout, stderr):
        self.seconds, self.rc, self.rss_kb = seconds, rc, rss_kb
        self.user, self.system, self.stdout, self.stderr = user, system, stdout, stderr


MEASURE = None  # build/bench/sfx_measure, set in main()
REPORT = re.compile(r"sfx_measure wall (\S+) rss (\d+) user (\S+) sys (\S+) exit (\d+)\s*$")


def run_once(cmd, env=None):
    """Runs cmd under sfx_measure, with no input and its output in files; returns the wall
    time from the fork to the reaping, and the child's own peak RSS and CPU times."""
    with tempfile.TemporaryFile() as out, tempfile.TemporaryFile() as err:
        r = subprocess.run([MEASURE] + cmd, env=env, stdin=subprocess.DEVNULL, stdout=out, stderr=err)
        out.seek(0)
        err.seek(0)
        stdout, stderr = out.read().decode(errors="replace"), err.read().decode(errors="replace")
    m = REPORT.search(stderr)
    if r.returncode != 0 or not m:
        return Run(0, 255, 0, 0, 0, stdout, stderr)
    stderr = stderr[:m.start()]
    return Run(float(m.group(1)), int(m.group(5)), int(m.group(2)), float(m.group(3)), float(m.group(4)),
               stdout, stderr)


class Tool:
    """One way of extracting (or of measuring the floor): its command, and its samples."""

    def __init__(self, name, cmd, env=None, checked=True, parse=None):
        self.name, self.cmd, self.env = name, cmd, env
        self.checked = checked      # its output is compared with the source
        self.parse = parse          # the time from its stdout instead of the wall time
        self.times, self.rss, self.cpu = [], [], []
        self.user = []
        self.problem = ""           # why its figures are not valid

    def valid(self):
        return not self.problem and bool(self.times)

    def median(self):
        return statistics.median(self.times)

    def fastest(self):
        return min(self.times)

    def spread(self):
        """The interquartile range as a share of the median."""
        if len(self.times) < 4:
            return (max(self.times) - min(self.times)) / self.median()
        q = statistics.quantiles(self.times, n=4)
        return (q[2] - q[0]) / self.median()


def installed(cmd):
    return os.path.exists(cmd[0]) if os.path.sep in cmd[0] else shutil.which(cmd[0]) is not None


def round_order(n, r):
    """The order of the tools in round r: a rotation by r of one base order (0, 1, n-1, 2,
    n-2, ...), reversed in every other set of n rounds when n is odd. In n rounds (2n when n
    is odd) every tool then runs right after every other tool equally often: what a tool
    evicts from the caches (Python's zipfile most of all) weighs on all the others alike,
    where a plain rotation would keep each tool after the same one every time."""
    base, lo, hi = [0], 1, n - 1
    while len(base) < n:
        if len(base) % 2:
            base.append(lo)
            lo += 1
        else:
            base.append(hi)
            hi -= 1
    order = [(b + r) % n for b in base]
    if n % 2 and (r // n) % 2:
        order.reverse()
    return order


def measure(tools, out, expected, expected_tree, rounds, full_check=True):
    """A first, untimed round that checks each tool's output byte for byte, then `rounds`
    timed rounds, each running every tool once in the order round_order gives; the last
    round checks the names and sizes again."""
    tools = [t for t in tools if not t.problem]
    shutil.rmtree(out, ignore_errors=True)
    os.makedirs(out)
    for r in range(rounds + 1):
        for t in [tools[i] for i in round_order(len(tools), r)]:
            if t.problem:
                continue
            if t.checked or os.listdir(out):
                shutil.rmtree(out, ignore_errors=True)
                os.makedirs(out)
            got = run_once(t.cmd, t.env)
            if got.rc != 0:
                t.problem = "FAILED (exit %d: %s)" % (got.rc, (got.stderr.strip().splitlines() or [""])[-1][:80])
                continue
            if t.checked and r in (0, rounds):
                diff = differences(expected, expected_tree, out, full_check and r == 0)
                if diff:
                    t.problem = "OUTPUT DIFFERS: " + diff
                    continue
            seconds = got.seconds
            if t.parse:
                seconds = t.parse(got.stdout)
                if seconds is None:
                    t.problem = "FAILED (no time in its output)"
                    continue
            if r > 0:
                t.times.append(seconds)
                t.rss.append(got.rss_kb)
                t.cpu.append(got.user + got.system)
                t.user.append(got.user)
    shutil.rmtree(out, ignore_errors=True)


def ratio_text(ours, theirs, fn):
    if not ours.valid() or not theirs.valid():
        return "INVALID"
    return "%.2f" % (fn(ours) / fn(theirs))


def print_table(tools, ours_name="sfxstub"):
    ours = next((t for t in tools if t.name == ours_name), None)
    print("%-10s %9s %9s %7s %8s %8s %9s  %7s %7s %6s  %s" % (
        "tool", "median s", "fastest s", "IQR %", "user s", "cpu s", "RSS KiB",
        "ours/it", "fastest", "RSS", "output"))
    for t in tools:
        if not t.valid():
            loud = "" if t.problem == "not installed" else "!!! "
            print("%-10s %s%s" % (t.name, loud, t.problem or "no samples"))
            continue
        rss = statistics.median(t.rss)
        line = "%-10s %9.4f %9.4f %7.1f %8.4f %8.4f %9d" % (
            t.name, t.median(), t.fastest(), 100 * t.spread(), statistics.median(t.user),
            statistics.median(t.cpu), rss)
        if ours is not None and t is not ours and t.checked:
            mem = ("%.2f" % (statistics.median(ours.rss) / max(rss, 1))) if ours.valid() and rss else "-"
            line += "  %7s %7s %6s" % (ratio_text(ours, t, Tool.median), ratio_text(ours, t, Tool.fastest),
                                       mem if ours.valid() else "INVALID")
        else:
            line += "  %7s %7s %6s" % ("", "", "")
        line += "  %s" % ("ok" if t.checked else "-")
        print(line)


def parse_floor(stdout):
    m = re.search(r"seconds ([0-9.]+)", stdout)
    return float(m.group(1)) if m else None


def extractors(archive, sfx, out, sfx_problem):
    env = dict(os.environ, W16_DRIVER="headless", TEMP=out)
    ours = Tool("sfxstub", [sfx, "-auto", out], env)
    ours.problem = sfx_problem
    return [
        ours,
        Tool("unzip", ["unzip", "-o", "-q", archive, "-d", out]),
        Tool("bsdtar", ["bsdtar", "-xf", archive, "-C", out]),
        Tool("7z", ["7z", "x", "-y", "-bd", "-o" + out, archive]),
        Tool("zipfile", [sys.executable, "-c",
                         "import sys, zipfile; zipfile.ZipFile(sys.argv[1]).extractall(sys.argv[2])",
                         archive, out]),
    ]


def make_sfx(sfxbuild, archive, sfx):
    """Builds the self-extractor; returns '' or why sfxbuild refused."""
    r = subprocess.run([sfxbuild, "--overwrite", "-o", sfx, archive], stdout=subprocess.DEVNULL,
                       stderr=subprocess.PIPE)
    if r.returncode != 0:
        why = r.stderr.decode(errors="replace").strip()
        print("!!! sfxbuild REFUSED %s: %s" % (archive, why))
        return "REFUSED by sfxbuild: " + why[:100]
    return ""


def note_missing(tools):
    for t in tools:
        if not t.problem and not installed(t.cmd):
            t.problem = "not installed"


def bench_corpus(c, args, out, summary):
    sfx = os.path.join(c.dir, "corpus.exe")
    tools = extractors(c.zip, sfx, out, make_sfx(args.sfxbuild, c.zip, sfx))
    # The floor: the extracted tree copied from tmpfs to a fresh tmpfs folder, and libdeflate's
    # decode of the same entries from memory.
    ref = os.path.join(os.path.dirname(out), "ref-" + c.key)
    shutil.rmtree(ref, ignore_errors=True)
    shutil.copytree(c.src, os.path.join(ref, "corpus"), symlinks=True)
    cp = Tool("cp -r", ["cp", "-r", os.path.join(ref, "corpus"), out])
    floor = Tool("decode", [os.path.join(args.build, "bench", "sfx_floor_decode"), c.zip],
                 checked=False, parse=parse_floor)
    tools += [cp, floor]
    note_missing(tools)
    if floor.problem:
        floor.problem = "not built (configure with -DSFX_BENCH=ON)"
    print("\n## %s: %s; %d rounds" % (c.label, c.describe(), args.runs))
    measure(tools, out, c.dir, c.tree, args.runs)
    shutil.rmtree(ref, ignore_errors=True)
    print_table(tools)
    print_per_entry(tools, c.files, out)
    ours = tools[0]
    by = {t.name: t for t in tools}
    if cp.valid() and floor.valid():
        floor_med = cp.median() + floor.median()
        floor_fast = cp.fastest() + floor.fastest()
        if ours.valid():
            f_med = "%.2f" % (ours.median() / floor_med)
            f_fast = "%.2f" % (ours.fastest() / floor_fast)
        else:
            f_med = f_fast = "INVALID"
        print("floor = cp -r %.4f s + libdeflate decode %.4f s = %.4f s (fastest %.4f s); "
              "ours / floor %s, fastest %s" % (cp.median(), floor.median(), floor_med, floor_fast, f_med, f_fast))
    else:
        print("floor: not measured (%s)" % (cp.problem or floor.problem))
        f_med, f_fast = "INVALID", ""
    if c.floor_target:
        summary.append((c.key, "ours / floor", f_med, f_fast, c.floor_target))
    for name, target in c.targets:
        t = by[name]
        summary.append((c.key, "ours / " + name, ratio_text(ours, t, Tool.median),
                        ratio_text(ours, t, Tool.fastest), target))
    summary.append((c.key, "peak RSS ours / unzip", rss_ratio(ours, by["unzip"]), "", "<= 1.0"))


STRACE_ROW = re.compile(r"^\s*[0-9.]+\s+[0-9.]+\s+\d+\s+(\d+)\s+(?:(\d+)\s+)?(\w+)\s*$")


def count_calls(t, out):
    """One extra run of the tool under `strace -c -f`: its system calls by name, with how
    many failed, or None without strace."""
    if shutil.which("strace") is None:
        return None
    shutil.rmtree(out, ignore_errors=True)
    os.makedirs(out)
    with tempfile.NamedTemporaryFile(suffix=".strace") as f:
        r = subprocess.run(["strace", "-c", "-f", "-o", f.name] + t.cmd, env=t.env, stdin=subprocess.DEVNULL,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        rows = open(f.name).read().splitlines()
    shutil.rmtree(out, ignore_errors=True)
    if r.returncode != 0:
        return None
    calls = {}
    for line in rows:
        m = STRACE_ROW.match(line)
        if m and m.group(3) != "total":
            calls[m.group(3)] = (int(m.group(1)), int(m.group(2) or 0))
    return calls


def print_per_entry(tools, files, out):
    """Where an entry's time goes, ours against unzip's: user and system CPU time per entry
    (medians of the timed rounds) and the system calls per entry (one run under strace)."""
    print("per entry (%s files):" % format(files, ","))
    for t in tools:
        if t.name not in ("sfxstub", "unzip") or not t.valid():
            continue
        user = statistics.median(t.user)
        system = statistics.median(t.cpu) - user
        line = "  %-8s user %6.2f us, system %6.2f us" % (t.name, 1e6 * user / files, 1e6 * system / files)
        calls = count_calls(t, out)
        if calls:
            total = sum(n for n, _ in calls.values())
            top = sorted(calls.items(), key=lambda kv: -kv[1][0])[:7]
            line += "; %.2f system calls: %s" % (total / files, ", ".join(
                "%s %.2f%s" % (name, n / files, " (%.2f failing)" % (e / files) if e else "")
                for name, (n, e) in top))
        print(line)


def rss_ratio(ours, theirs):
    if not ours.valid() or not theirs.valid():
        return "INVALID"
    return "%.2f" % (statistics.median(ours.rss) / max(statistics.median(theirs.rss), 1))


def bench_startup(args, work, out, summary):
    d = os.path.join(work, "startup")
    shutil.rmtree(d, ignore_errors=True)
    os.makedirs(os.path.join(d, "src"))
    with open(os.path.join(d, "src", "hello.txt"), "w") as f:
        f.write("hello\n")
    tiny = os.path.join(d, "tiny.zip")
    subprocess.run(["zip", "-q", tiny, "hello.txt"], cwd=os.path.join(d, "src"), check=True)
    sfx = os.path.join(d, "tiny.exe")
    tools = extractors(tiny, sfx, out, make_sfx(args.sfxbuild, tiny, sfx))
    # Info-ZIP's own self-extractor: its stub with the archive appended, offsets fixed by zip -A.
    info_sfx = os.path.join(d, "tiny-unzipsfx")
    unzipsfx = Tool("unzipsfx", [info_sfx, "-o", "-q", "-d", out])
    if os.path.exists("/usr/bin/unzipsfx"):
        with open(info_sfx, "wb") as f:
            for part in ("/usr/bin/unzipsfx", tiny):
                with open(part, "rb") as g:
                    f.write(g.read())
        os.chmod(info_sfx, 0o755)
        subprocess.run(["zip", "-A", "-q", info_sfx], check=True, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL)
    else:
        unzipsfx.problem = "not installed (Debian's unzip package has /usr/bin/unzipsfx)"
    spawn = Tool("/bin/true", ["/bin/true"], checked=False)
    tools.insert(2, unzipsfx)
    tools.append(spawn)
    note_missing(tools)
    print("\n## start-up and one tiny entry: %d rounds (/bin/true: the cost of a process alone)"
          % args.startup_runs)
    measure(tools, out, os.path.join(d, "src"), {"hello.txt": 6}, args.startup_runs)
    print_table(tools)
    ours = tools[0]
    for t in (tools[1], unzipsfx):
        summary.append(("startup", "ours / " + t.name, ratio_text(ours, t, Tool.median),
                        ratio_text(ours, t, Tool.fastest), "<= 1.0"))
    summary.append(("startup", "peak RSS ours / unzip", rss_ratio(ours, tools[1]), "", "<= 1.0"))


def bench_inprocess(args, summary):
    inproc = os.path.join(args.build, "bench", "sfx_inprocess_bench")
    if not os.path.exists(inproc):
        print("\n## in process: not built (configure with -DSFX_BENCH=ON)")
        summary.append(("decoder", "ours / libdeflate", "INVALID", "", ">= 0.7"))
        return
    print("\n## in process (decoder and CRC-32)", flush=True)
    # Repetitions in random order, so that the ratios (of medians, and of the fastest
    # repetitions) do not rest on which benchmark ran while the machine was busy; all on one
    # processor, so that none of them is moved between processors while it runs.
    cpus = sorted(os.sched_getaffinity(0))
    pin = (lambda: os.sched_setaffinity(0, {cpus[-1]})) if len(cpus) > 1 else None
    p = subprocess.Popen([inproc, "--benchmark_repetitions=%d" % args.repetitions,
                          "--benchmark_enable_random_interleaving=true",
                          "--benchmark_display_aggregates_only=true",
                          "--alternating=%d" % args.alternating],
                         stdout=subprocess.PIPE, preexec_fn=pin, text=True)
    median, fastest = {}, {}
    for line in p.stdout:
        sys.stdout.write(line)
        m = re.match(r"\s+ours/(\S+)\s+/ libdeflate/\S+\s+([0-9.]+)", line)
        if m:
            median[m.group(1)] = m.group(2)
        m = re.match(r"\s+(\S+)\s+ours\s+[0-9.]+ ms.*/ libdeflate\s+([0-9.]+)", line)
        if m:
            fastest[m.group(1)] = m.group(2)
    p.wait()
    for stream in median or {"(none)": "INVALID"}:
        summary.append(("decoder", "ours / libdeflate, " + stream, median.get(stream, "INVALID"),
                        fastest.get(stream, ""), ">= 0.7"))


def met(value, target):
    try:
        v = float(value)
    except ValueError:
        return "INVALID"
    op, limit = target.split()
    ok = v <= float(limit) if op == "<=" else v >= float(limit)
    return "met" if ok else "NOT MET"


def print_summary(summary):
    print("\n## targets (ratios of the medians; 'fastest' of the fastest runs)")
    print("%-8s %-34s %8s %8s %8s  %s" % ("corpus", "figure", "median", "fastest", "target", ""))
    for corpus, figure, value, fastest, target in summary:
        print("%-8s %-34s %8s %8s %8s  %s" % (corpus, figure, value, fastest, target, met(value, target)))


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("--quick", action="store_true", help="small corpora and few rounds, for a trial")
    ap.add_argument("--only", default="mixed,small,tiny,startup,inprocess",
                    help="comma-separated: mixed, small, tiny, startup, inprocess")
    ap.add_argument("--mixed-mb", "--size", type=int, default=None, help="mixed corpus, MB (600)")
    ap.add_argument("--small-files", type=int, default=None, help="small-files corpus, files (30000)")
    ap.add_argument("--small-mb", type=int, default=400, help="small-files corpus, at most MB (400)")
    ap.add_argument("--tiny", type=int, default=None, help="tiny corpus, entries (20000)")
    ap.add_argument("--runs", type=int, default=None, help="timed rounds per corpus (9)")
    ap.add_argument("--startup-runs", type=int, default=None, help="timed rounds of start-up (200)")
    ap.add_argument("--build", default=os.path.join(ROOT, "build"))
    ap.add_argument("--work", default=None,
                    help="folder for the corpora and archives, kept and reused (default: BUILD/bench-work)")
    args = ap.parse_args()
    q = args.quick
    args.mixed_mb = args.mixed_mb or (40 if q else 600)
    args.small_files = args.small_files or (3000 if q else 30000)
    args.tiny = args.tiny or (2000 if q else 20000)
    args.runs = args.runs or (3 if q else 9)
    args.startup_runs = args.startup_runs or (20 if q else 200)
    args.repetitions = 3 if q else 5
    args.alternating = 5 if q else 20
    args.build = os.path.abspath(args.build)
    only = set(args.only.split(","))

    global MEASURE
    MEASURE = os.path.join(args.build, "bench", "sfx_measure")
    if not os.path.exists(MEASURE):
        sys.exit("build the benchmarks first: bash scripts/build.sh %s -DCMAKE_BUILD_TYPE=Release -DSFX_BENCH=ON"
                 % args.build)
    args.sfxbuild = os.path.join(args.build, "sfxbuild")
    stub = os.path.join(args.build, "sfxstub")
    if not os.path.exists(args.sfxbuild) or not os.path.exists(stub):
        sys.exit("build first: bash scripts/build.sh %s -DCMAKE_BUILD_TYPE=Release -DSFX_BENCH=ON" % args.build)
    for need in ("zip", "unzip"):
        if shutil.which(need) is None:
            sys.exit("%s is needed: bash scripts/deps.sh" % need)
    shm = "/dev/shm" if os.path.isdir("/dev/shm") else tempfile.gettempdir()
    work = os.path.abspath(args.work or os.path.join(args.build, "bench-work"))
    os.makedirs(work, exist_ok=True)
    scratch = tempfile.mkdtemp(prefix="sfxbench-out-", dir=shm)
    out = os.path.join(scratch, "out")
    summary = []
    stub_size = os.path.getsize(stub)
    print("stub: %s bytes (target <= %s, 400 KiB)" % (format(stub_size, ","), format(STUB_TARGET, ",")))
    summary.append(("stub", "size / 400 KiB", "%.2f" % (stub_size / STUB_TARGET), "", "<= 1.0"))
    started = time.perf_counter()
    print("extracting into %s (tmpfs); %d processors, load average %.1f at the start"
          % (shm, os.cpu_count(), os.getloadavg()[0]))
    try:
        corpora = [
            ("mixed", "mixed (headers and shared libraries)", build_mixed, (args.mixed_mb,),
             [("unzip", "<= 0.35")], "<= 1.2"),
            ("small", "many small files (system documentation)", build_small,
             (args.small_files, args.small_mb), [("unzip", "<= 0.5"), ("bsdtar", "<= 0.7")], "<= 1.3"),
            ("tiny", "tiny entries (generated)", build_tiny, (args.tiny,), [("unzip", "<= 0.7")], None),
        ]
        for key, label, build, arg, targets, floor_target in corpora:
            if key not in only:
                continue
            c = Corpus(work, key, label, build, arg)
            c.targets, c.floor_target = targets, floor_target
            t0 = time.perf_counter()
            bench_corpus(c, args, out, summary)
            print("(%s: %.0f s)" % (key, time.perf_counter() - t0))
        for key, fn in (("startup", lambda: bench_startup(args, work, out, summary)),
                        ("inprocess", lambda: bench_inprocess(args, summary))):
            if key in only:
                t0 = time.perf_counter()
                fn()
                print("(%s: %.0f s)" % (key, time.perf_counter() - t0))
        print("load average %.1f at the end; %.0f s in all" % (os.getloadavg()[0], time.perf_counter() - started))
        print_summary(summary)
    finally:
        shutil.rmtree(scratch, ignore_errors=True)


if __name__ == "__main__":
    main()
