// A program run by a test: its output read by a thread, lines waited for
// with a deadline, ended by its own id.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace dax::service::test {

class ChildProcess {
 public:
  // Starts program with args; extra_env adds NAME=VALUE entries.
  ChildProcess(const std::string& program, const std::vector<std::string>& args,
               const std::vector<std::string>& extra_env = {});
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  // The rest of the first output line that starts with prefix, waiting at
  // most timeout; nothing when it ends or time runs out first.
  std::optional<std::string> WaitForLine(const std::string& prefix,
                                         std::chrono::milliseconds timeout);
  // Signals it and waits for its exit; returns the exit status as waitpid gives it.
  int Stop(int signal);
  // Waits for it to exit by itself, at most timeout; nothing while it runs.
  std::optional<int> WaitExit(std::chrono::milliseconds timeout);
  std::string Output();  // standard output and standard error so far
  pid_t pid() const { return pid_; }

 private:
  void Drain(int fd);
  pid_t pid_ = -1;
  int status_ = 0;
  bool reaped_ = false;
  std::vector<std::thread> readers_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::string output_;
  int open_streams_ = 0;
};

}  // namespace dax::service::test
