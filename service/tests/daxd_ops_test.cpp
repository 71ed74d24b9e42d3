// daxd as a shop's machine runs it: one owner per address, journal and
// register; a stop that drains; systemd's notify protocol; the health,
// readiness and metrics routes; a hanging worker found; no secret in a log.
#include <sys/socket.h>
#include <sys/un.h>

#include <cstdio>
#include <functional>
#include <set>
#include <sstream>
#include <thread>

#include "daxd_fixture.h"

namespace dax::service::test {
namespace {

// A configuration file in dir for these registers, with more top-level keys.
std::string Config(const TempDir& dir, const std::string& name, json registers,
                   json extra = json::object()) {
  json config = {{"listen", "127.0.0.1:0"},
                 {"journal", dir.File(name + ".sqlite")},
                 {"registers", std::move(registers)}};
  config.update(extra);
  WriteFile(dir.File(name + ".conf"), config.dump());
  return dir.File(name + ".conf");
}

std::string Tape(const TempDir& dir) {
  return ReadFile(dir.File("tape.txt"));
}

void OpenShift(Daxd& daxd) {
  const Reply r = daxd.Post("/v1/registers/emu/shift/open", json::object(), "open");
  ASSERT_EQ(r.status, 201) << r.raw;
}

bool WorkerUp(Daxd& daxd) {
  const Reply r = daxd.Get("/v1/registers");
  return r.status == 200 && r.body["registers"][0]["worker_up"] == true;
}

TEST(DaxdOwner, ASecondServiceIsRefusedTheAddressAndTheJournal) {
  TempDir dir;
  Emulator emulator(dir.File("tape.txt"));
  Daxd first({"--config", Config(dir, "first", {Register(emulator)})});
  const std::string address = "127.0.0.1:" + std::to_string(first.port);
  struct Case {
    const char* what;
    std::string program;
    std::vector<std::string> args;
    std::string said;  // what the refusal names
  };
  const std::vector<Case> cases = {
      {"daxd on the same address",
       DAXD_TEST_DAXD,
       {"--config", Config(dir, "other", {Register(emulator)}), "--listen", address},
       address},
      {"daxd on the same journal",
       DAXD_TEST_DAXD,
       {"--config", Config(dir, "first", {Register(emulator)}), "--listen", "127.0.0.1:0"},
       "pid " + std::to_string(first.process().pid())},
      {"the emulator's panel on the same address",
       DAXD_TEST_DAXEMU,
       {"--tcp", "127.0.0.1:0", "--http", address},
       address},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ChildProcess second(c.program, c.args, {"RUNTIME_DIRECTORY=" + RuntimeDir()});
    const auto status = second.WaitExit(kStartWait);
    ASSERT_TRUE(status.has_value()) << second.Output();
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 1) << second.Output();
    EXPECT_NE(second.Output().find(c.said), std::string::npos) << second.Output();
    EXPECT_EQ(second.Output().find("usage"), std::string::npos) << second.Output();
  }
  // The first one never lost a request to the others.
  EXPECT_EQ(first.Get("/healthz").status, 200);
}

TEST(DaxdOwner, TwoServicesOnOneRegisterWithTwoJournalsPrintOnce) {
  TempDir dir;
  Emulator emulator(dir.File("tape.txt"));
  // Two names of one register, in two services with their own journals, and
  // runtime directories of their own, as a unit's and a technician's shell
  // would have.
  std::filesystem::create_directory(dir.File("run-first"));
  std::filesystem::create_directory(dir.File("run-second"));
  Daxd first({"--config", Config(dir, "first", {Register(emulator)},
                                 {{"runtime_dir", dir.File("run-first")}})});
  ASSERT_TRUE(WaitFor([&] { return WorkerUp(first); }));
  Daxd second({"--config", Config(dir, "second", {Register(emulator)},
                                  {{"runtime_dir", dir.File("run-second")}})});
  OpenShift(first);
  for (int round = 0; round < 3; ++round) {
    const Reply printed = first.Post("/v1/registers/emu/receipts", Receipt(), "one-key");
    EXPECT_EQ(printed.status, round == 0 ? 201 : 200) << printed.raw;
    const Reply refused = second.Post("/v1/registers/emu/receipts", Receipt(), "one-key");
    EXPECT_EQ(refused.status, round == 0 ? 201 : 200) << refused.raw;
    EXPECT_EQ(refused.body["state"], "failed") << refused.raw;
    EXPECT_EQ(refused.body["error"]["code"], "register_in_use") << refused.raw;
    EXPECT_NE(refused.raw.find("pid "), std::string::npos) << refused.raw;
  }
  EXPECT_EQ(Count(Tape(dir), "СДАЧА"), 1u) << Tape(dir);
  const Reply ready = second.Get("/readyz");
  EXPECT_EQ(ready.status, 503);
  EXPECT_NE(ready.raw.find("in use"), std::string::npos) << ready.raw;
}

// A datagram socket standing in for systemd's, where daxd says how it is.
class NotifySocket {
 public:
  explicit NotifySocket(const std::string& path) : path_(path) {
    fd_ = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", path.c_str());
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0)
      throw std::runtime_error("cannot bind " + path);
    timeval wait{30, 0};  // a bound only: each message is waited for
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
  }
  ~NotifySocket() { ::close(fd_); }
  // The next message that holds what, skipping others (WATCHDOG, STATUS).
  bool Next(const std::string& what) {
    for (;;) {
      char buffer[4096];
      const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
      if (n < 0) return false;
      if (std::string(buffer, static_cast<size_t>(n)).find(what) != std::string::npos) return true;
    }
  }
  std::string env() const { return "NOTIFY_SOCKET=" + path_; }

