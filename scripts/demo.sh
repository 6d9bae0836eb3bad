#!/usr/bin/env bash
# The main job: build the project, make a self-extractor of the demo folder and extract it.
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
