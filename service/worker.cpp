#include "worker.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>

#include "job_runner.h"
#include "journal.h"
#include "line_channel.h"
#include "register_identity.h"
#include "register_session.h"
#include "requests.h"

namespace dax::service {

using nlohmann::json;

namespace {

// How often an idle worker looks at its register, for GET /v1/registers.
constexpr int kIdleProbeMs = 10000;
constexpr int kAfterJobProbeMs = 200;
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
Identity VerifyRegister(RegisterSession& session, Journal& journal, const std::string& name) {
  std::optional<RegisterRecord> known = journal.Register(name);
  // Blocked until an operator confirms it, whatever the register shows now.
  if (known && !known->blocked.is_null()) return Identity::Blocked;
  const std::optional<std::string> serial = session.Serial();
  const std::optional<Counters> seen = serial ? session.Probe() : std::nullopt;
  if (!seen) return Identity::NoAnswer;
  if (!known) known = journal.RegisterBySerial(*serial);
  const auto problem =
      IdentityProblem(name, known, known ? json() : journal.LatestBefore(name), *serial, *seen);
  if (!problem) {
    journal.SaveRegister(name, {*serial, seen->ToJson(), nullptr});
    return Identity::Verified;
  }
  std::fprintf(stderr, "daxd worker %s: blocked: %s\n", name.c_str(), problem->c_str());
  RegisterRecord held = known.value_or(RegisterRecord{*serial, json::object(), nullptr});
  held.blocked = {{"reason", *problem}, {"serial", *serial}, {"numbers", seen->ToJson()}};
  journal.SaveRegister(name, held);
  return Identity::Blocked;
}

// Takes messages for ms; false when the main process went away.
bool Pause(LineChannel& channel, int ms) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  bool closed = false;
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        until - std::chrono::steady_clock::now());
    if (left.count() <= 0) return true;
    channel.Receive(static_cast<int>(left.count()), &closed);
    if (closed) return false;
  }
}

