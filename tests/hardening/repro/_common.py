"""Runs one self-extractor as the hardening tests do and prints what happened."""
import os
import shutil
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
import sfxlab  # noqa: E402


def show(exe, **kw):
    parent = tempfile.mkdtemp(prefix="sfx-repro-")
    run = sfxlab.run_stub(exe, parent, **kw)
    print(run.describe())
    print("written in the target folder:", sorted(sfxlab.tree(run.out)))
    problems = sfxlab.soundness_problems(run)
    print("problems:", problems or "none")
    if not os.environ.get("SFX_REPRO_KEEP"):  # keep the scratch drive to look at it
        shutil.rmtree(parent, ignore_errors=True)
    return run
