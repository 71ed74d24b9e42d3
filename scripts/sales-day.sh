#!/usr/bin/env bash
# The main job: builds the driver and its tools, then runs a whole sales day
# against the built-in register emulator and prints each call and the tape.
# The build's progress goes to build/sales-day-build.log, shown only when the
# build fails.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
mkdir -p build
log=build/sales-day-build.log
echo "Building daxcli, daxemu and the library (log: $log) ..."
if ! { cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo &&
  cmake --build build -j2 --target daxcli daxemu DraveltAX; } >"$log" 2>&1; then
  tail -40 "$log"
  echo "The build failed; the whole log is $log" >&2
  exit 1
fi
exec build/tools/daxcli --emulator examples/sales-day
