// One owner per journal and per register on this machine: a lock file taken
// without waiting, holding the pid of its owner so a refusal can name it.
// The lock goes with the process, however it ends.
#pragma once

#include <optional>
#include <string>
#include <thread>

#include "config.h"
#include "platform/posix/unique_fd.h"

namespace dax::service {

class OwnerLock {
 public:
  // Takes the lock at path, creating the file; nothing when another process
  // holds it or the file cannot be opened, with the reason in error.
  static std::optional<OwnerLock> Take(const std::string& path, std::string& error);

  // Holds the same key machine-wide as well: a name in the abstract socket
  // namespace, which every process of the machine sees whatever its user,
  // runtime directory or environment. False, naming the holder's pid, when
  // another process has it.
  bool AlsoMachineWide(const std::string& key, std::string& error);

  OwnerLock(OwnerLock&&) = default;
  OwnerLock& operator=(OwnerLock&&) = default;

 private:
  explicit OwnerLock(platform::UniqueFd fd) : fd_(std::move(fd)) {}
  platform::UniqueFd fd_;
  platform::UniqueFd machine_;
  // Takes each connection a refused process makes to learn the holder's pid,
  // so that they never fill the queue; stopped before machine_ closes.
  std::jthread answerer_;
};

// Where the register locks live: the configured directory, else systemd's
// $RUNTIME_DIRECTORY, else $XDG_RUNTIME_DIR/draveltax, else
// /tmp/draveltax-UID. Created private to the user.
std::string RuntimeDirectory(const Config& config, std::string& error);

// A register's lock: the file in runtime_dir, and the same name held
// machine-wide; nothing, with the reason, while another process owns it.
std::optional<OwnerLock> TakeRegisterLock(const std::string& lock_path, std::string& error);

// The lock that makes one process the register's owner, keyed by what the
// register is rather than by its name: the address of a TCP register, the
// resolved path of a serial device.
std::string RegisterLockPath(const std::string& runtime_dir, const RegisterConfig& reg);

}  // namespace dax::service