 private:
  std::string path_;
  int fd_ = -1;
};

TEST(DaxdStop, SigtermMidReceiptUnderASlowRegisterPrintsItOnceAndExitsZero) {
  TempDir dir;
  // The tender's answer comes late: the receipt is in flight at the signal.
  Emulator emulator(dir.File("tape.txt"), {"--fault", "late=1@13", "--late-ms", "4000"});
  NotifySocket notify(dir.File("notify"));
  Daxd daxd({"--config", Config(dir, "daxd", {Register(emulator, {{"answer_ms", 8000}})},
                                {{"drain_ms", 30000}})},
            {notify.env()});
  ASSERT_TRUE(notify.Next("READY=1"));
  // A hang-up is not a stop.
  ::kill(daxd.process().pid(), SIGHUP);
  ASSERT_TRUE(WaitFor([&] { return daxd.process().Output().find("SIGHUP") != std::string::npos; }));
  EXPECT_EQ(daxd.Get("/healthz").status, 200);
  OpenShift(daxd);

  Reply answer;
  std::jthread client([&] { answer = daxd.Post("/v1/registers/emu/receipts", Receipt(), "r1"); });
  ASSERT_TRUE(WaitFor([&] {
    // Lists carry no steps: the job's own read does.
    const Reply list = daxd.Get("/v1/jobs?limit=1");
    if (!list.body["jobs"].is_array() || list.body["jobs"].empty()) return false;
    const Reply r =
        daxd.Get("/v1/jobs/" + std::to_string(list.body["jobs"][0]["job"].get<int64_t>()));
    for (const json& s : r.body["steps"])
      if (s["method"] == "TenderReceipt" && s["state"] == "sent") return true;
    return false;
  }));
  ::kill(daxd.process().pid(), SIGTERM);
  ASSERT_TRUE(notify.Next("STOPPING=1"));
  // The tender's answer is still held back: a new job meets the stop.
  const Reply refused = daxd.Post("/v1/registers/emu/receipts", Receipt(), "r2");
  EXPECT_EQ(refused.status, 503) << refused.raw;
  EXPECT_EQ(refused.body["error"]["code"], "stopping") << refused.raw;
  EXPECT_TRUE(refused.headers.count("Retry-After")) << refused.raw;
  client.join();
  EXPECT_EQ(answer.status, 201) << answer.raw;
  EXPECT_EQ(answer.body["state"], "done") << answer.raw;
  const auto status = daxd.process().WaitExit(60s);
  ASSERT_TRUE(status.has_value());
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << daxd.process().Output();
  EXPECT_EQ(Count(Tape(dir), "СДАЧА"), 1u) << Tape(dir);
  EXPECT_EQ(Count(Tape(dir), "АННУЛ"), 0u) << Tape(dir);
}

