/*
 * Two locks guard one owner: an flock on a file, which only processes using the same path meet,
 * and a name bound in the abstract socket namespace. TakeRegisterLock takes the file first, then
 * derives the machine-wide key from its name, so both come from the string RegisterLockPath built.
 * Failures come back as an empty result with the reason in error. A refused process learns the
 * holder's pid from the file's text or from the credentials of the listening socket.
 */
#include "owner_lock.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <functional>

namespace dax::service {

std::optional<OwnerLock> OwnerLock::Take(const std::string& path, std::string& error) {
  // No O_TRUNC here: the file is opened before the lock is won, and truncating would wipe the pid
  // of the current holder. O_CLOEXEC keeps an exec'd child from holding the lock on.
  platform::UniqueFd fd(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
  if (!fd.valid()) {
    error = "cannot open the lock " + path + ": " + std::strerror(errno);
    return std::nullopt;
  }
  if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
    // Saved at once, since pread may overwrite errno.
    const int e = errno;
    // One byte more than pread may fill, so strtol finds a terminator.
    char text[32] = {};
    const ssize_t n = ::pread(fd.get(), text, sizeof text - 1, 0);
    const long pid = n > 0 ? std::strtol(text, nullptr, 10) : 0;
    error = e == EWOULDBLOCK
                ? "held by " +
                      (pid > 0 ? "pid " + std::to_string(pid) : std::string("another process")) +
                      " (" + path + ")"
                : "cannot lock " + path + ": " + std::strerror(e);
    return std::nullopt;
  }
  const std::string pid = std::to_string(::getpid()) + "\n";
  // Written only once the lock is held, so the pid is the owner's.
  if (::ftruncate(fd.get(), 0) != 0 ||
      ::pwrite(fd.get(), pid.data(), pid.size(), 0) != static_cast<ssize_t>(pid.size())) {
    // The lock holds all the same; only the name in a refusal is lost.
  }
  return OwnerLock(std::move(fd));
}

std::string RuntimeDirectory(const Config& config, std::string& error) {
  std::string dir = config.runtime_dir;
  if (dir.empty()) {
    // Environment values count only when absolute: a relative one would give processes started in
    // different folders different locks.
    const char* systemd = std::getenv("RUNTIME_DIRECTORY");
    const char* xdg = std::getenv("XDG_RUNTIME_DIR");
    if (systemd != nullptr && systemd[0] == '/')
      dir = systemd;
    else if (xdg != nullptr && xdg[0] == '/')
      dir = std::string(xdg) + "/draveltax";
    else
      dir = "/tmp/draveltax-" + std::to_string(::getuid());
  }
  ::mkdir(dir.c_str(), 0700);
  // The locks decide who drives a register: a folder someone else owns, or
  // may write in, would let them take that from us.
  struct stat st {};
  // lstat does not follow a link, so a link at dir fails S_ISDIR. Mode 0750 passes, 0770 is
  // refused.
  if (::lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid() ||
      (st.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
    error = dir + " is not a folder of this user's alone";
    return {};
  }
  return dir;
}

std::string RegisterLockPath(const std::string& runtime_dir, const RegisterConfig& reg) {
  std::string key;
  if (reg.tcp) {
    key = "tcp-" + reg.host + "-" + std::to_string(reg.port);
  } else {
    // Two names of one device (a by-id link, the ttyUSB node) are one register.
    char real[PATH_MAX];
    // realpath fails while the device is absent; the configured spelling then serves as the key.
    key = "serial-" + std::string(::realpath(reg.device.c_str(), real) ? real : reg.device.c_str());
  }
  // The key must be a single file name: /dev/ttyUSB0 becomes serial-_dev_ttyUSB0.lock.
  for (char& c : key)
    if (c == '/') c = '_';
  return runtime_dir + "/" + key + ".lock";
}

bool OwnerLock::AlsoMachineWide(const std::string& key, std::string& error) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // A long device path is hashed: the name has room for 107 bytes.
  const std::string name =
      "draveltax/" + (key.size() <= 90 ? key : std::to_string(std::hash<std::string>{}(key)));
  // The byte left zero in front makes the name abstract, with no file to clean up.
  std::memcpy(address.sun_path + 1, name.data(), name.size());
  // Abstract names are compared by length, so only the used bytes are counted.
  const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
  platform::UniqueFd sock(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!sock.valid()) {
    error = std::string("cannot make the machine-wide lock: ") + std::strerror(errno);
    return false;
  }
  if (::bind(sock.get(), reinterpret_cast<sockaddr*>(&address), length) == 0 &&
      ::listen(sock.get(), 8) == 0) {
    machine_ = std::move(sock);
    // The thread holds the descriptor's number, not this, so the OwnerLock may be moved while it
    // runs. The 200 ms poll bounds how long a stop request waits.
    answerer_ = std::jthread([fd = machine_.get()](std::stop_token stop) {
      while (!stop.stop_requested()) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 200) <= 0) continue;
        const int taken = ::accept4(fd, nullptr, nullptr, SOCK_CLOEXEC);
        if (taken >= 0) ::close(taken);
      }
    });
    return true;
  }
  const int e = errno;
  // The holder listens: a connection tells who it is.
  long pid = 0;
  // Non-blocking, so a full queue at the holder cannot hang the refusal.
  platform::UniqueFd probe(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (probe.valid() && ::connect(probe.get(), reinterpret_cast<sockaddr*>(&address), length) == 0) {
    ucred cred{};
    socklen_t size = sizeof cred;
    if (::getsockopt(probe.get(), SOL_SOCKET, SO_PEERCRED, &cred, &size) == 0) pid = cred.pid;
  }
  error = e == EADDRINUSE
              ? "held by " +
                    (pid > 0 ? "pid " + std::to_string(pid) : std::string("another process")) +
                    " (machine-wide " + name + ")"
              : "cannot take the machine-wide lock " + name + ": " + std::strerror(e);
  return false;
}

std::optional<OwnerLock> TakeRegisterLock(const std::string& lock_path, std::string& error) {
  auto lock = OwnerLock::Take(lock_path, error);
  if (!lock) return lock;
  const size_t slash = lock_path.rfind('/');
  std::string key = lock_path.substr(slash == std::string::npos ? 0 : slash + 1);
  // /run/x/tcp-till-5000.lock gives tcp-till-5000, the same key from whichever runtime directory.
  if (key.size() > 5 && key.compare(key.size() - 5, 5, ".lock") == 0) key.resize(key.size() - 5);
  // On failure the local lock is destroyed, which gives the file lock back too.
  if (!lock->AlsoMachineWide(key, error)) return std::nullopt;
  return lock;
}

}  // namespace dax::service
