#!/usr/bin/env bash
# Checks the Windows build under Wine, in a Wine prefix made for this run:
#   1. the 32-bit test selection (tests/win32) against the register emulator,
#      over loopback TCP and over COM5, which the prefix maps to the
#      emulator's pseudo-terminal;
#   2. regsvr32 registers the 32-bit DraveltAX.dll, and cscript runs
#      examples/sales-day.vbs over TCP and over COM5;
#   3. the same for the 64-bit DraveltAX.dll in a 64-bit prefix, with the
#      64-bit regsvr32 and cscript (wine64).
# Where this machine cannot run Wine, the check says so and is skipped.
set -euo pipefail
cd "$(dirname "$0")/.."

skip() {
  echo "wine-check: SKIPPED: $*"
  exit 0
}

if ! bash scripts/windows-setup.sh; then skip "the packages for the Windows build could not be installed"; fi
DAX_WINDOWS_TESTS=1 bash scripts/windows-build.sh
source scripts/jobs.sh
host=${DAX_HOST_BUILD:-build}
cmake --build "$host" -j"$DAX_JOBS" --target daxemu

work=$(mktemp -d)
emulator_pid=""
cleanup() {
  [ -n "$emulator_pid" ] && kill "$emulator_pid" 2>/dev/null && wait "$emulator_pid" 2>/dev/null
  # Only this run's prefixes: their own servers, then their files.
  for prefix in "$work/prefix" "$work/prefix64"; do
    [ -d "$prefix" ] && WINEPREFIX="$prefix" wineserver -k >/dev/null 2>&1
  done
  rm -rf "$work"
}
trap cleanup EXIT

export WINEPREFIX="$work/prefix" WINEARCH=win32 WINEDEBUG=-all
# No Mono or Gecko installer dialogs in a fresh prefix.
export WINEDLLOVERRIDES="mscoree=;mshtml="
# The Russian locale gives Wine the code pages 1251 and 866.
export LANG=ru_RU.UTF-8 LC_ALL=ru_RU.UTF-8
# One server for the whole run, started first so that the prefix's services
# start under it with their output in the log, not in the tests' pipes.
mkdir -p "$WINEPREFIX"
wineserver -p >"$work/wineserver.log" 2>&1
if ! timeout 300 wineboot -i >"$work/wineboot.log" 2>&1 </dev/null; then
  tail -5 "$work/wineboot.log"
  skip "Wine cannot create a prefix on this machine"
fi

"$host/emulator/daxemu" --tcp 127.0.0.1:0 --pty --tape "$work/tape.txt" >"$work/emulator.out" 2>&1 &
emulator_pid=$!
for _ in $(seq 100); do
  grep -q '^serial ' "$work/emulator.out" && grep -q '^tcp ' "$work/emulator.out" && break
  sleep 0.1
done
tcp_port=$(sed -n 's/^tcp 127\.0\.0\.1:\([0-9]*\)$/\1/p' "$work/emulator.out")
pty=$(sed -n 's/^serial \(.*\)$/\1/p' "$work/emulator.out")
[ -n "$tcp_port" ] && [ -n "$pty" ] || { cat "$work/emulator.out"; echo "wine-check: the emulator did not start"; exit 1; }
ln -sfn "$pty" "$WINEPREFIX/dosdevices/com5"
echo "wine-check: emulator on 127.0.0.1:$tcp_port and $pty (COM5)"

# The tests first: the server test registers and unregisters its own copy
# of the class.
DAX_EMULATOR_TCP_PORT=$tcp_port DAX_EMULATOR_COM=COM5 \
  ctest --test-dir build-win32 --output-on-failure --timeout 300

run_sales_day() {
  local name=$1 wine=$2
  shift 2
  local out="$work/sales-day-$name.txt"
  local rc=0
  timeout 300 "$wine" cscript //nologo "$("$wine" winepath -w examples/sales-day.vbs)" "$@" \
    >"$out.oem" 2>&1 || rc=$?
  # The script host writes redirected output in the OEM code page.
  iconv -f cp866 -t utf-8 "$out.oem" | tr -d '\r' >"$out"
  cat "$out"
  # Wine's script host exits 0 after a script error: the last line counts.
  if [ "$rc" -ne 0 ] || ! grep -qx 'The sales day is done.' "$out" ||
    ! grep -q '^StartSeans: 0 Команда выполнена\.$' "$out" ||
    ! grep -q '^XReport after CloseDLL: 177 Требуется выполнить OpenDll\.$' "$out"; then
    echo "wine-check: the sales day over $name failed (exit code $rc)"
    exit 1
  fi
  echo "wine-check: the sales day over $name passed"
}

# Registers the build's DLL with the prefix's regsvr32 of the same kind,
# runs the sales day over TCP and over COM5, and unregisters it.
check_dll() {
  local kind=$1 wine=$2
  local dll_dir
  dll_dir=$(cd "build-$kind/bin" && pwd)
  (cd "$dll_dir" && timeout 120 "$wine" regsvr32 DraveltAX.dll)
  run_sales_day "tcp-$kind" "$wine" tcp 127.0.0.1 "$tcp_port"
  run_sales_day "COM5-$kind" "$wine" serial COM5
  (cd "$dll_dir" && timeout 120 "$wine" regsvr32 /u DraveltAX.dll)
}
check_dll win32 wine

# The 64-bit DLL in a 64-bit prefix, whose system32 holds the 64-bit
# regsvr32 and cscript.
export WINEPREFIX="$work/prefix64" WINEARCH=win64
mkdir -p "$WINEPREFIX"
wineserver -p >"$work/wineserver64.log" 2>&1
if ! timeout 300 /usr/lib/wine/wine64 wineboot -i >"$work/wineboot64.log" 2>&1 </dev/null; then
  tail -5 "$work/wineboot64.log"
  echo "wine-check: Wine cannot create a 64-bit prefix on this machine"
  exit 1
fi
ln -sfn "$pty" "$WINEPREFIX/dosdevices/com5"
check_dll win64 /usr/lib/wine/wine64
echo "wine-check: all passed"
