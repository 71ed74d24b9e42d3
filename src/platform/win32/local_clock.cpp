/*
 * Reads the PC's local time to the second, and sleeps, returning at once for a zero or negative
 * pause.
 */
#include "platform/local_clock.h"

#include <windows.h>

namespace dax::platform {

LocalTime SystemLocalTime() {
  SYSTEMTIME now{};
  GetLocalTime(&now);
  return LocalTime{now.wYear, now.wMonth, now.wDay, now.wHour, now.wMinute, now.wSecond};
}

void SystemPause(int milliseconds) {
  if (milliseconds > 0) Sleep(static_cast<DWORD>(milliseconds));
}

}  // namespace dax::platform
