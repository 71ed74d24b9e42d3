#!/usr/bin/env bash
# Builds DraveltAX.dll for Windows with MinGW-w64, both kinds at once:
#   build-win32/bin/DraveltAX.dll   32-bit, the driver's target
#   build-win64/bin/DraveltAX.dll   64-bit
# The type library's IDL is generated on this machine from the method list,
# so its generator is built first, in the Linux build directory (build/, or
# DAX_HOST_BUILD). DAX_WINDOWS_TESTS=1 also builds the 32-bit tests.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
bash scripts/windows-setup.sh
source scripts/jobs.sh

host=${DAX_HOST_BUILD:-build}
[ -f "$host/CMakeCache.txt" ] || cmake -S . -B "$host" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$host" -j"$DAX_JOBS" --target dax_typelib_gen
generator=$(realpath "$host/src/server/dax_typelib_gen")

tests=OFF
[ "${DAX_WINDOWS_TESTS:-0}" = 1 ] && tests=ON
for kind in i686:win32:$tests x86_64:win64:OFF; do
  IFS=: read -r cpu dir with_tests <<<"$kind"
  cmake -S . -B "build-$dir" -DCMAKE_TOOLCHAIN_FILE="cmake/toolchain-mingw-$cpu.cmake" \
    -DCMAKE_BUILD_TYPE=Release -DDAX_TYPELIB_GEN="$generator" -DDAX_TEST="$with_tests" \
    -DDAX_BENCH=OFF -DDAX_INSTALL=OFF >/dev/null
  cmake --build "build-$dir" -j"$DAX_JOBS"
  echo "windows-build: build-$dir/bin/DraveltAX.dll"
done