TEST(DaxdStop, AJobLongerThanTheDrainIsLeftToTheJournalAndItsWaiterAnswered) {
  TempDir dir;
  // The close is never answered: the job outlasts any drain.
  Emulator emulator(dir.File("tape.txt"), {"--fault", "silent=always@14"});
  Daxd daxd(
      {"--config", Config(dir, "daxd",
                          {Register(emulator, {{"answer_ms", 20000}, {"job_deadline_ms", 120000}})},
                          {{"drain_ms", 1000}})});
  OpenShift(daxd);
  // The client waits in its own request: the job it made proves it is served.
  Reply waited;
  std::jthread client(
      [&] { waited = daxd.Post("/v1/registers/emu/receipts?wait=120", Receipt(), "slow"); });
  ASSERT_TRUE(WaitFor([&] {
    const Reply list = daxd.Get("/v1/jobs?limit=1");
    if (!list.body["jobs"].is_array() || list.body["jobs"].empty()) return false;
    if (list.body["jobs"][0]["kind"] != "receipt") return false;
    const Reply r =
        daxd.Get("/v1/jobs/" + std::to_string(list.body["jobs"][0]["job"].get<int64_t>()));
    for (const json& s : r.body["steps"])
      if (s["method"] == "CloseReceipt") return true;
    return false;
  }));
  ::kill(daxd.process().pid(), SIGTERM);
  // Bounded by the drain, not by what the client asked to wait.
  const auto status = daxd.process().WaitExit(60s);
  ASSERT_TRUE(status.has_value()) << "still running after a minute";
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << daxd.process().Output();
  client.join();
  EXPECT_EQ(waited.status, 202) << waited.raw;
  EXPECT_EQ(waited.body["state"], "running") << waited.raw;
}

TEST(DaxdHealth, ReadinessNamesARegisterThatDoesNotAnswerAndLivenessHolds) {
  TempDir dir;
  // A port nothing listens on: the register refuses every connection.
  Emulator emulator(dir.File("tape.txt"));
  json dead = Register(emulator,
                       {{"name", "dead"}, {"link", "tcp:127.0.0.1:9"}, {"job_deadline_ms", 3000}});
  // A serial register that takes every byte and answers none.
  Emulator silent(dir.File("silent.txt"), {"--fault", "silent=always"});
  json mute = Register(emulator, {{"name", "mute"},
                                  {"link", "serial:" + silent.serial},
                                  {"answer_ms", 200},
                                  {"job_deadline_ms", 2000}});
  Daxd daxd({"--config", Config(dir, "daxd", {Register(emulator), dead, mute})});
  Reply ready;
  ASSERT_TRUE(WaitFor([&] {
    ready = daxd.Get("/readyz");
    return ready.body["not_ready"] ==
           json{"dead: the register does not answer", "mute: the register does not answer"};
  })) << ready.raw;
  EXPECT_EQ(ready.status, 503);
  EXPECT_EQ(daxd.Get("/healthz").status, 200);
  // Its job ends with the link's own error, after a bounded number of tries.
  const Reply failed = daxd.Post("/v1/registers/dead/xreport", json::object(), "x-dead");
  EXPECT_EQ(failed.status, 201) << failed.raw;
  EXPECT_EQ(failed.body["state"], "failed") << failed.raw;
  EXPECT_EQ(failed.body["error"]["link_error"]["code"], 10061) << failed.raw;
  EXPECT_LE(failed.body["steps"].size(), 10u) << failed.raw;
  // Over the serial line, the line's own code: a read that timed out.
  const Reply unanswered = daxd.Post("/v1/registers/mute/xreport", json::object(), "x-mute");
  EXPECT_EQ(unanswered.status, 201) << unanswered.raw;
  EXPECT_EQ(unanswered.body["state"], "failed") << unanswered.raw;
  const json code = unanswered.body["error"]["link_error"]["code"];
  ASSERT_TRUE(code.is_number()) << unanswered.raw;
  EXPECT_EQ(code.get<int64_t>() & 0xF000, 0xF000) << unanswered.raw;
  EXPECT_LE(unanswered.body["steps"].size(), 10u) << unanswered.raw;
}