json StatusEvent(const std::optional<Counters>& c) {
  json ev = {{"ev", "status"}, {"answers", c.has_value()}};
  if (c) {
    ev["shift_open"] = c->ShiftOpen();
    ev["receipt_open"] = c->ReceiptOpen();
    ev["shift"] = c->shift;
    ev["document"] = c->document;
    ev["receipt"] = c->receipt;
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
          {"job_deadline_ms", r.job_deadline_ms}};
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
  return r;
}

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

  LineChannel channel{platform::UniqueFd(fd)};
  bool closed = false;
  auto init = channel.Receive(-1, &closed);
  if (!init || !init->contains("init")) return 1;
  const RegisterConfig reg = RegisterFromJson((*init)["init"]["register"]);
  std::string password = (*init)["init"].value("password", "");
  const std::string journal_path = (*init)["init"].value("journal", "");
  const int64_t retention_ms =
      (*init)["init"].value("retention_days", int64_t{30}) * 24LL * 3600 * 1000;
  (*init)["init"]["password"] = nullptr;

  // One driver per register, even across two services by mistake.
  platform::UniqueFd lock(::open((journal_path + "." + reg.name + ".lock").c_str(),
                                 O_RDWR | O_CREAT | O_CLOEXEC, 0600));
  if (!lock.valid() || ::flock(lock.get(), LOCK_EX) != 0) {
    std::fprintf(stderr, "daxd worker %s: cannot lock the register\n", reg.name.c_str());
    return 1;
  }

  try {
    Journal journal(journal_path, Journal::Mode::Existing);
    RegisterSession session(reg, std::move(password), journal);
    password.clear();
    JobRunner runner(session,
                     [&](const std::optional<Counters>& c) { channel.Send(StatusEvent(c)); });
    // A text cut off by the last attempt may have left the register printing
    // whatever arrives: end it before any frame goes out.
    auto end_text_left_open = [&] {
      if (auto left = journal.NextJob(reg.name);
          left && left->kind == kText && left->state == kRunning)
        runner.EndFreeText();
    };
    // Up only once the journal has taken a write, so a worker that cannot
    // write is not taken for one that starts well.
    int pause_ms = 0;
    for (;;) {
      try {
        journal.Touch(reg.name);
        break;
      } catch (const JournalError& e) {
        pause_ms = std::clamp(pause_ms * 2, kFirstJournalPauseMs, kLastJournalPauseMs);
        std::fprintf(stderr, "daxd worker %s: the journal takes no writes (%s); again in %d ms\n",
                     reg.name.c_str(), e.what(), pause_ms);
        channel.Send({{"ev", "journal"}, {"error", e.what()}});
        if (!Pause(channel, pause_ms)) return 0;
      }
    }
    channel.Send({{"ev", "ready"}});
    end_text_left_open();
    channel.Send(StatusEvent(session.Probe()));
    // The register is looked at now, and again before a job while it did not answer.
    bool verified = VerifyRegister(session, journal, reg.name) == Identity::Verified;
    int probe_in = kIdleProbeMs;
    auto housekeeping_due = std::chrono::steady_clock::now();
    for (;;) {
      // Take every wake-up that came meanwhile; the journal says what to do.
      while (channel.Receive(0, &closed)) {
      }
      if (closed) return 0;
      try {
        journal.CheckFile();
        auto job = journal.NextJob(reg.name);
        if (job && job->state != kUncertain) {
          // A register that does not answer carries nothing out; it is
          // checked again before the next job.
          const Identity identity =
              verified ? Identity::Verified : VerifyRegister(session, journal, reg.name);
          verified = identity == Identity::Verified;
          if (identity != Identity::Blocked) {
            channel.Send({{"ev", "start"}, {"job", job->id}});
            runner.Run(*job);
            channel.Send({{"ev", "end"}, {"job", job->id}});
            // A technician's calls may have printed: the journal learns the
            // numbers they left.
            if (job->kind == kCalls && verified)
              if (auto c = session.Probe()) journal.SaveNumbers(reg.name, c->ToJson());
            if (pause_ms != 0) channel.Send({{"ev", "journal"}, {"error", nullptr}});
            pause_ms = 0;
            probe_in = kAfterJobProbeMs;
            continue;
          }
        }
      } catch (const JournalLost& e) {
        // Nothing more is written where no start would find it; the worker
        // waits for its end.
        std::fprintf(stderr, "daxd worker %s: %s\n", reg.name.c_str(), e.what());
        channel.Send({{"ev", "journal"}, {"error", e.what()}, {"lost", true}});
        while (!closed) channel.Receive(-1, &closed);
        return 0;
      } catch (const JournalError& e) {
        // Whatever was sent is journaled as sent: the job resumes from the
        // journal as after a crash, once it takes writes again.
        pause_ms = std::clamp(pause_ms * 2, kFirstJournalPauseMs, kLastJournalPauseMs);
        std::fprintf(stderr, "daxd worker %s: the journal takes no writes (%s); again in %d ms\n",
                     reg.name.c_str(), e.what(), pause_ms);
        channel.Send({{"ev", "journal"}, {"error", e.what()}});
        channel.Send({{"ev", "end"}, {"job", 0}});
        if (!Pause(channel, pause_ms)) return 0;
        end_text_left_open();
        continue;
      }
      if (std::chrono::steady_clock::now() >= housekeeping_due) {
        housekeeping_due = std::chrono::steady_clock::now() + kHousekeepingEvery;
        try {
          journal.ExpireKeys(kKeyLifetimeMs, reg.name);
          while (journal.Prune(reg.name, retention_ms, kPruneBatch) == kPruneBatch)
            if (channel.Receive(0, &closed) || closed) break;
        } catch (const JournalError& e) {
          std::fprintf(stderr, "daxd worker %s: no housekeeping now: %s\n", reg.name.c_str(),
                       e.what());
        }
        continue;
      }
      // Idle: the counters for GET /v1/registers, soon after a job and then
      // now and then.
      if (!channel.Receive(probe_in, &closed)) {
        if (closed) return 0;
        channel.Send(StatusEvent(session.Probe()));
        probe_in = kIdleProbeMs;
      }
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "daxd worker %s: %s\n", reg.name.c_str(), e.what());
    return 1;
  }
}

}  // namespace dax::service
