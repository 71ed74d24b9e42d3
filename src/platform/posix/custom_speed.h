// Line speeds termios has no constant for (14400, 28800, 56000, 128000,
// 256000, ...), set as a plain number of bits per second.
#pragma once

#include <cstdint>

namespace dax::platform {

// Sets both directions of the open terminal fd to rate bits per second.
// Returns 0, or the Windows error code of the failure.
uint32_t SetCustomSpeed(int fd, uint32_t rate);

// Reads the output speed of the terminal back as a number; 0 when it cannot.
uint32_t CustomSpeedOf(int fd);

}  // namespace dax::platform
