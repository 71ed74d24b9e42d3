// One owner per journal and per register on this machine: a lock file taken
// without waiting, holding the pid of its owner so a refusal can name it.
// The lock goes with the process, however it ends.
#pragma once

#include <optional>
#include <string>

#include "config.h"
#include "platform/posix/unique_fd.h"

namespace dax::service {

class OwnerLock {
 public:
  // Takes the lock at path, creating the file; nothing when another process
  // holds it or the file cannot be opened, with the reason in error.
  static std::optional<OwnerLock> Take(const std::string& path, std::string& error);

  OwnerLock(OwnerLock&&) = default;
  OwnerLock& operator=(OwnerLock&&) = default;

 private:
  explicit OwnerLock(platform::UniqueFd fd) : fd_(std::move(fd)) {}
  platform::UniqueFd fd_;
};

// Where the register locks live: the configured directory, else systemd's
// $RUNTIME_DIRECTORY, else $XDG_RUNTIME_DIR/draveltax, else
// /tmp/draveltax-UID. Created private to the user.
std::string RuntimeDirectory(const Config& config, std::string& error);

// The lock that makes one process the register's owner, keyed by what the
// register is rather than by its name: the address of a TCP register, the
// resolved path of a serial device.
std::string RegisterLockPath(const std::string& runtime_dir, const RegisterConfig& reg);

}  // namespace dax::service
