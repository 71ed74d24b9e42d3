// The system's names for result codes whose message text is empty: the
// Windows Sockets numbers of the TCP link and the Windows error numbers the
// serial link reports as 0xF000 | error, 0xF800 | error and their kin.
#pragma once

#include <cstdint>

namespace dax::cli {

// "connection refused" for 10061; null for a code without a system name.
const char* SystemCodeName(int32_t code);

}  // namespace dax::cli
