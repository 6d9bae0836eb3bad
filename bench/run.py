#!/usr/bin/env python3
"""Whole-extraction benchmark: our self-extractor against the ZIP extractors on this machine.

Builds a corpus from files on the machine (headers under /usr/include and a few large shared
libraries), zips it with Info-ZIP `zip -9`, makes a self-extractor of it with sfxbuild, and
times, in the same run and several times each (in rounds of every tool), the extraction of
the same archive into a tmpfs folder by: sfxstub -auto (headless, overwrite on), unzip -o -q,
bsdtar, 7z x and Python zipfile. Prints the median and spread of each, the peak resident
memory, and the ratios ours / theirs; then the same for a one-entry archive (start-up cost),
and the in-process benchmarks. Never fails on a time.

usage: bench/run.py [--size MB] [--runs N] [--build DIR] [--work DIR]
"""
import argparse
import json
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)


def build_corpus(dest, size_mb):
    """Copies headers and large libraries until about size_mb megabytes are gathered."""
    limit = size_mb * 1024 * 1024
    total = 0
    os.makedirs(dest, exist_ok=True)
    libs = []
    for d in ("/usr/lib/x86_64-linux-gnu", "/usr/lib"):
        if os.path.isdir(d):
            for name in sorted(os.listdir(d)):
                p = os.path.join(d, name)
                if ".so" in name and os.path.isfile(p) and not os.path.islink(p):
                    libs.append((os.path.getsize(p), p))
    libs.sort(reverse=True)
    # About a quarter of the corpus from large libraries (at most five), the rest headers.
    lib_budget = limit // 4
    for size, p in libs[:5]:
        if total + size > lib_budget:
            continue
        shutil.copyfile(p, os.path.join(dest, os.path.basename(p)))
        total += size
    for base, dirs, files in os.walk("/usr/include"):
        dirs.sort()
        for name in sorted(files):
            src = os.path.join(base, name)
            if os.path.islink(src) or not os.path.isfile(src):
                continue
            size = os.path.getsize(src)
            if total + size > limit:
                return total
            rel = os.path.relpath(src, "/usr")
            os.makedirs(os.path.join(dest, os.path.dirname(rel)), exist_ok=True)
            shutil.copyfile(src, os.path.join(dest, rel))
            total += size
    return total


def median_spread(samples):
    return statistics.median(samples), (max(samples) - min(samples))


def time_once(cmd, out_dir, env=None):
    """Runs cmd once into a fresh out_dir; returns the wall time."""
    shutil.rmtree(out_dir, ignore_errors=True)
    os.makedirs(out_dir)
    t0 = time.perf_counter()
    r = subprocess.run(cmd, env=env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                       stderr=subprocess.PIPE)
    t1 = time.perf_counter()
    if r.returncode != 0:
        sys.exit("failed: %s\n%s" % (" ".join(cmd), r.stderr.decode(errors="replace")[-2000:]))
    return t1 - t0


