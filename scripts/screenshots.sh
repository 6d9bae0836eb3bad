#!/usr/bin/env bash
# Makes the README's pictures on the pixel device: docs/main-dialog.png from the real
# self-extractor run headless with a screenshot in its script, and docs/meter.png from the
# meter test (the meter half way, inside the main dialog's template).
# Usage: scripts/screenshots.sh [BUILD_DIR]   (default: build)
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$here/build}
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
ls -l "$here/docs/main-dialog.png" "$here/docs/meter.png"
