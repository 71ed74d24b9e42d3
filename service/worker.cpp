#include "worker.h"

#include <sys/prctl.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <map>
#include <mutex>
#include <thread>

#include "job_runner.h"
#include "journal.h"
#include "line_channel.h"
#include "log.h"
#include "owner_lock.h"
#include "register_identity.h"
#include "register_session.h"
#include "requests.h"

namespace dax::service {

using nlohmann::json;

namespace {

// How long a worker waits for its register's lock before it says another
// process owns the register: the pauses double from 10 ms to this.
constexpr auto kOwnerGoneWait = std::chrono::milliseconds(640);

// The pauses while the journal takes no writes: from the first to the last,
// doubling.
constexpr int kFirstJournalPauseMs = 100;
constexpr int kLastJournalPauseMs = 30000;
// Housekeeping while idle: keys forgotten, old jobs pruned in small
// batches, a job that arrives meanwhile waits for one batch at most.
constexpr auto kHousekeepingEvery = std::chrono::minutes(1);
constexpr int kPruneBatch = 50;

enum class Identity { Verified, Blocked, NoAnswer };

// Compares the register on the line with what the journal knows of it, and
// journals the outcome: its numbers, or why it is blocked.
Identity VerifyRegister(RegisterSession& session, Journal& journal, const std::string& name,
                        const std::vector<std::string>& other_journals) {
  std::optional<RegisterRecord> known = journal.Register(name);
  // Blocked until an operator confirms it, whatever the register shows now.
  if (known && !known->blocked.is_null()) return Identity::Blocked;
  const std::optional<std::string> serial = session.Serial();
  const std::optional<Counters> seen = serial ? session.Probe() : std::nullopt;
  if (!seen) return Identity::NoAnswer;
  // One register reached under another name too: what that name's journal
  // saw last, when it is newer, is where this one stands. A file that
  // cannot be read tells nothing.
  if (!known || known->serial == *serial)
    for (const std::string& other : other_journals) {
      std::optional<RegisterRecord> there;
      try {
        there = Journal(other, Journal::Mode::Reader).RegisterBySerial(*serial);
      } catch (const std::exception&) {
      }
      if (there && (!known || there->updated_ms > known->updated_ms)) known = std::move(there);
    }
  const auto problem =
      IdentityProblem(name, known, known ? json() : journal.LatestBefore(name), *serial, *seen);
  if (!problem) {
    journal.SaveRegister(name, {*serial, seen->ToJson(), nullptr});
    return Identity::Verified;
  }
  Log("register_blocked", {{"register", name}, {"reason", *problem}});
  RegisterRecord held = known.value_or(RegisterRecord{*serial, json::object(), nullptr});
  held.blocked = {{"reason", *problem}, {"serial", *serial}, {"numbers", seen->ToJson()}};
  journal.SaveRegister(name, held);
  return Identity::Blocked;
}

json StatusEvent(const RegisterSession& session, const std::optional<Counters>& c) {
  json ev = {{"ev", "status"}, {"answers", c.has_value()}};
  ev["profile"] = session.profile().name;
  if (!session.contradiction().empty()) ev["profile_contradiction"] = session.contradiction();
  if (c) {
    // Only what the profile gives a meaning to.
    const Reading r = Read(session.profile(), *c);
    if (r.shift_open) ev["shift_open"] = *r.shift_open;
    if (r.receipt_open) ev["receipt_open"] = *r.receipt_open;
    if (r.shift) ev["shift"] = *r.shift;
    if (r.document) ev["document"] = *r.document;
    if (r.receipt) ev["receipt"] = *r.receipt;
  }
  return ev;
}

}  // namespace

json RegisterToJson(const RegisterConfig& r) {
  return {{"name", r.name},
          {"tcp", r.tcp},
          {"host", r.host},
          {"port", r.port},
          {"device", r.device},
          {"settings", r.settings},
          {"operator", r.operator_name},
          {"oem", r.oem},
          {"connect_ms", r.connect_ms},
          {"answer_ms", r.answer_ms},
          {"job_deadline_ms", r.job_deadline_ms},
          {"profile", r.profile},
          {"rules", r.rules.ToJson()}};
}

RegisterConfig RegisterFromJson(const json& j) {
  RegisterConfig r;
  r.name = j.value("name", "");
  r.tcp = j.value("tcp", true);
  r.host = j.value("host", "");
  r.port = j.value("port", 0);
  r.device = j.value("device", "");
  r.settings = j.value("settings", "");
  r.operator_name = j.value("operator", "");
  r.oem = j.value("oem", false);
  r.connect_ms = j.value("connect_ms", 1000);
  r.answer_ms = j.value("answer_ms", 5000);
  r.job_deadline_ms = j.value("job_deadline_ms", 30000);
  r.profile = j.value("profile", "unknown");
  std::string error;
  // A profile that does not come across whole is no profile.
  if (auto rules = ParseProfile(j.value("rules", json::object()).dump(), error)) r.rules = *rules;
  return r;
}

namespace {

// The counters a finished job leaves, from its own answers and its profile
// where they tell them: a printed receipt moved the receipt and document
// numbers and closed it; a report moved the document number where the
// profile counts it; a shift opened or closed. Nothing when only the
// register can say, and it is asked.
std::optional<json> StatusAfter(const JobRecord& job, const json& last,
                                const RegisterProfile& profile) {
  if (job.state != kDone || !last.is_object() || !last.value("answers", false) ||
      !job.result.is_object())
    return std::nullopt;
  json ev = last;
  // Only what the register's profile gave a meaning to before.
  if (job.kind == kReceipt) {
    if (last.contains("receipt") && job.result.value("number", json()).is_number())
      ev["receipt"] = job.result["number"];
    if (last.contains("document") && job.result.value("document", json()).is_number())
      ev["document"] = job.result["document"];
    if (last.contains("receipt_open")) ev["receipt_open"] = false;
    return ev;
  }
  if (job.kind != kShiftOpen && job.kind != kShiftClose && job.kind != kXReport &&
      job.kind != kCash)
    return std::nullopt;
  if (last.contains("document")) {
    if (!profile.DecidesDocument(job.kind) || !job.before.is_object()) return std::nullopt;
    ev["document"] = (*Read(profile, Counters::FromJson(job.before)).document + 1) % 65536;
  }
  if (last.contains("shift_open") && job.kind == kShiftOpen) ev["shift_open"] = true;
  if (last.contains("shift_open") && job.kind == kShiftClose) ev["shift_open"] = false;
  return ev;
}

// What the main process said since the last look: true when it asks the
// worker to stop (or has gone).
bool StopAsked(LineChannel& channel, int timeout_ms) {
  bool closed = false;
  while (auto message = channel.Receive(timeout_ms, &closed)) {
    if (message->contains("stop")) return true;
    timeout_ms = 0;
  }
  return closed;
}

// The steps of a finished job whose answers were lost, counted by method
// and by what became of them, one event each.
std::vector<json> LostEvents(const JobRecord& job, const std::vector<StepRecord>& steps) {
  std::map<std::pair<std::string, std::string>, int> counts;
  for (const StepRecord& s : steps) {
    if (s.state == "resolved")
      ++counts[{s.method, "confirmed"}];
    else if (s.state == "lost")
      ++counts[{s.method, job.state == kUncertain ? "unresolved" : "not_carried"}];
  }
  std::vector<json> events;
  for (const auto& [key, n] : counts)
    events.push_back({{"ev", "lost"},
                      {"job", job.id},
                      {"method", key.first},
                      {"resolution", key.second},
                      {"count", n}});
  return events;
}

// Beats on the channel from a thread of its own, so a worker busy with a
// slow register still beats, and one that is stopped does not.
class Heartbeat {
 public:
  Heartbeat(LineChannel& channel, int interval_ms)
      : thread_([this, &channel, interval_ms] {
          std::unique_lock lock(mutex_);
          while (!stop_) {
            if (wake_.wait_for(lock, std::chrono::milliseconds(interval_ms),
                               [this] { return stop_; }))
              break;
            lock.unlock();
            channel.Send({{"ev", "beat"}});
            lock.lock();
          }
        }) {}
  ~Heartbeat() {
    {
      std::lock_guard lock(mutex_);
      stop_ = true;
    }
    wake_.notify_all();
    thread_.join();
  }

