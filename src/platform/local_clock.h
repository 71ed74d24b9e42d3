// The local clock and the pause, replaceable so tests never wait.
#pragma once

namespace dax::platform {

struct LocalTime {
  int year = 2000;  // four digits
  int month = 1;    // 1..12
  int day = 1;      // 1..31
  int hour = 0;
  int minute = 0;
  int second = 0;
};

LocalTime SystemLocalTime();
void SystemPause(int milliseconds);

}  // namespace dax::platform
