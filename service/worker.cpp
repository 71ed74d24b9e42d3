#include "worker.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>

#include "job_runner.h"
#include "journal.h"
#include "line_channel.h"
#include "register_session.h"
#include "requests.h"

namespace dax::service {

using nlohmann::json;

namespace {

// How often an idle worker looks at its register, for GET /v1/registers.
constexpr int kIdleProbeMs = 10000;
constexpr int kAfterJobProbeMs = 200;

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
  (*init)["init"]["password"] = nullptr;

  // One driver per register, even across two services by mistake.
  platform::UniqueFd lock(::open((journal_path + "." + reg.name + ".lock").c_str(),
                                 O_RDWR | O_CREAT | O_CLOEXEC, 0600));
  if (!lock.valid() || ::flock(lock.get(), LOCK_EX) != 0) {
    std::fprintf(stderr, "daxd worker %s: cannot lock the register\n", reg.name.c_str());
    return 1;
  }

  try {
    Journal journal(journal_path);
    RegisterSession session(reg, std::move(password), journal);
    password.clear();
    session.KeepContradictionIn(journal_path + "." + reg.name + ".contradicted");
    JobRunner runner(
        session, [&](const std::optional<Counters>& c) { channel.Send(StatusEvent(session, c)); });
    channel.Send({{"ev", "ready"}});
    // A text cut off by the last worker may have left the register printing
    // whatever arrives: end it before any frame goes out.
    if (auto left = journal.NextJob(reg.name);
        left && left->kind == kText && left->state == kRunning)
      runner.EndFreeText();
    channel.Send(StatusEvent(session, session.Probe()));
    int probe_in = kIdleProbeMs;
    for (;;) {
      // Take every wake-up that came meanwhile; the journal says what to do.
      while (channel.Receive(0, &closed)) {
      }
      if (closed) return 0;
      auto job = journal.NextJob(reg.name);
      if (job && job->state != kUncertain) {
        channel.Send({{"ev", "start"}, {"job", job->id}});
        runner.Run(*job);
        channel.Send({{"ev", "end"}, {"job", job->id}});
        probe_in = kAfterJobProbeMs;
        continue;
      }
      // Idle: the counters for GET /v1/registers, soon after a job and then
      // now and then.
      if (!channel.Receive(probe_in, &closed)) {
        if (closed) return 0;
        channel.Send(StatusEvent(session, session.Probe()));
        probe_in = kIdleProbeMs;
      }
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "daxd worker %s: %s\n", reg.name.c_str(), e.what());
    return 1;
  }
}

}  // namespace dax::service