def peak_rss_kb(cmd, out_dir, env=None):
    shutil.rmtree(out_dir, ignore_errors=True)
    os.makedirs(out_dir)
    r = subprocess.run(["/usr/bin/time", "-v"] + cmd, env=env, stdin=subprocess.DEVNULL,
                       stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    for line in r.stderr.decode(errors="replace").splitlines():
        if "Maximum resident set size" in line:
            return int(line.split(":")[1])
    return 0


def tools(archive, sfx, out):
    env = dict(os.environ, W16_DRIVER="headless", TEMP=out)
    return [
        ("sfxstub", [sfx, "-auto"], env),
        ("unzip", ["unzip", "-o", "-q", archive, "-d", out], None),
        ("bsdtar", ["bsdtar", "-xf", archive, "-C", out], None),
        ("7z", ["7z", "x", "-y", "-bd", "-o" + out, archive], None),
        ("zipfile", [sys.executable, "-c",
                     "import sys, zipfile; zipfile.ZipFile(sys.argv[1]).extractall(sys.argv[2])",
                     archive, out], None),
    ]


def measure(label, archive, sfx, out, runs):
    """Times every tool `runs` times in rounds (each round runs every tool once, so that a
    slow spell of the machine falls on all of them), then takes each one's peak memory."""
    print("\n## %s" % label)
    present = []
    for name, cmd, env in tools(archive, sfx, out):
        if shutil.which(cmd[0]) is None and not os.path.exists(cmd[0]):
            print("%-10s (not installed)" % name)
            continue
        present.append((name, cmd, env))
    times = {name: [] for name, _, _ in present}
    for _ in range(runs):
        for name, cmd, env in present:
            times[name].append(time_once(cmd, out, env))
    print("%-10s %10s %10s %12s" % ("tool", "median s", "spread s", "peak RSS KiB"))
    results = {}
    for name, cmd, env in present:
        med, spread = median_spread(times[name])
        rss = peak_rss_kb(cmd, out, env)
        results[name] = (med, spread, rss, min(times[name]))
        print("%-10s %10.4f %10.4f %12d" % (name, med, spread, rss))
    ours = results.get("sfxstub")
    if ours:
        # The fastest runs' ratio too: a slow spell of a busy machine can move a median.
        print("ratios ours / theirs (time of the medians and of the fastest runs, memory):")
        for name, (med, _, rss, fastest) in results.items():
            if name != "sfxstub":
                print("  / %-8s time %.2f   fastest %.2f   memory %.2f"
                      % (name, ours[0] / med, ours[3] / fastest, ours[2] / max(rss, 1)))
    return results


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--size", type=int, default=680, help="corpus size in MB")
    ap.add_argument("--runs", type=int, default=5)
    ap.add_argument("--build", default=os.path.join(ROOT, "build"))
    ap.add_argument("--work", default=None, help="folder for the corpus and archives")
    args = ap.parse_args()

    sfxbuild = os.path.join(args.build, "sfxbuild")
    if not os.path.exists(sfxbuild):
        sys.exit("build first: bash scripts/build.sh %s -DCMAKE_BUILD_TYPE=Release" % args.build)
    shm = "/dev/shm" if os.path.isdir("/dev/shm") else tempfile.gettempdir()
    work = args.work or tempfile.mkdtemp(prefix="sfxbench-")
    out = tempfile.mkdtemp(prefix="sfxbench-out-", dir=shm)
    try:
        corpus = os.path.join(work, "corpus")
        archive = os.path.join(work, "corpus.zip")
        if not os.path.exists(archive):
            got = build_corpus(corpus, args.size)
            print("corpus: %.1f MB in %s" % (got / 1e6, corpus))
            subprocess.run(["zip", "-9", "-r", "-q", archive, "corpus"], cwd=work, check=True)
        sfx = os.path.join(work, "corpus.exe")
        subprocess.run([sfxbuild, "--overwrite", "-o", sfx, archive], check=True,
                       stdout=subprocess.DEVNULL)
        print("archive: %.1f MB" % (os.path.getsize(archive) / 1e6))
        measure("whole extraction (%d runs each)" % args.runs, archive, sfx, out, args.runs)

        tiny_dir = os.path.join(work, "tiny")
        os.makedirs(tiny_dir, exist_ok=True)
        with open(os.path.join(tiny_dir, "hello.txt"), "w") as f:
            f.write("hello\n")
        tiny = os.path.join(work, "tiny.zip")
        if os.path.exists(tiny):
            os.remove(tiny)
        subprocess.run(["zip", "-q", tiny, "hello.txt"], cwd=tiny_dir, check=True)
        tiny_sfx = os.path.join(work, "tiny.exe")
        subprocess.run([sfxbuild, "--overwrite", "-o", tiny_sfx, tiny], check=True,
                       stdout=subprocess.DEVNULL)
        measure("start-up and one tiny entry (%d runs each)" % (args.runs * 10), tiny, tiny_sfx,
                out, args.runs * 10)

        inproc = os.path.join(args.build, "bench", "sfx_inprocess_bench")
        if os.path.exists(inproc):
            print("\n## in process (decoder and CRC-32)")
            # Repetitions in random order, so that the ratios (of medians, and of the fastest
            # repetitions) do not rest on which benchmark ran while the machine was busy; all
            # on one processor, so that none of them is moved between processors while it runs.
            cpus = sorted(os.sched_getaffinity(0))
            pin = (lambda: os.sched_setaffinity(0, {cpus[-1]})) if len(cpus) > 1 else None
            subprocess.run([inproc, "--benchmark_repetitions=%d" % max(args.runs, 3),
                            "--benchmark_enable_random_interleaving=true",
                            "--benchmark_display_aggregates_only=true"], check=False,
                           preexec_fn=pin)
    finally:
        shutil.rmtree(out, ignore_errors=True)
        if args.work is None:
            shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
