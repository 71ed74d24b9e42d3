// The termios form of a device-control block.
#pragma once

#include <termios.h>

#include <cstdint>

#include "platform/serial_port.h"

namespace dax::platform {

// Makes tio a raw line with the speed, frame and flow control of dcb.
// Returns 0, or 87 for what the line cannot do (a speed termios lacks, 1.5
// stop bits with more than 5 data bits, 2 with 5), leaving tio as it was.
uint32_t MakeLineSettings(const PortControl& dcb, termios& tio);

}  // namespace dax::platform
