// errno values as the Windows error numbers the driver reports. Each system
// call site reads errno once and hands it here; nothing else looks at errno.
#pragma once

#include <cstdint>

#include "platform/system_error_codes.h"

namespace dax::platform {

enum class ErrorSource {
  Device,  // files and serial ports: 2, 5, 6, 87, ...
  Socket,  // sockets: the Windows Sockets numbers 100xx
};

uint32_t WindowsError(int errno_value, ErrorSource source);

}  // namespace dax::platform
