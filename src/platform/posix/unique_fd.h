// A file descriptor that closes itself.
#pragma once

#include <unistd.h>

#include <cerrno>
#include <cstdint>

#include "platform/posix/system_error.h"

namespace dax::platform {

class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  ~UniqueFd() { Reset(); }
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  UniqueFd(UniqueFd&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  UniqueFd& operator=(UniqueFd&& other) noexcept {
    if (this != &other) {
      Reset();
      fd_ = other.fd_;
      other.fd_ = -1;
    }
    return *this;
  }

  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  // Gives the descriptor up without closing it.
  int release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }
  // Closes and reports the system's error; the descriptor is gone either way.
  uint32_t Reset() {
    if (fd_ < 0) return 0;
    const int rc = ::close(fd_);
    const int error = errno;
    fd_ = -1;
    return rc == 0 || error == EINTR ? 0 : WindowsError(error, ErrorSource::Device);
  }

 private:
  int fd_ = -1;
};

}  // namespace dax::platform