 private:
  std::mutex mutex_;
  std::condition_variable wake_;
  bool stop_ = false;
  std::thread thread_;
};

}  // namespace

int RunWorker(int fd, long parent) {
  // Never outlive the main process: a second worker for the same register
  // would break the one-at-a-time promise.
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (getppid() != parent) return 1;
  // Whatever the main process had open (its listening socket, its clients)
  // is not the worker's.
  for (int other = 3; other < 1024; ++other)
    if (other != fd) ::close(other);
  signal(SIGPIPE, SIG_IGN);
  // The main process decides when the service stops; a terminal's ^C reaches
  // the whole group and would cut a receipt it is draining.
  signal(SIGINT, SIG_IGN);
  signal(SIGHUP, SIG_IGN);

  LineChannel channel{platform::UniqueFd(fd)};
  bool closed = false;
  auto init = channel.Receive(-1, &closed);
  if (!init || !init->contains("init")) return 1;
  const json& setup = (*init)["init"];
  const RegisterConfig reg = RegisterFromJson(setup["register"]);
  std::string password = setup.value("password", "");
  // The service's journal names the register's own file and the others'.
  const std::string catalogue_path = setup.value("journal", "");
  const std::string journal_path = setup.value("register_journal", "");
  std::vector<std::string> other_journals;
  for (const json& file : setup.value("journal_files", json::array()))
    if (file.is_string() && file != journal_path) other_journals.push_back(file);
  const std::string lock_path = setup.value("lock", "");
  const int probe_ms = setup.value("probe_ms", 60000);
  const int64_t retention_ms = setup.value("retention_days", int64_t{30}) * 24LL * 3600 * 1000;
  SetLogJson(setup.value("log_json", false));
  (*init)["init"]["password"] = nullptr;
  Heartbeat heartbeat(channel, setup.value("heartbeat_ms", 1000));

  try {
    // Only a journal that is there: a new one knows no key the old one held.
    Journal journal(journal_path, Journal::Mode::Existing);
    // One owner per register on this machine, whatever the journal and the
    // name. While another process drives it, this one's jobs fail at once:
    // certainly not printed, and the client knows why.
    std::string held;
    std::optional<OwnerLock> owner = TakeRegisterLock(lock_path, held);
    // The worker of a service that just ended may still be on its way out.
    for (auto pause = std::chrono::milliseconds(10); !owner && pause <= kOwnerGoneWait;
         pause *= 2) {
      std::this_thread::sleep_for(pause);
      owner = TakeRegisterLock(lock_path, held);
    }
    while (!owner) {
      const std::string why = "the register " + reg.LinkText() + " is in use: " + held;
      channel.Send({{"ev", "busy"}, {"message", why}});
      for (auto job = journal.NextJob(reg.name); job && job->state == kQueued;
           job = journal.NextJob(reg.name)) {
        journal.SetState(job->id, kFailed, nullptr,
                         {{"code", "register_in_use"}, {"message", why}});
        channel.Send({{"ev", "end"},
                      {"job", job->id},
                      {"kind", job->kind},
                      {"key", job->key},
                      {"state", kFailed},
                      {"error", why}});
      }
      if (StopAsked(channel, 1000)) return 0;
      owner = TakeRegisterLock(lock_path, held);
    }

    RegisterSession session(reg, std::move(password), journal);
    password.clear();
    json last_status;
    auto send_status = [&](const json& ev) {
      last_status = ev;
      channel.Send(ev);
    };
    session.KeepContradictionIn(catalogue_path + "." + reg.name + ".contradicted");
    JobRunner runner(
        session, [&](const std::optional<Counters>& c) { send_status(StatusEvent(session, c)); });
    if (const json resume = setup.value("resume", json()); resume.is_object())
      runner.TakeOver(resume.value("job", int64_t{0}),
                      std::chrono::milliseconds(resume.value("elapsed_ms", int64_t{0})));
    // A text cut off by the last attempt may have left the register printing
    // whatever arrives: end it before any frame goes out.
    // Only when its last attempt opened the text and did not see it closed:
    // an end mark the register does not expect is waited on in vain.
    auto end_text_left_open = [&] {
      const auto left = journal.NextJob(reg.name);
      if (!left || left->kind != kText || left->state != kRunning) return;
      bool open = false;
      for (const StepRecord& step : journal.Steps(left->id))
        if (step.attempt == left->attempt && step.method == "OpenFDoc")
          open = true;
        else if (step.attempt == left->attempt && step.method == "CloseFDoc")
          open = step.state != "answered" || step.ret != 0;
      if (open) runner.EndFreeText();
    };
    // The journal taking no writes: said, and tried again after a pause that
    // doubles; false when asked to stop meanwhile.
    int pause_ms = 0;
    auto journal_pause = [&](const std::exception& e, bool paused_job) {
      pause_ms = std::clamp(pause_ms * 2, kFirstJournalPauseMs, kLastJournalPauseMs);
      Log("journal_error", {{"register", reg.name},
                            {"journal", journal_path},
                            {"error", e.what()},
                            {"retry_ms", pause_ms}});
      channel.Send({{"ev", "journal"}, {"error", e.what()}, {"paused", paused_job}});
      return !StopAsked(channel, pause_ms);
    };
    // Up only once the journal has taken a write, so a worker that cannot
    // write is not taken for one that starts well.
    for (;;) {
      try {
        journal.Touch(reg.name);
        break;
      } catch (const JournalError& e) {
        if (!journal_pause(e, false)) return 0;
      }
    }
    channel.Send({{"ev", "ready"}});
    end_text_left_open();
    send_status(StatusEvent(session, session.Probe()));
    // The register is looked at now, and again before a job while it did not answer.
    bool verified =
        VerifyRegister(session, journal, reg.name, other_journals) == Identity::Verified;
    auto housekeeping_due = std::chrono::steady_clock::now();
    uint64_t told_commits = 0, told_syncs = 0;
    for (;;) {
      // Take every wake-up that came meanwhile; the journal says what to do.
      if (StopAsked(channel, 0)) return 0;
      try {
        journal.CheckFile();
        auto job = journal.NextJob(reg.name);
        if (job && job->state != kUncertain) {
          // A register that does not answer carries nothing out; it is
          // checked again before the next job.
          const Identity identity =
              verified ? Identity::Verified
                       : VerifyRegister(session, journal, reg.name, other_journals);
          verified = identity == Identity::Verified;
          if (identity != Identity::Blocked) {
            channel.Send({{"ev", "start"}, {"job", job->id}});
            const auto started = Clock::now();
            runner.Run(*job);
            const auto ended = journal.Job(job->id);
            const auto ms =
                std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - started);
            json end = {{"ev", "end"}, {"job", job->id}, {"kind", job->kind}, {"ms", ms.count()}};
            // The journal's writes since the last end, housekeeping's included.
            end["commits"] = journal.Commits() - told_commits;
            end["syncs"] = journal.Syncs() - told_syncs;
            told_commits = journal.Commits();
            told_syncs = journal.Syncs();
            if (!job->key.empty()) end["key"] = job->key;
            if (ended) {
              for (const json& lost : LostEvents(*ended, journal.Steps(job->id)))
                channel.Send(lost);
              end["state"] = ended->state;
              if (ended->error.is_object()) end["error"] = ended->error.value("message", "");
            }
            channel.Send(end);
            if (pause_ms != 0) channel.Send({{"ev", "journal"}, {"error", nullptr}});
            pause_ms = 0;
            // A technician's calls may have printed: the journal learns the
            // numbers they left.
            std::optional<Counters> probed;
            if (job->kind == kCalls && verified && (probed = session.Probe()))
              journal.SaveNumbers(reg.name, probed->ToJson());
            if (ended) {
              if (auto after = StatusAfter(*ended, last_status, session.profile()))
                send_status(*after);
              else
                send_status(StatusEvent(session, probed ? probed : session.Probe()));
            }
            continue;
          }
        }
      } catch (const JournalLost& e) {
        // Nothing more is written where no start would find it; the worker
        // waits for its end.
        Log("journal_lost",
            {{"register", reg.name}, {"journal", journal_path}, {"error", e.what()}});
        channel.Send({{"ev", "journal"}, {"error", e.what()}, {"lost", true}, {"paused", true}});
        while (!StopAsked(channel, 1000)) {
        }
        return 0;
      } catch (const JournalError& e) {
        // Whatever was sent is journaled as sent: the job resumes from the
        // journal as after a crash, once it takes writes again.
        if (!journal_pause(e, true)) return 0;
        end_text_left_open();
        continue;
      }
      if (std::chrono::steady_clock::now() >= housekeeping_due) {
        housekeeping_due = std::chrono::steady_clock::now() + kHousekeepingEvery;
        try {
          // In small batches: a job that arrives meanwhile waits for one at most.
          journal.ExpireKeys(kKeyLifetimeMs, reg.name);
          while (journal.Prune(reg.name, retention_ms, kPruneBatch) == kPruneBatch &&
                 !channel.Pending()) {
          }
        } catch (const JournalError& e) {
          Log("journal_error",
              {{"register", reg.name}, {"error", e.what()}, {"during", "housekeeping"}});
        }
        continue;
      }
      channel.Send({{"ev", "idle"}});
      // Idle: the counters for GET /v1/registers now and then.
      const auto message = channel.Receive(probe_ms, &closed);
      if (closed || (message && message->contains("stop"))) return 0;
      if (!message) send_status(StatusEvent(session, session.Probe()));
    }
  } catch (const std::exception& e) {
    Log("worker_failed", {{"register", reg.name}, {"error", e.what()}});
    return 1;
  }
}

}  // namespace dax::service
