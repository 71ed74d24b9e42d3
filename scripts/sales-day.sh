#!/usr/bin/env bash
# The main job: builds the driver and its tools, then runs a whole sales day
# against the built-in register emulator and prints each call and the tape.
# The build's output goes to build/sales-day-build.log, shown only when the
# build fails; its progress goes to standard error, so that standard output
# holds the day alone.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
source scripts/jobs.sh
mkdir -p build
log=build/sales-day-build.log
: >"$log"
echo "Building daxcli, daxemu and the library (log: $log) ..."
if ! { dax_logged "$log" cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo &&
  dax_logged "$log" cmake --build build -j"$DAX_JOBS" --target daxcli daxemu DraveltAX; }; then
  tail -40 "$log"
  echo "The build failed; the whole log is $log" >&2
  exit 1
fi
exec build/tools/daxcli --emulator examples/sales-day
