// The register's idea of local time, and the PC's clock it starts from.
#pragma once

#include <cstdint>

namespace dax::emu {

struct LocalTime {
  int year = 2000;  // four digits
  int month = 1;    // 1..12
  int day = 1;      // 1..31
  int hour = 0;
  int minute = 0;
  int second = 0;
};

LocalTime PcLocalTime();

// Seconds since 1970-01-01 00:00 of the same calendar, and back: for moving
// the register's clock by an offset.
int64_t ToSeconds(const LocalTime& t);
LocalTime FromSeconds(int64_t seconds);

}  // namespace dax::emu
