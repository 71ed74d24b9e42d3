#include "owner_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

namespace dax::service {

std::optional<OwnerLock> OwnerLock::Take(const std::string& path, std::string& error) {
  platform::UniqueFd fd(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
  if (!fd.valid()) {
    error = "cannot open the lock " + path + ": " + std::strerror(errno);
    return std::nullopt;
  }
  if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
    const int e = errno;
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
  if (::ftruncate(fd.get(), 0) != 0 ||
      ::pwrite(fd.get(), pid.data(), pid.size(), 0) != static_cast<ssize_t>(pid.size())) {
    // The lock holds all the same; only the name in a refusal is lost.
  }
  return OwnerLock(std::move(fd));
}

std::string RuntimeDirectory(const Config& config, std::string& error) {
  std::string dir = config.runtime_dir;
  if (dir.empty()) {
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
    key = "serial-" + std::string(::realpath(reg.device.c_str(), real) ? real : reg.device.c_str());
  }
  for (char& c : key)
    if (c == '/') c = '_';
  return runtime_dir + "/" + key + ".lock";
}

}  // namespace dax::service
