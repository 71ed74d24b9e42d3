#include "supervisor.h"

#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <optional>

#include "journal_set.h"
#include "log.h"
#include "owner_lock.h"
#include "worker.h"

extern char** environ;

namespace dax::service {

using nlohmann::json;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

struct Supervisor::Slot {
  RegisterConfig reg;
  std::string password;
  std::string lock_path;
  std::mutex mutex;  // guards what follows
  pid_t pid = -1;
  std::shared_ptr<LineChannel> channel;
  RegisterStatus status;
  bool started = false;  // the first worker has said ready or busy
  Clock::time_point job_started;
  // The job in flight and when the first worker took it: one that takes it
  // over after a kill runs on what is left of its deadline, not a new one.
  int64_t run_job = 0;
  Clock::time_point run_started;
  Clock::time_point last_heard;
  std::optional<Clock::time_point> wake_since;  // a wake-up the worker has not acted on
  std::thread watcher;
  std::condition_variable stop;
};

namespace {

std::string ExitReason(int status) {
  if (WIFEXITED(status)) return "exit code " + std::to_string(WEXITSTATUS(status));
  if (WIFSIGNALED(status)) return std::string("signal ") + ::strsignal(WTERMSIG(status));
  return "status " + std::to_string(status);
}

}  // namespace

Supervisor::Supervisor(const Config& config, std::vector<std::string> passwords,
                       std::string self_path, std::string runtime_dir,
                       std::vector<std::string> journal_files)
    : config_(config),
      self_(std::move(self_path)),
      runtime_dir_(std::move(runtime_dir)),
      journal_files_(std::move(journal_files)) {
  for (size_t i = 0; i < config_.registers.size(); ++i) {
    auto slot = std::make_unique<Slot>();
    slot->reg = config_.registers[i];
    slot->password = i < passwords.size() ? passwords[i] : std::string();
    slot->lock_path = RegisterLockPath(runtime_dir_, slot->reg);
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

void Supervisor::Drain(Clock::time_point deadline) {
  draining_ = true;
  for (auto& slot : slots_) {
    std::lock_guard lock(slot->mutex);
    if (slot->channel) slot->channel->Send({{"stop", 1}});
    slot->stop.notify_all();
  }
  std::unique_lock lock(change_mutex_);
  for (;;) {
    bool running = false;
    for (auto& slot : slots_) {
      std::lock_guard slot_lock(slot->mutex);
      running = running || slot->pid > 0;
    }
    if (!running || change_.wait_until(lock, deadline) == std::cv_status::timeout) break;
  }
}

void Supervisor::Stop() {
  if (stopping_.exchange(true)) return;
  for (auto& slot : slots_) {
    {
      std::lock_guard lock(slot->mutex);
      if (slot->pid > 0) {
        Log("worker_killed", {{"register", slot->reg.name},
                              {"pid", slot->pid},
                              {"job", slot->status.current_job},
                              {"reason", "the service stops"}});
        ::kill(slot->pid, SIGKILL);
      }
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
  json resume = nullptr;
  {
    std::lock_guard lock(slot.mutex);
    if (slot.run_job != 0)
      resume = {
          {"job", slot.run_job},
          {"elapsed_ms",
           std::chrono::duration_cast<milliseconds>(Clock::now() - slot.run_started).count()}};
  }
  channel->Send({{"init",
                  {{"register", RegisterToJson(slot.reg)},
                   {"password", slot.password},
                   {"journal", config_.journal},
                   {"register_journal", JournalSet::RegisterFile(config_.journal, slot.reg.name)},
                   {"journal_files", journal_files_},
                   {"lock", slot.lock_path},
                   {"probe_ms", config_.idle_probe_ms},
                   {"heartbeat_ms", config_.heartbeat_ms},
                   {"log_json", config_.log_json},
                   {"retention_days", config_.retention_days},
                   {"resume", resume}}}});
  std::lock_guard lock(slot.mutex);
  slot.pid = pid;
  slot.channel = channel;
  slot.last_heard = Clock::now();
  slot.wake_since.reset();
  // Started while the drain began: told as the others were, or the drain
  // would wait its whole bound for it.
  if (draining_) channel->Send({{"stop", 1}});
  return true;
}

// One event from the worker, under the slot's lock; true when a waiting
// request may want to look again.
bool Supervisor::Event(Slot& slot, json& ev) {
  const std::string kind = ev.value("ev", "");
  const std::string& name = slot.reg.name;
  if (kind == "ready") {
    slot.status.worker_up = true;
    slot.status.worker_pid = slot.pid;
    slot.status.busy.clear();
    slot.started = true;
    return true;
  } else if (kind == "busy") {
    const std::string why = ev.value("message", "");
    if (why != slot.status.busy) Log("register_in_use", {{"register", name}, {"message", why}});
    slot.status.busy = why;
    slot.started = true;
    slot.wake_since.reset();
    return true;
  } else if (kind == "status") {
    ev.erase("ev");
    const bool was = slot.status.register_state.is_object() &&
                     slot.status.register_state.value("answers", false);
    const bool now = ev.value("answers", false);
    if (was != now || slot.status.register_state.is_null())
      Log(now ? "register_answers" : "register_silent",
          {{"register", name}, {"link", slot.reg.LinkText()}});
    slot.status.register_state = ev;
  } else if (kind == "start") {
    slot.status.current_job = ev.value("job", int64_t{0});
    if (slot.status.current_job != slot.run_job) {
      slot.run_job = slot.status.current_job;
      slot.run_started = Clock::now();
    }
    // The watch gives each worker its whole grace: the job's own deadline,
    // which runs from its first start, ends it earlier.
    slot.job_started = Clock::now();
    slot.wake_since.reset();
  } else if (kind == "idle") {
    slot.wake_since.reset();
  } else if (kind == "journal") {
    slot.status.journal_error = ev["error"];
    // A job cut by a journal that takes no writes waits in the journal: the
    // worker is not hanging on it.
    if (ev.value("paused", false)) {
      slot.status.current_job = 0;
      slot.wake_since.reset();
    }
  } else if (kind == "lost") {
    const std::string method = ev.value("method", ""), resolution = ev.value("resolution", "");
    const int count = ev.value("count", 1);
    for (int i = 0; i < count; ++i) metrics_.LostAnswer(method, resolution);
    Log("answers_lost", {{"register", name},
                         {"job", ev.value("job", int64_t{0})},
                         {"method", method},
                         {"count", count},
                         {"resolution", resolution}});
  } else if (kind == "end") {
    const std::string state = ev.value("state", "");
    const int64_t ms = ev.value("ms", int64_t{0});
    metrics_.JobEnded(ev.value("kind", ""), state, static_cast<double>(ms) / 1000);
    metrics_.JournalWrites(name, ev.value("commits", uint64_t{0}), ev.value("syncs", uint64_t{0}));
    json fields = {{"job", ev.value("job", int64_t{0})},
                   {"kind", ev.value("kind", "")},
                   {"register", name},
                   {"ms", ms}};
    if (ev.value("key", json()).is_string()) fields["key"] = ev["key"];
    if (ev.value("error", json()).is_string()) fields["error"] = ev["error"];
    Log("job_" + state, fields);
    slot.status.current_job = 0;
    slot.run_job = 0;
    slot.wake_since.reset();
    return true;
  }
  return false;
}

void Supervisor::Watch(Slot& slot) {
  // Past its deadline a job's worker has had every wait the link allows.
  const auto grace = milliseconds(slot.reg.job_deadline_ms +
                                  3 * (slot.reg.connect_ms + slot.reg.answer_ms) + 2000);
  // A worker beats while it runs, even in the middle of a job; one silent for
  // five beats is stopped, or stuck where its beat cannot run.
  const auto silence = milliseconds(5 * config_.heartbeat_ms);
  // A waiting job is taken once the worker is done with what it was doing
  // when woken: at worst a probe of a register that does not answer.
  const auto take_job = silence + milliseconds(3 * (slot.reg.connect_ms + slot.reg.answer_ms));
  auto backoff = milliseconds(100);
  const std::string& name = slot.reg.name;
  while (!stopping_ && !draining_) {
    if (!Spawn(slot)) {
      Log("worker_not_started", {{"register", name}, {"program", self_}});
    } else {
      std::shared_ptr<LineChannel> channel;
      pid_t pid;
      {
        std::lock_guard lock(slot.mutex);
        channel = slot.channel;
        pid = slot.pid;
      }
      Log("worker_started", {{"register", name}, {"pid", pid}, {"restarts", slot.status.restarts}});
      bool closed = false;
      std::string hang;
      while (!stopping_ && !closed && hang.empty()) {
        auto ev = channel->Receive(200, &closed);
        std::unique_lock lock(slot.mutex);
        const auto now = Clock::now();
        bool changed = false;
        if (ev) {
          slot.last_heard = now;
          changed = Event(slot, *ev);
          if (ev->value("ev", "") == "ready") backoff = milliseconds(100);
        }
        if (slot.status.current_job != 0 && now - slot.job_started > grace)
          hang = "hangs on job " + std::to_string(slot.status.current_job);
        else if (now - slot.last_heard > silence)
          hang = "silent for " + std::to_string(config_.heartbeat_ms * 5) + " ms";
        // A job waiting behind one that runs is not a job left untaken.
        else if (slot.status.current_job == 0 && slot.wake_since &&
                 now - *slot.wake_since > take_job)
          hang = "did not take a waiting job";
        lock.unlock();
        if (changed) Changed();
      }
      int status = 0;
      {
        std::lock_guard lock(slot.mutex);
        if (!hang.empty())
          Log("worker_hangs", {{"register", name},
                               {"pid", pid},
                               {"job", slot.status.current_job},
                               {"reason", hang}});
        // A worker that has not gone by itself is ended: its job resumes
        // from the journal in the next one.
        if (!closed || !hang.empty()) ::kill(pid, SIGKILL);
      }
      while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
      }
      const bool again = !stopping_ && !draining_;
      {
        std::lock_guard lock(slot.mutex);
        Log("worker_exit", {{"register", name},
                            {"pid", pid},
                            // A hang was logged as it was found.
                            {"reason", ExitReason(status)},
                            {"restart", again}});
        slot.pid = -1;
        slot.channel.reset();
        slot.status.worker_up = false;
        slot.status.worker_pid = 0;
        slot.status.current_job = 0;
        if (again) {
          ++slot.status.restarts;
          metrics_.WorkerRestarted(name);
        }
      }
      Changed();
    }
    std::unique_lock lock(slot.mutex);
    slot.stop.wait_for(lock, backoff, [this] { return stopping_ || draining_; });
    backoff = std::min(backoff * 2, milliseconds(5000));
  }
}

void Supervisor::Wake(const std::string& register_name) {
  for (auto& slot : slots_) {
    if (slot->reg.name != register_name) continue;
    std::lock_guard lock(slot->mutex);
    if (!slot->channel) continue;
    slot->channel->Send({{"wake", 1}});
    if (!slot->wake_since && slot->status.current_job == 0) slot->wake_since = Clock::now();
  }
}

RegisterStatus Supervisor::Status(const std::string& register_name) {
  for (auto& slot : slots_) {
    if (slot->reg.name != register_name) continue;
    std::lock_guard lock(slot->mutex);
    RegisterStatus s = slot->status;
    // What a silent worker last said is no longer known to hold.
    if (s.worker_up && Clock::now() - slot->last_heard > milliseconds(2 * config_.heartbeat_ms)) {
      s.worker_up = false;
      s.register_state = nullptr;
    }
    return s;
  }
  return {};
}

bool Supervisor::AllStarted() {
  for (auto& slot : slots_) {
    std::lock_guard lock(slot->mutex);
    if (!slot->started) return false;
  }
  return true;
}

void Supervisor::WaitStarted(Clock::time_point until) {
  for (;;) {
    const uint64_t seen = Generation();
    if (AllStarted() || Clock::now() >= until) return;
    WaitForChange(until, seen);
  }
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
