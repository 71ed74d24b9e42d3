// The table's numbers are the system's: a number that drifted from its
// macro stops the Windows build.
#include "platform/system_error_codes.h"

#include <winsock2.h>  // brings windows.h after it, in the order they need

namespace dax::platform {

#define DAX_SYSTEM_ERROR_MATCHES(number, name, macro, errnos, text) \
  static_assert(k##name == static_cast<uint32_t>(macro), #macro);
DAX_SYSTEM_ERRORS(DAX_SYSTEM_ERROR_MATCHES)
#undef DAX_SYSTEM_ERROR_MATCHES

}  // namespace dax::platform
