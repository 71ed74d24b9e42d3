// The server's platform seam: the class factory, the Func object and the
// registration key list are written once; what differs between the Linux
// build (our own type information, registry file, and the driver lock
// standing in for the apartment) and Windows (the system's OLE and
// registry) sits behind the few names of dax::server::platform.
#pragma once

#if defined(_WIN32)
#include "server/win32/server_platform.h"
#else
#include "server/posix/server_platform.h"
#endif
