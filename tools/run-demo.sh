#!/usr/bin/env bash
# Builds and starts the demo. On a machine without a display it runs
# offscreen, saves a screenshot of the main window and says where it is.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/install-deps.sh

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j"$(nproc)" --target pattern-matching-demo kestrel

if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  exec ./build/bin/pattern-matching-demo
fi
shot="$PWD/build/demo-screenshot.png"
./build/bin/pattern-matching-demo --screenshot "$shot"
[ -f "$shot" ] && echo "No display: the main window was drawn offscreen into $shot"