TEST(DaxdHealth, AJobWaitingBehindALongOneIsNoSignOfAHang) {
  TempDir dir;
  // Every answer half a second late: a receipt of many items outlasts the
  // bound a worker has to take a waiting job.
  Emulator emulator(dir.File("tape.txt"), {"--fault", "late=always", "--late-ms", "500"});
  Daxd daxd(
      {"--config",
       Config(dir, "daxd", {Register(emulator, {{"answer_ms", 700}, {"job_deadline_ms", 60000}})},
              {{"heartbeat_ms", 400}})});
  OpenShift(daxd);
  json long_receipt = Receipt();
  for (int i = 0; i < 13; ++i) long_receipt["items"].push_back(long_receipt["items"][0]);
  long_receipt["payments"][0]["amount"] = 1000000;
  const Reply first = daxd.Post("/v1/registers/emu/receipts?wait=0", long_receipt, "long");
  ASSERT_EQ(first.status, 202) << first.raw;
  const std::string job = "/v1/jobs/" + std::to_string(first.body["job"].get<int64_t>());
  // The next job is posted while this one runs.
  ASSERT_TRUE(WaitFor([&] { return daxd.Get(job).body["steps"].size() >= 2; }));
  const Reply second = daxd.Post("/v1/registers/emu/receipts?wait=120", Receipt(), "behind");
  EXPECT_EQ(second.status, 201) << second.raw;
  const Reply done = daxd.Get(job + "?wait=60");
  EXPECT_EQ(done.body["state"], "done") << done.raw;
  EXPECT_EQ(daxd.Get("/v1/registers").body["registers"][0]["restarts"], 0);
  EXPECT_EQ(daxd.process().Output().find("worker_hangs"), std::string::npos)
      << daxd.process().Output();
  EXPECT_EQ(Count(Tape(dir), "ЧЕК АННУЛИРОВАН"), 0u);
}

TEST(DaxdHealth, AJobCostsItsOwnExchangesAndNoProbeAfter) {
  TempDir dir;
  Emulator emulator(dir.File("tape.txt"), {"--http", "127.0.0.1:0"});
  const auto panel = emulator.process().WaitForLine("http 127.0.0.1:", kStartWait);
  ASSERT_TRUE(panel);
  auto requests = [&] {
    httplib::Client client("127.0.0.1", std::stoi(*panel));
    const auto r = client.Get("/api/state");
    return r ? json::parse(r->body)["requests"].get<int64_t>() : -1;
  };
  // Waits long enough that no request is sent twice, however loaded the machine.
  Daxd daxd({"--config", Config(dir, "daxd", {Register(emulator, {{"answer_ms", 30000}})},
                                {{"idle_probe_ms", 3600000}})});
  OpenShift(daxd);
  // One job after another: a probe after the first would come before the
  // second's frames. Each is its counters and its own command.
  const int64_t before = requests();
  for (const char* key : {"x1", "x2"})
    ASSERT_EQ(daxd.Post("/v1/registers/emu/xreport", json::object(), key).status, 201);
  EXPECT_EQ(requests() - before, 4);
  const Reply sale = daxd.Post("/v1/registers/emu/receipts", Receipt(), "sale");
  ASSERT_EQ(sale.status, 201) << sale.raw;
  ASSERT_EQ(daxd.Post("/v1/registers/emu/xreport", json::object(), "x3").status, 201);
  // The receipt's six frames (counters, start, item, total, tender, close), the report's two.
  EXPECT_EQ(requests() - before, 4 + 6 + 2);
  // What the register shows is known without asking it.
  const json reg = daxd.Get("/v1/registers").body["registers"][0];
  EXPECT_EQ(reg["receipt"], sale.body["result"]["number"]) << reg;
}

