// The termios form of a device-control block.
#pragma once

#include <termios.h>

#include <cstdint>

#include "platform/serial_port.h"

namespace dax::platform {

// What a line set to a speed termios has no constant for carries until the
// speed itself is set as a number (SetCustomSpeed).
inline constexpr speed_t kCustomSpeedPlaceholder = B38400;

// True when termios has a constant for the rate.
bool StandardSpeed(uint32_t rate);

// Makes tio a raw line with the speed, frame and flow control of dcb; a rate
// without a termios constant gets kCustomSpeedPlaceholder. Returns 0, or 87
// for what the line cannot do (speed 0, 1.5 stop bits with more than 5 data
// bits, 2 with 5), leaving tio as it was.
uint32_t MakeLineSettings(const PortControl& dcb, termios& tio);

}  // namespace dax::platform
