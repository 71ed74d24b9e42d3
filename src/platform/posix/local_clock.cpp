/*
 * Gives the wall clock as local calendar fields and puts the calling thread to sleep.
 */
#include "platform/local_clock.h"

#include <chrono>
#include <ctime>
#include <thread>

namespace dax::platform {

LocalTime SystemLocalTime() {
  const std::time_t now = std::time(nullptr);
  std::tm parts{};
  localtime_r(&now, &parts);
  // tm counts years from 1900 and months from 0: 124 and 0 become 2024 and 1.
  return LocalTime{parts.tm_year + 1900, parts.tm_mon + 1, parts.tm_mday,
                   parts.tm_hour,        parts.tm_min,     parts.tm_sec};
}

void SystemPause(int milliseconds) {
  if (milliseconds > 0) std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

}  // namespace dax::platform
