#!/usr/bin/env bash
# Makes the README's pictures on the pixel device: docs/main-dialog.png from the real
# self-extractor run headless with a screenshot in its script, and docs/meter.png from the
# meter test (the meter half way, inside the main dialog's template); and, when the Windows
# build and Wine are here, docs/windows-dialog.png: the Windows self-extractor under Wine.
# Usage: scripts/screenshots.sh [BUILD_DIR] [WINDOWS_BUILD_DIR]   (default: build, build-windows)
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$here/build}
windows=${2:-$here/build-windows}
[ -x "$build/sfxbuild" ] || bash "$here/scripts/build.sh" "$build"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/in" "$here/docs"
echo "Read me first." > "$work/in/README.TXT"
printf '@echo off\n' > "$work/in/SETUP.BAT"
"$build/sfxbuild" --run SETUP.BAT --3d -o "$work/setup.exe" "$work/in" >/dev/null
printf 'screenshot %s\nclick 2\n' "$here/docs/main-dialog.png" > "$work/script"
(cd "$work" && W16_DRIVER=headless W16_DEVICE=pixels W16_SCREEN=480x300 W16_CTL3D=1 W16_VERSION=3.11 \
  W16_SCRIPT="$work/script" ./setup.exe 2>/dev/null)
SFX_SCREENSHOTS="$work" "$build/test_ui" --gtest_filter='Dpi/Pixels.MeterIsHalfDone*/96' >/dev/null
cp "$work/meter.png" "$here/docs/meter.png"
pictures=("$here/docs/main-dialog.png" "$here/docs/meter.png")
# Under Wine on an X server of its own, in a Wine desktop (which draws the native caption and
# frame, as a Windows desktop does): the shot is taken once the dialog's window is there.
if [ -f "$windows/sfxstub.exe" ] && command -v wine >/dev/null && command -v Xvfb >/dev/null; then
  "$build/sfxbuild" --stub "$windows/sfxstub.exe" --run SETUP.BAT -o "$work/setup-windows.exe" "$work/in" >/dev/null
  WINEPREFIX="$work/wine" WINEDEBUG=-all python3 - "$here" "$work" "$here/docs/windows-dialog.png" <<'PY'
import os, subprocess, sys, time
here, work, out = sys.argv[1:]
sys.path.insert(0, os.path.join(here, "tests", "integration"))
from test_x11 import Xvfb
from test_wine import xwd_to_png
x = Xvfb()
env = dict(os.environ, DISPLAY=x.display)
try:
    subprocess.run(["wineboot", "-i"], env=env, capture_output=True, timeout=300)
    wine = subprocess.Popen(["wine", "explorer", "/desktop=sfx,480x300", "setup-windows.exe"], cwd=work, env=env,
                            stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    end = time.time() + 60
    while "Parvel Self-Extractor" not in x.x("xwininfo", "-root", "-tree").stdout and time.time() < end:
        time.sleep(0.3)
    time.sleep(1.5)  # the first paint
    # The Wine desktop is one X window: its dump is the picture.
    shot = subprocess.run(["xwd", "-silent", "-name", "sfx - Wine desktop"], env=env, capture_output=True,
                          timeout=30).stdout
    open(out, "wb").write(xwd_to_png(shot))
finally:
    subprocess.run(["wineserver", "-k"], env=env, capture_output=True)
    x.close()
PY
  pictures+=("$here/docs/windows-dialog.png")
fi
# The program writes stored Deflate blocks; the committed pictures are compressed again.
python3 - "$here/docs/main-dialog.png" "$here/docs/meter.png" <<'PY'
import struct, sys, zlib
for path in sys.argv[1:]:
    data = open(path, "rb").read()
    at, chunks, idat = 8, [], b""
    while at < len(data):
        n, kind = struct.unpack(">I4s", data[at:at + 8])
        body = data[at + 8:at + 8 + n]
        if kind == b"IDAT":
            idat += body
        else:
            chunks.append((kind, body))
        at += 12 + n
    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))
    out = data[:8] + chunk(*chunks[0]) + chunk(b"IDAT", zlib.compress(zlib.decompress(idat), 9))
    out += b"".join(chunk(k, b) for k, b in chunks[1:])
    open(path, "wb").write(out)
PY
ls -l "${pictures[@]}"
