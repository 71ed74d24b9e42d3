// The main process's side of the workers: one per register, started, told
// about new jobs, watched, and ended and started again when it dies, falls
// silent or hangs past its job's deadline. The other registers carry on
// meanwhile.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "config.h"
#include "line_channel.h"
#include "metrics.h"

namespace dax::service {

struct RegisterStatus {
  bool worker_up = false;  // running and beating
  long worker_pid = 0;
  nlohmann::json register_state;  // the worker's last status event, or null
  int64_t current_job = 0;
  int restarts = 0;
  std::string busy;              // why another process keeps the register, or empty
  nlohmann::json journal_error;  // the worker's last failed journal write, or null
};

class Supervisor {
 public:
  // passwords: one per register, in the order of config.registers;
  // journal_files: every register's journal file, where a worker looks for
  // its register under another name.
  Supervisor(const Config& config, std::vector<std::string> passwords, std::string self_path,
             std::string runtime_dir, std::vector<std::string> journal_files);
  ~Supervisor();
  Supervisor(const Supervisor&) = delete;
  Supervisor& operator=(const Supervisor&) = delete;

  void Start();
  // Asks every worker to end after the job in flight and waits for them
  // until the deadline; Stop ends whichever are left.
  void Drain(std::chrono::steady_clock::time_point deadline);
  void Stop();

  // Tells the register's worker that a job is waiting.
  void Wake(const std::string& register_name);
  RegisterStatus Status(const std::string& register_name);
  // Waits until every worker has said it is ready, or that another process
  // owns its register, or the time is up.
  void WaitStarted(std::chrono::steady_clock::time_point until);

  // Waits until changed (a worker ended a job or went away) or the time is up.
  void WaitForChange(std::chrono::steady_clock::time_point until, uint64_t seen);
  uint64_t Generation();

  Metrics& metrics() { return metrics_; }

 private:
  struct Slot;
  void Watch(Slot& slot);
  bool Spawn(Slot& slot);
  bool Event(Slot& slot, nlohmann::json& ev);
  void Changed();
  bool AllStarted();

  Config config_;
  std::string self_;
  std::string runtime_dir_;
  std::vector<std::string> journal_files_;
  std::vector<std::unique_ptr<Slot>> slots_;
  std::atomic<bool> draining_{false};
  std::atomic<bool> stopping_{false};
  std::mutex change_mutex_;
  std::condition_variable change_;
  uint64_t generation_ = 0;
  Metrics metrics_;
};

}  // namespace dax::service
