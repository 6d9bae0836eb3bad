#!/usr/bin/env bash
# The main job: build the project, make a self-extractor of the demo folder and extract it;
# then the same for Windows (demo-windows.exe, extracted under Wine) when the cross compiler
# is here.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
bash "$here/scripts/deps.sh"
bash "$here/scripts/build.sh" "$here/build" -DCMAKE_BUILD_TYPE=Release -DSFX_TESTS=OFF
out=$(mktemp -d)
"$here/build/sfxbuild" --folder . -o "$out/demo.exe" "$here/demo"
echo "Built $out/demo.exe"
W16_DRIVER=headless "$out/demo.exe" -auto "$out/unzipped" </dev/null
echo "Extracted into $out/unzipped:"
(cd "$out/unzipped" && find . -type f | sort)
diff -r "$here/demo" "$out/unzipped" && echo "The extracted tree equals the demo folder."

if command -v x86_64-w64-mingw32-g++-posix >/dev/null; then
  SFX_BUILD_TOOLS="$here/build" bash "$here/scripts/build-windows.sh" "$here/build-windows"
  # sfxbuild --windows takes the Windows stub from beside itself.
  cp "$here/build-windows/sfxstub.exe" "$here/build/sfxstub.exe"
  "$here/build/sfxbuild" --windows --folder . -o "$out/demo-windows.exe" "$here/demo"
  echo "Built $out/demo-windows.exe"
  if command -v wine >/dev/null; then
    export WINEPREFIX="$out/wine" WINEDEBUG=-all
    wineboot -i >/dev/null 2>&1 || true  # a fresh prefix, made once and quietly
    W16_DRIVER=headless wine "$out/demo-windows.exe" -auto "Z:${out//\//\\}\\unzipped-windows" </dev/null
    wineserver -k || true
    diff -r "$here/demo" "$out/unzipped-windows" && echo "Under Wine too, the extracted tree equals the demo folder."
  fi
fi
