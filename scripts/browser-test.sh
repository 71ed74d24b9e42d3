#!/usr/bin/env bash
# The emulator panel's and the daxd dashboard's tests in a headless Chromium:
# builds daxemu, daxcli and daxd into DAX_BUILD_DIR (default build/), then
# drives the pages. Screenshots land in DAX_BUILD_DIR/browser-screenshots/. Skips with a message where the
# browser cannot start.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
bash scripts/setup-browser.sh
source scripts/jobs.sh
export DAX_BUILD_DIR="${DAX_BUILD_DIR:-$PWD/build}"
if [ ! -f "$DAX_BUILD_DIR/CMakeCache.txt" ]; then
  cmake -S . -B "$DAX_BUILD_DIR" -DCMAKE_BUILD_TYPE=RelWithDebInfo
fi
cmake --build "$DAX_BUILD_DIR" -j"$DAX_JOBS" --target daxemu daxcli daxd
# The whole stage is bounded; each wait inside a test is bounded as well.
PYTHONDONTWRITEBYTECODE=1 timeout 600 /usr/bin/python3 -m pytest -ra -p no:cacheprovider tests/browser
