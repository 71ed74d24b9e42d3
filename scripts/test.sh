#!/usr/bin/env bash
# Builds everything and runs the test suite, on every core (DAX_JOBS sets
# how many jobs).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
source scripts/jobs.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j"$DAX_JOBS"
ctest --test-dir build --output-on-failure -j"$DAX_JOBS"