TEST(DaxdHealth, AWorkerStoppedWhileIdleIsFoundAndItsJobStillRuns) {
  TempDir dir;
  Emulator emulator(dir.File("tape.txt"));
  Daxd daxd({"--config", Config(dir, "daxd", {Register(emulator)}, {{"heartbeat_ms", 500}})});
  ASSERT_TRUE(WaitFor([&] { return WorkerUp(daxd); }));
  const pid_t worker = daxd.Get("/v1/registers").body["registers"][0]["worker_pid"];
  ASSERT_EQ(::kill(worker, SIGSTOP), 0);
  // Never said to answer while its worker is silent.
  ASSERT_TRUE(WaitFor([&] {
    const json reg = daxd.Get("/v1/registers").body["registers"][0];
    return reg["answers"] == false;
  }));
  const Reply done = daxd.Post("/v1/registers/emu/xreport", json::object(), "x-after-stop");
  EXPECT_EQ(done.status, 201) << done.raw;
  EXPECT_EQ(daxd.Get("/v1/registers").body["registers"][0]["restarts"], 1);
  EXPECT_NE(daxd.process().Output().find("worker_hangs"), std::string::npos);
  EXPECT_EQ(Count(Tape(dir), "ОТЧЕТ БЕЗ ГАШЕНИЯ"), 1u);
}

TEST(DaxdLogs, OneJsonLinePerEventAndNoSecretInThem) {
  TempDir dir;
  const std::string password = "Zq8x", token = "tok-3f9a17c2b8e4";
  Emulator emulator(dir.File("tape.txt"), {"--password", password});
  WriteSecret(dir.File("token"), token + "\n");
  Daxd daxd({"--config",
             Config(dir, "daxd", {Register(emulator, {{"password_env", "DAXD_OPS_PASSWORD"}})},
                    {{"log", "json"}, {"token_file", dir.File("token")}})},
            {"DAXD_OPS_PASSWORD=" + password});
  const httplib::Headers auth = {{"Authorization", "Bearer " + token}};
  ASSERT_TRUE(WaitFor([&] {
    const Reply r = daxd.Send("GET", "/v1/registers", "", auth);
    return r.body["registers"][0]["worker_up"] == true;
  }));
  // The worker was given the password, not the variable that held it.
  const int64_t worker =
      daxd.Send("GET", "/v1/registers", "", auth).body["registers"][0]["worker_pid"];
  const std::string environ = ReadFile("/proc/" + std::to_string(worker) + "/environ");
  EXPECT_EQ(environ.find("DAXD_OPS_PASSWORD"), std::string::npos);
  EXPECT_EQ(environ.find(password), std::string::npos);

  httplib::Headers post = auth;
  post.emplace("Idempotency-Key", "logged");
  EXPECT_EQ(daxd.Send("POST", "/v1/registers/emu/xreport", "{}", post).status, 201);
  EXPECT_EQ(daxd.Send("GET", "/v1/jobs", "", {{"Authorization", "Bearer wrong-" + token}}).status,
            401);
  ::kill(daxd.process().pid(), SIGTERM);
  ASSERT_TRUE(daxd.process().WaitExit(30s).has_value());
  const std::string output = daxd.process().Output();
  EXPECT_EQ(output.find(password), std::string::npos) << output;
  EXPECT_EQ(output.find(token), std::string::npos) << output;
  std::set<std::string> events;
  std::istringstream lines(output);
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("http ", 0) == 0) continue;  // the address, on standard output
    const json event = json::parse(line, nullptr, false);
    ASSERT_TRUE(event.is_object() && event["event"].is_string()) << line;
    events.insert(event["event"]);
  }
  for (const char* want : {"worker_started", "register_answers", "ready", "job_accepted",
                           "job_done", "stopping", "worker_exit", "stopped"})
    EXPECT_TRUE(events.count(want)) << want << "\n" << output;
}

