#!/usr/bin/env bash
# Checks the Windows build under Wine, in a Wine prefix made for this run:
#   1. the 32-bit test selection (tests/win32) against the register emulator,
#      over loopback TCP and over COM5, which the prefix maps to the
#      emulator's pseudo-terminal;
#   2. regsvr32 registers the 32-bit DraveltAX.dll, and cscript runs
#      examples/sales-day.vbs over TCP and over COM5.
# Where this machine cannot run Wine, the check says so and is skipped.
set -euo pipefail
cd "$(dirname "$0")/.."

skip() {
  echo "wine-check: SKIPPED: $*"
  exit 0
}

if ! bash scripts/windows-setup.sh; then skip "the packages for the Windows build could not be installed"; fi
DAX_WINDOWS_TESTS=1 bash scripts/windows-build.sh
host=${DAX_HOST_BUILD:-build}
cmake --build "$host" -j2 --target daxemu

work=$(mktemp -d)
emulator_pid=""
cleanup() {
  [ -n "$emulator_pid" ] && kill "$emulator_pid" 2>/dev/null && wait "$emulator_pid" 2>/dev/null
  # Only this run's prefix: its own server, then its files.
  [ -d "$work/prefix" ] && WINEPREFIX="$work/prefix" wineserver -k >/dev/null 2>&1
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

dll_dir=$(cd build-win32/bin && pwd)
(cd "$dll_dir" && timeout 120 wine regsvr32 DraveltAX.dll)

run_sales_day() {
  local name=$1
  shift
  local out="$work/sales-day-$name.txt"
  local rc=0
  timeout 300 wine cscript //nologo "$(winepath -w examples/sales-day.vbs)" "$@" >"$out.oem" 2>&1 || rc=$?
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
run_sales_day tcp tcp 127.0.0.1 "$tcp_port"
run_sales_day COM5 serial COM5

(cd "$dll_dir" && timeout 120 wine regsvr32 /u DraveltAX.dll)
echo "wine-check: all passed"
