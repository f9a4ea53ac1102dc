#!/usr/bin/env bash
# Renders the setup and preferences windows, as the program builds them and with the real fonts,
# into docs/pictures/ (the README shows them). Builds what is needed in build/ first.
#   scripts/render-window-pictures.sh
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build --parallel 4 --target render_window_pictures
scripts/with-xvfb.sh build/hosts/gtk/render_window_pictures docs/pictures