TEST(DaxdStart, VersionAndConfigurationErrorsPrintNoUsage) {
  TempDir dir;
  WriteFile(dir.File("bad.conf"), R"({"listen": "127.0.0.1:0", "registers": []})");
  struct Case {
    std::vector<std::string> args;
    int exit;
    std::string said;
  };
  const std::vector<Case> cases = {
      {{"--version"}, 0, "daxd "},
      {{"--config", dir.File("bad.conf")}, 1, dir.File("bad.conf") + ": "},
      {{"--config", dir.File("missing.conf")}, 1, dir.File("missing.conf") + ": cannot read"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.back());
    ChildProcess daxd(DAXD_TEST_DAXD, c.args);
    const auto status = daxd.WaitExit(kStartWait);
    ASSERT_TRUE(status.has_value());
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == c.exit) << daxd.Output();
    EXPECT_NE(daxd.Output().find(c.said), std::string::npos) << daxd.Output();
    EXPECT_EQ(daxd.Output().find("usage"), std::string::npos) << daxd.Output();
  }
}

// Runs a command with text on its standard input; its exit status and output.
std::pair<int, std::string> Pipe(const std::string& command, const std::string& input,
                                 const std::string& dir) {
  WriteFile(dir + "/stdin", input);
  const std::string out = dir + "/stdout";
  const int status = std::system((command + " <" + dir + "/stdin >" + out + " 2>&1").c_str());
  return {status, ReadFile(out)};
}

TEST(DaxdMetrics, PromtoolAcceptsThemAndAPrometheusReadsThemBack) {
  TempDir dir;
  Emulator emulator(dir.File("tape.txt"));
  Daxd daxd({"--config", Config(dir, "daxd", {Register(emulator)})});
  OpenShift(daxd);
  ASSERT_EQ(daxd.Post("/v1/registers/emu/receipts", Receipt(), "m1").status, 201);
  // A job is counted when its worker says it ended, which may come after
  // its answer.
  Reply metrics;
  ASSERT_TRUE(WaitFor([&] {
    metrics = daxd.Get("/metrics");
    return metrics.raw.find("daxd_jobs_total{kind=\"receipt\",state=\"done\"} 1") !=
           std::string::npos;
  })) << metrics.raw;
  ASSERT_EQ(metrics.status, 200);
  for (const char* line :
       {"daxd_jobs_total{kind=\"receipt\",state=\"done\"} 1",
        // Three syncs a job: the counters before it, the step that prints, the outcome.
        "daxd_journal_syncs_total{register=\"emu\"} 6",
        "daxd_journal_commits_total{register=\"emu\"} ",
        "daxd_job_duration_seconds_count{kind=\"receipt\"} 1",
        "daxd_register_up{register=\"emu\"} 1", "daxd_queue_depth{register=\"emu\"} 0"})
    EXPECT_NE(metrics.raw.find(line), std::string::npos) << line << "\n" << metrics.raw;

  if (std::system("command -v promtool >/dev/null && command -v prometheus >/dev/null") != 0)
    GTEST_SKIP() << "promtool and prometheus (Debian's prometheus package) are not installed";
  const auto [rc, lint] = Pipe("promtool check metrics", metrics.raw, dir.path());
  EXPECT_EQ(rc, 0) << lint;

  // A free port for Prometheus's own listener, which wants one named.
  int port = 0;
  {
    const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof a;
    ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &size);
    port = ntohs(a.sin_port);
    ::close(s);
  }
  WriteFile(dir.File("prometheus.yml"),
            "global:\n  scrape_interval: 1s\nscrape_configs:\n  - job_name: daxd\n"
            "    static_configs:\n      - targets: ['127.0.0.1:" +
                std::to_string(daxd.port) + "']\n");
  ChildProcess prometheus(
      "/usr/bin/prometheus",
      {"--config.file=" + dir.File("prometheus.yml"), "--storage.tsdb.path=" + dir.File("tsdb"),
       "--web.listen-address=127.0.0.1:" + std::to_string(port)});
  httplib::Client query("127.0.0.1", port);
  std::string seen;
  EXPECT_TRUE(WaitFor(
      [&] {
        auto r = query.Get("/api/v1/query?query=daxd_jobs_total%7Bkind%3D%22receipt%22%7D");
        if (!r || r->status != 200) return false;
        seen = r->body;
        const json body = json::parse(r->body, nullptr, false);
        return !body.is_discarded() && !body["data"]["result"].empty() &&
               body["data"]["result"][0]["value"][1] == "1";
      },
      90s))
      << seen << prometheus.Output();
}

}  // namespace
}  // namespace dax::service::test
