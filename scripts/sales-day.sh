#!/usr/bin/env bash
# The main job: builds the driver and its tools, then runs a whole sales day
# against the built-in register emulator and prints each call and the tape.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j2 --target daxcli daxemu DraveltAX
exec build/tools/daxcli --emulator examples/sales-day
