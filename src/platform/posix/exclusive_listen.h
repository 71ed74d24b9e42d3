// Socket options for a listener that owns its address alone. The HTTP
// library's default adds SO_REUSEPORT, with which a second process binds the
// same port and the kernel splits the clients between the two.
#pragma once

#include <sys/socket.h>

namespace dax::platform {

// SO_REUSEADDR only: a restart may bind while old connections linger in
// TIME_WAIT, but a second live listener gets EADDRINUSE.
inline void ExclusiveListenOptions(int sock) {
  const int yes = 1;
  ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
}

}  // namespace dax::platform
