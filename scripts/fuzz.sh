#!/usr/bin/env bash
# A bounded libFuzzer run of every harness (clang), all at once: each stops
# after DAX_FUZZ_RUNS executions (default 10^6) or DAX_FUZZ_SECONDS seconds
# (default 120), whichever comes first, starting from its seeds in
# fuzz/corpus/ and with the options of fuzz/NAME.options. Skips when clang is
# missing (scripts/setup.sh installs it).
set -euo pipefail
cd "$(dirname "$0")/.."
if ! command -v clang++ >/dev/null; then
  echo "fuzz: SKIPPED: clang++ is not installed"
  exit 0
fi
runs=${DAX_FUZZ_RUNS:-1000000}
seconds=${DAX_FUZZ_SECONDS:-120}
CC=clang CXX=clang++ cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DDAX_FUZZ=ON \
  -DDAX_TEST=OFF -DDAX_BENCH=OFF -DDAX_INSTALL=OFF >/dev/null
harnesses=$(cd fuzz && ls *_fuzz.cpp | sed 's/\.cpp$//')
source scripts/jobs.sh
cmake --build build-fuzz -j"$DAX_JOBS" --target $harnesses

declare -A work log pid
for h in $harnesses; do
  work[$h]=$(mktemp -d)
  log[$h]=$(mktemp)
  cp fuzz/corpus/"${h%_fuzz}"-* "${work[$h]}"/ 2>/dev/null || true
  options=()
  if [ -f fuzz/"$h".options ]; then
    mapfile -t options < <(sed -n 's/^\([a-z_]*\) *= *\(.*[^ ]\) *$/-\1=\2/p' fuzz/"$h".options)
  fi
  echo "fuzz: $h: up to $runs runs or ${seconds}s ${options[*]}"
  build-fuzz/fuzz/"$h" -runs="$runs" -max_total_time="$seconds" "${options[@]}" \
    -print_final_stats=1 -artifact_prefix="${work[$h]}/" "${work[$h]}" >"${log[$h]}" 2>&1 &
  pid[$h]=$!
done
failed=0
for h in $harnesses; do
  if wait "${pid[$h]}"; then
    executed=$(sed -n 's/^stat::number_of_executed_units: *//p' "${log[$h]}")
    rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "${log[$h]}")
    echo "fuzz: $h: ${executed:-?} runs, ${rate:-?} exec/s"
    rm -rf "${work[$h]}" "${log[$h]}"
  else
    tail -n 40 "${log[$h]}"
    echo "fuzz: $h FAILED (inputs kept in ${work[$h]})"
    failed=1
  fi
done
exit $failed
