// The system calls of the serial and socket paths, called through one table
// so a test can put in its own: an EINTR, a short read or write, an error
// no real pty or socket produces on demand. Normal runs never change the
// table and pay one indirect call per system call.
#pragma once

#include <poll.h>
#include <sys/types.h>

#include <cerrno>
#include <cstddef>

namespace dax::platform {

struct SystemCalls {
  ssize_t (*read)(int fd, void* data, size_t count);
  ssize_t (*write)(int fd, const void* data, size_t count);
  int (*poll)(pollfd* fds, nfds_t count, int timeout_ms);
  ssize_t (*send)(int fd, const void* data, size_t count, int flags);
  ssize_t (*recv)(int fd, void* data, size_t count, int flags);
};

// The system's own functions.
const SystemCalls& RealSystemCalls();

// The table in use; only tests write to it, while no other thread calls it.
SystemCalls& Sys();

// Puts the table in use back as it was when it goes.
class ScopedSystemCalls {
 public:
  explicit ScopedSystemCalls(const SystemCalls& calls) : saved_(Sys()) { Sys() = calls; }
  ~ScopedSystemCalls() { Sys() = saved_; }
  ScopedSystemCalls(const ScopedSystemCalls&) = delete;
  ScopedSystemCalls& operator=(const ScopedSystemCalls&) = delete;

 private:
  SystemCalls saved_;
};

// Makes a call again while a signal cuts it short. The result and errno are
// those of the last call.
template <class Call>
auto RetryOnEintr(Call call) {
  for (;;) {
    const auto result = call();
    if (result >= 0 || errno != EINTR) return result;
  }
}

}  // namespace dax::platform
