#!/usr/bin/env bash
# The long power-cut run: every write point of a receipt, a shift close and a
# free-text job cut in each way a disk may keep its unsynced writes (drop,
# torn, reorder), then a stream of receipts under random cuts. The test suite
# runs a bounded part of the same test.
#   power-cut.sh [RECEIPTS] [SEED]   (defaults: 200 receipts, a random seed)
# Needs a build in build/ (scripts/test.sh makes one); builds the test's targets.
set -euo pipefail
cd "$(dirname "$0")/.."
receipts=${1:-200}
seed=${2:-$(od -An -N4 -tu4 /dev/urandom | tr -d ' ')}
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j2 --target daxd_power_cut_test daxd_power_cut daxemu >/dev/null
echo "power cut: seed $seed, $receipts receipts"
DAXD_POWER_CUT_MODES=drop,torn,reorder DAXD_POWER_CUT_RECEIPTS=$receipts \
  DAXD_POWER_CUT_SEED=$seed build/service/tests/daxd_power_cut_test |
  grep -E '^(receipt|shift_close|text): |^seed |\[  (PASSED|FAILED)|FAILED|Failure'
