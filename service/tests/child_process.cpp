/*
 * Runs a program as a child of the test and gathers what it prints. Both output streams go through
 * pipes, with one reader thread per pipe appending to a shared buffer under one mutex. A wait for
 * a line or for the exit sleeps on a single condition variable, which the readers signal on new
 * output and at the end of a stream. The exit status is kept once waitpid has delivered it, since
 * a child can be reaped a single time.
 */
#include "child_process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "support/programs.h"

extern char** environ;

namespace dax::service::test {

ChildProcess::ChildProcess(const std::string& program, const std::vector<std::string>& args,
                           const std::vector<std::string>& extra_env) {
  int out[2], err[2];
  if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0)
    throw std::runtime_error("pipe");
  // Both lists are built before the fork: allocating memory in the child is not safe when the
  // parent has other threads.
  std::vector<std::string> argv_storage{program};
  argv_storage.insert(argv_storage.end(), args.begin(), args.end());
  std::vector<std::string> env_storage;
  for (char** e = environ; *e != nullptr; ++e) env_storage.emplace_back(*e);
  env_storage.insert(env_storage.end(), extra_env.begin(), extra_env.end());
  ::dax::test::CStrings argv(std::move(argv_storage)), envp(std::move(env_storage));
  const pid_t parent = ::getpid();
  pid_ = ::fork();
  if (pid_ == 0) {
    // Only what is safe between fork and exec. A test that dies, by a
    // time-out or a crash, takes its programs with it.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    // The parent may have died before prctl took effect, and then no death signal would come; a
    // changed parent id reveals that.
    if (::getppid() != parent) ::_exit(127);
    const int null = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    ::dup2(null, STDIN_FILENO);
    ::dup2(out[1], STDOUT_FILENO);
    ::dup2(err[1], STDERR_FILENO);
    ::execve(program.c_str(), argv.data(), envp.data());
    ::_exit(127);
  }
  ::close(out[1]);
  ::close(err[1]);
  if (pid_ < 0) {
    ::close(out[0]);
    ::close(err[0]);
    throw std::runtime_error("cannot start " + program + ": " + std::strerror(errno));
  }
  // Set before the readers start, because each of them counts it down at its end.
  open_streams_ = 2;
  readers_.emplace_back([this, fd = out[0]] { Drain(fd); });
  readers_.emplace_back([this, fd = err[0]] { Drain(fd); });
}

ChildProcess::~ChildProcess() {
  // The kill comes before the joins: a reader returns only when its pipe has ended.
  Stop(SIGKILL);
  for (std::thread& t : readers_)
    if (t.joinable()) t.join();
}

void ChildProcess::Drain(int fd) {
  char buf[4096];
  for (;;) {
    // Read without the lock, so that a quiet program does not block those who wait or ask for the
    // output.
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    std::lock_guard lock(mutex_);
    if (n <= 0) {
      --open_streams_;
      changed_.notify_all();
      break;
    }
    output_.append(buf, static_cast<size_t>(n));
    changed_.notify_all();
  }
  ::close(fd);
}

std::optional<std::string> ChildProcess::WaitForLine(const std::string& prefix,
                                                     std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  std::optional<std::string> found;
  // Searches from the start of the buffer at each wake-up, so a line printed before the call is
  // found too. A line counts once its newline is there: with prefix "port ", "port 80\n" gives
  // "80".
  auto look = [&] {
    size_t start = 0;
    for (size_t nl; (nl = output_.find('\n', start)) != std::string::npos; start = nl + 1)
      if (output_.compare(start, prefix.size(), prefix) == 0) {
        found = output_.substr(start + prefix.size(), nl - start - prefix.size());
        return true;
      }
    return open_streams_ == 0;
  };
  changed_.wait_for(lock, timeout, look);
  return found;
}

int ChildProcess::Stop(int signal) {
  if (!reaped_ && pid_ > 0) {
    ::kill(pid_, signal);
    while (::waitpid(pid_, &status_, 0) < 0 && errno == EINTR) {
    }
    reaped_ = true;
  }
  return status_;
}

std::optional<int> ChildProcess::WaitExit(std::chrono::milliseconds timeout) {
  if (reaped_) return status_;
  // Both streams end when it exits (its workers, if any, end with it).
  bool ended = false;
  {
    std::unique_lock lock(mutex_);
    ended = changed_.wait_for(lock, timeout, [this] { return open_streams_ == 0; });
  }
  if (!ended) return std::nullopt;
  // Its output is closed: it is exiting, if it has not yet.
  while (::waitpid(pid_, &status_, 0) < 0 && errno == EINTR) {
  }
  reaped_ = true;
  return status_;
}

std::string ChildProcess::Output() {
  std::lock_guard lock(mutex_);
  return output_;
}

}  // namespace dax::service::test
