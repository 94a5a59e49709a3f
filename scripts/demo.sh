#!/usr/bin/env bash
# The main job: builds everything, makes an installer from the demo folder with zubmake,
# and runs it silently into a fresh folder.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
jobs=$(nproc)
for preset in native-release win32 win64; do
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j "$jobs" >/dev/null
done
scripts/check-stub.sh build/win32/src/front/zubsfx.exe

out=build/demo
rm -rf "$out"
mkdir -p "$out/installed"
zubmake=build/native-release/tools/zubmake/zubmake
"$zubmake" --sfx build/native-release/src/front/zubsfx --script demo/setup.txt \
  -o "$out/demo-setup" demo/app/.
"$zubmake" --sfx build/win32/src/front/zubsfx.exe --script demo/setup.txt \
  -o "$out/demo-setup.exe" demo/app/.
echo "made $out/demo-setup ($(stat -c %s "$out/demo-setup") bytes) and $out/demo-setup.exe:"
"$zubmake" list "$out/demo-setup"

echo "running demo-setup /s in $out/installed"
set +e
(cd "$out/installed" && ../demo-setup /s)
code=$?
set -e
echo "demo-setup ended with exit code $code; installed:"
(cd "$out/installed" && find . -type f | sort)
"$out/installed/bin/hello.sh"

# The README's commands, as written there (build/readme is their scratch folder).
scripts/readme-commands.sh native-release
exit "$code"
