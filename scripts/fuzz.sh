#!/usr/bin/env bash
# A short, bounded libFuzzer run of every harness (clang). Seconds per
# harness in DAX_FUZZ_SECONDS (default 20). Skips when clang is missing.
set -euo pipefail
cd "$(dirname "$0")/.."
if ! command -v clang++ >/dev/null; then
  echo "fuzz: SKIPPED: clang++ is not installed"
  exit 0
fi
seconds=${DAX_FUZZ_SECONDS:-20}
CC=clang CXX=clang++ cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DDAX_FUZZ=ON \
  -DDAX_TEST=OFF -DDAX_BENCH=OFF -DDAX_INSTALL=OFF >/dev/null
harnesses=$(cd fuzz && ls *_fuzz.cpp | sed 's/\.cpp$//')
cmake --build build-fuzz -j2 --target $harnesses
for h in $harnesses; do
  kind=${h%_fuzz}
  work=$(mktemp -d)
  cp fuzz/corpus/"$kind"-* "$work"/ 2>/dev/null || true
  echo "fuzz: $h for ${seconds}s"
  log=$(mktemp)
  if ! build-fuzz/fuzz/"$h" -max_total_time="$seconds" -max_len=4096 -print_final_stats=1 \
      -artifact_prefix="$work/" "$work" >"$log" 2>&1; then
    tail -n 40 "$log"
    echo "fuzz: $h FAILED (inputs kept in $work)"
    exit 1
  fi
  grep -E 'stat::number_of_executed_units' "$log" || true
  rm -rf "$work" "$log"
done
