#include "supervisor.h"

#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "worker.h"

extern char** environ;

namespace dax::service {

using nlohmann::json;
using Clock = std::chrono::steady_clock;

struct Supervisor::Slot {
  RegisterConfig reg;
  std::string password;
  std::mutex mutex;  // guards what follows
  pid_t pid = -1;
  std::shared_ptr<LineChannel> channel;
  RegisterStatus status;
  Clock::time_point job_started;
  std::thread watcher;
  std::condition_variable stop;
};

Supervisor::Supervisor(const Config& config, std::vector<std::string> passwords,
                       std::string self_path)
    : config_(config), self_(std::move(self_path)) {
  for (size_t i = 0; i < config_.registers.size(); ++i) {
    auto slot = std::make_unique<Slot>();
    slot->reg = config_.registers[i];
    slot->password = i < passwords.size() ? passwords[i] : std::string();
    slots_.push_back(std::move(slot));
  }
}

Supervisor::~Supervisor() {
  Stop();
}

void Supervisor::Start() {
  for (auto& slot : slots_) {
    Slot* s = slot.get();
    s->watcher = std::thread([this, s] { Watch(*s); });
  }
}

void Supervisor::Stop() {
  if (stopping_.exchange(true)) return;
  for (auto& slot : slots_) {
    {
      std::lock_guard lock(slot->mutex);
      if (slot->pid > 0) ::kill(slot->pid, SIGKILL);
      slot->stop.notify_all();
    }
    if (slot->watcher.joinable()) slot->watcher.join();
  }
  Changed();
}

bool Supervisor::Spawn(Slot& slot) {
  int fds[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) return false;
  platform::UniqueFd mine(fds[0]), theirs(fds[1]);
  constexpr int kWorkerFd = 3;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, theirs.get(), kWorkerFd);
  const std::string parent = std::to_string(::getpid());
  const std::string fd_text = std::to_string(kWorkerFd);
  std::vector<char*> argv = {const_cast<char*>(self_.c_str()), const_cast<char*>("--worker"),
                             const_cast<char*>(fd_text.c_str()), const_cast<char*>(parent.c_str()),
                             nullptr};
  pid_t pid = -1;
  const int rc = posix_spawn(&pid, self_.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return false;
  auto channel = std::make_shared<LineChannel>(std::move(mine));
  json reg = RegisterToJson(slot.reg);
  channel->Send({{"init",
                  {{"register", reg},
                   {"password", slot.password},
                   {"journal", config_.journal},
                   {"retention_days", config_.retention_days}}}});
  std::lock_guard lock(slot.mutex);
  slot.pid = pid;
  slot.channel = channel;
  return true;
}

void Supervisor::Watch(Slot& slot) {
  // Past its deadline a job's worker has had every wait the link allows.
  const auto grace = std::chrono::milliseconds(
      slot.reg.job_deadline_ms + 3 * (slot.reg.connect_ms + slot.reg.answer_ms) + 2000);
  auto backoff = std::chrono::milliseconds(100);
  while (!stopping_) {
    if (!Spawn(slot)) {
      std::fprintf(stderr, "daxd: cannot start the worker of %s\n", slot.reg.name.c_str());
    } else {
      std::shared_ptr<LineChannel> channel;
      {
        std::lock_guard lock(slot.mutex);
        channel = slot.channel;
      }
      bool closed = false;
      while (!stopping_ && !closed) {
        auto ev = channel->Receive(200, &closed);
        std::unique_lock lock(slot.mutex);
        if (ev) {
          const std::string kind = ev->value("ev", "");
          if (kind == "ready") {
            slot.status.worker_up = true;
            slot.status.worker_pid = slot.pid;
            backoff = std::chrono::milliseconds(100);
          } else if (kind == "journal") {
            slot.status.journal_error = (*ev)["error"];
          } else if (kind == "status") {
            ev->erase("ev");
            slot.status.register_state = *ev;
          } else if (kind == "start") {
            slot.status.current_job = ev->value("job", int64_t{0});
            slot.job_started = Clock::now();
          } else if (kind == "end") {
            slot.status.current_job = 0;
            lock.unlock();
            Changed();
            continue;
          }
        }
        if (slot.status.current_job != 0 && Clock::now() - slot.job_started > grace) {
          std::fprintf(stderr, "daxd: the worker of %s hangs on job %lld; restarting it\n",
                       slot.reg.name.c_str(), static_cast<long long>(slot.status.current_job));
          ::kill(slot.pid, SIGKILL);
        }
      }
      pid_t pid;
      {
        std::lock_guard lock(slot.mutex);
        pid = slot.pid;
        if (pid > 0) ::kill(pid, SIGKILL);
      }
      int status = 0;
      while (pid > 0 && ::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
      }
      {
        std::lock_guard lock(slot.mutex);
        slot.pid = -1;
        slot.channel.reset();
        slot.status.worker_up = false;
        slot.status.worker_pid = 0;
        slot.status.current_job = 0;
        if (!stopping_) ++slot.status.restarts;
      }
      Changed();
    }
    std::unique_lock lock(slot.mutex);
    slot.stop.wait_for(lock, backoff, [this] { return stopping_.load(); });
    backoff = std::min(backoff * 2, std::chrono::milliseconds(5000));
  }
}

void Supervisor::Wake(const std::string& register_name) {
  for (auto& slot : slots_) {
    if (slot->reg.name != register_name) continue;
    std::lock_guard lock(slot->mutex);
    if (slot->channel) slot->channel->Send({{"wake", 1}});
  }
}

RegisterStatus Supervisor::Status(const std::string& register_name) {
  for (auto& slot : slots_) {
    if (slot->reg.name != register_name) continue;
    std::lock_guard lock(slot->mutex);
    return slot->status;
  }
  return {};
}

void Supervisor::Changed() {
  std::lock_guard lock(change_mutex_);
  ++generation_;
  change_.notify_all();
}

uint64_t Supervisor::Generation() {
  std::lock_guard lock(change_mutex_);
  return generation_;
}

void Supervisor::WaitForChange(Clock::time_point until, uint64_t seen) {
  std::unique_lock lock(change_mutex_);
  change_.wait_until(lock, until, [&] { return generation_ != seen || stopping_.load(); });
}

}  // namespace dax::service
