// daxd: a local fiscal service. The main process serves HTTP and supervises
// one worker process per register; "--worker" is that worker.
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <systemd/sd-daemon.h>
#include <unistd.h>

#include <atomic>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "command_line.h"
#include "config.h"
#include "http_api.h"
#include "journal_set.h"
#include "listener.h"
#include "log.h"
#include "owner_lock.h"
#include "platform/posix/exclusive_listen.h"
#include "qualify.h"
#include "supervisor.h"
#include "token_set.h"
#include "worker.h"

namespace {

using namespace dax::service;
namespace cl = dax::command_line;

// How long READY waits for the workers to say they are up.
constexpr auto kReadyWait = std::chrono::seconds(10);

// A configuration or start-up error: not a usage error, so no usage text.
int Fail(const char* event, const nlohmann::json& fields) {
  Log(event, fields);
  return 1;
}

// The file under its directory's real path: two names of one journal (a
// link to its folder, say) are one lock.
std::string CanonicalPath(const std::string& file) {
  const size_t slash = file.rfind('/');
  if (slash == std::string::npos || slash == 0) return file;
  char real[PATH_MAX];
  if (::realpath(file.substr(0, slash).c_str(), real) == nullptr) return file;
  return std::string(real) + file.substr(slash);
}

std::string SelfPath() {
  char path[4096];
  const ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
  if (n <= 0) return {};
  return std::string(path, static_cast<size_t>(n));
}

// Creates the journal's directory and its parents, private to the user.
void MakeParents(const std::string& file) {
  for (size_t slash = file.find('/', 1); slash != std::string::npos;
       slash = file.find('/', slash + 1))
    ::mkdir(file.substr(0, slash).c_str(), 0700);
}

// Every connection is a descriptor: the soft limit's 1024 would refuse the
// tills long before the connection caps do.
void RaiseDescriptorLimit() {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur >= limit.rlim_max) return;
  limit.rlim_cur = limit.rlim_max;
  ::setrlimit(RLIMIT_NOFILE, &limit);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::string(argv[1]) == "--worker")
    return RunWorker(std::atoi(argv[2]), std::atol(argv[3]));
  if (argc >= 2 && std::string(argv[1]) == "qualify") return RunQualify(argc - 1, argv + 1);

  std::string config_path, listen, journal_path, profile;
  std::vector<std::string> register_options;
  const cl::Option table[] = {
      {"config", 0, "FILE", "the configuration (JSON); see daxd(8)", cl::Store(config_path)},
      {"listen", 0, "ADDR:PORT",
       "where to serve HTTP (default 127.0.0.1:8765; port 0 picks one); prints 'http ADDR:PORT' "
       "when ready",
       cl::Store(listen)},
      {"register", 0, "NAME=LINK",
       "a register: tcp:HOST:PORT or serial:DEVICE[,SETTINGS]; repeatable, instead of the "
       "configuration's registers",
       cl::Append(register_options)},
      {"journal", 0, "FILE", "the SQLite journal (default $XDG_STATE_HOME/draveltax/daxd.sqlite)",
       cl::Store(journal_path)},
      {"profile", 0, "PROFILE",
       "what the registers' model does beyond the protocol, for each register that names no "
       "profile: a profile's name or path (default: unknown, nothing assumed)",
       cl::Store(profile)},
  };
  const cl::Program program{"daxd", "", "Serves the fiscal registers over HTTP and JSON.", table,
                            "'daxd qualify NAME=LINK' learns a register's profile; see daxd(8)."};
  const cl::Parsed parsed = cl::Parse(program, argc, argv);
  if (parsed.exit) return *parsed.exit;
  auto Usage = [&](const std::string& error) { return cl::UsageError(program, error); };
  if (!parsed.operands.empty()) return Usage("unexpected operand " + parsed.operands[0]);

  std::string error;
  Config config;
  if (!config_path.empty()) {
    auto loaded = LoadConfig(config_path, error);
    if (!loaded) return Fail("config_error", {{"error", error}});
    config = *loaded;
  }
  SetLogJson(config.log_json);
  if (!register_options.empty()) {
    config.registers.clear();
    for (const std::string& option : register_options) {
      auto reg = ParseRegisterOption(option, error);
      if (!reg) return Usage(error);
      if (config.Find(reg->name) != nullptr) return Usage("register " + reg->name + " named twice");
      config.registers.push_back(*reg);
    }
  }
  for (RegisterConfig& reg : config.registers) {
    if (reg.profile.empty()) reg.profile = profile.empty() ? "unknown" : profile;
    auto rules = LoadProfile(reg.profile, config.profile_folder, error);
    if (!rules)
      return Fail("config_error", {{"register", reg.name}, {"key", "profile"}, {"error", error}});
    reg.rules = *rules;
  }
  if (config.registers.empty()) return Usage("give --config or at least one --register");
  if (!listen.empty() && !ParseListen(listen, config.listen_host, config.listen_port))
    return Usage("--listen wants ADDR:PORT with a dotted IPv4 address");
  if (!journal_path.empty()) config.journal = journal_path;
  if (config.journal.empty()) config.journal = DefaultJournalPath();

  std::unique_ptr<TokenSet> tokens;
  if (!config.token_file.empty()) {
    tokens = std::make_unique<TokenSet>(config.token_file);
    if (!tokens->Load(error))
      return Fail("config_error", {{"file", config.token_file}, {"error", error}});
  }
  std::string warning;
  if (!ExposureAllowed(config, tokens != nullptr, error, warning)) return Usage(error);
  if (!warning.empty()) Log("plaintext_beyond_loopback", {{"warning", warning}});

  std::vector<std::string> passwords;
  for (const RegisterConfig& reg : config.registers) {
    auto password = ReadPassword(reg, error);
    if (!password) return Fail("config_error", {{"error", error}});
    passwords.push_back(*password);
  }
  // Read once: no worker, nor anything a worker starts, inherits it.
  for (const RegisterConfig& reg : config.registers)
    if (!reg.password_env.empty()) ::unsetenv(reg.password_env.c_str());

  // The signals are waited for below, not taken by the serving threads.
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  sigaddset(&signals, SIGHUP);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
  signal(SIGPIPE, SIG_IGN);

  // Only the default place is made: a configured directory that is not
  // there may be one that was, with the journal that knew the old keys.
  if (config.journal == DefaultJournalPath()) MakeParents(config.journal);
  // The journal's folder is never made here but by default: say so before
  // its lock is looked for in it.
  if (const size_t slash = config.journal.rfind('/'); slash != std::string::npos && slash > 0) {
    struct stat st {};
    const std::string folder = config.journal.substr(0, slash);
    if (::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
      return Fail("journal_error", {{"journal", config.journal},
                                    {"error", "the journal's directory " + folder +
                                                  " does not exist; a journal that was there "
                                                  "knew keys a new one would print again"}});
  }
  // One daxd per journal: a second one would run the first one's jobs on
  // whatever register its own configuration gives the same name.
  auto journal_lock = OwnerLock::Take(CanonicalPath(config.journal) + ".lock", error);
  if (!journal_lock) {
    const bool held = error.rfind("held by", 0) == 0;
    return Fail(
        held ? "journal_in_use" : "journal_error",
        {{"journal", config.journal}, {"error", held ? "another daxd uses it: " + error : error}});
  }
  std::unique_ptr<JournalSet> journal;
  try {
    std::vector<std::string> names;
    for (const RegisterConfig& reg : config.registers) names.push_back(reg.name);
    journal = std::make_unique<JournalSet>(config.journal, names);
  } catch (const std::exception& e) {
    return Fail("journal_error", {{"journal", config.journal}, {"error", e.what()}});
  }
  try {
    journal->ExpireKeys(kKeyLifetimeMs);
  } catch (const JournalError& e) {
    Log("keys_not_expired", {{"journal", config.journal}, {"error", e.what()}});
  }

  RaiseDescriptorLimit();
  std::unique_ptr<http::Server> listener = MakeServer(config, error);
  if (!listener) return Fail("config_error", {{"key", "tls"}, {"error", error}});
  http::Server& server = *listener;
  errno = 0;
  // The address is this service's alone: a second one gets EADDRINUSE
  // instead of half of the requests.
  const int port =
      server.Bind(config.listen_host, config.listen_port, dax::platform::ExclusiveListenOptions);
  if (port <= 0) {
    const int e = errno;
    return Fail("listen_error",
                {{"listen", config.listen_host + ":" + std::to_string(config.listen_port)},
                 {"error", e == EADDRINUSE || e == 0 ? "the address is in use or not this machine's"
                                                     : std::strerror(e)}});
  }

  // Workers start once the address is ours: a daxd refused above drives nothing.
  const std::string runtime_dir = RuntimeDirectory(config, error);
  if (runtime_dir.empty()) return Fail("config_error", {{"key", "runtime_dir"}, {"error", error}});
  Supervisor supervisor(config, std::move(passwords), SelfPath(), runtime_dir, journal->Files());
  supervisor.Start();
  Api api(config, *journal, supervisor, tokens.get());
  api.Mount(server, port);
  const std::string address = config.listen_host + ":" + std::to_string(port);

  // Ready once the workers are up, or have said another process owns their
  // register; requests meanwhile wait in the listening queue.
  supervisor.WaitStarted(std::chrono::steady_clock::now() + kReadyWait);
  sd_notifyf(0, "READY=1\nSTATUS=serving on %s", address.c_str());
  Log("ready", {{"listen", address}});
  // The main loop: the watchdog's beat and the signals.
  std::atomic<bool> stop_begun{false};
  std::thread main_loop([&] {
    uint64_t watchdog_us = 0;
    const bool watchdog = sd_watchdog_enabled(0, &watchdog_us) > 0 && watchdog_us > 0;
    for (;;) {
      if (watchdog) sd_notify(0, "WATCHDOG=1");
      const uint64_t wait_us = watchdog ? watchdog_us / 2 : 1000000;
      const timespec wait = {static_cast<time_t>(wait_us / 1000000),
                             static_cast<long>(wait_us % 1000000) * 1000};
      const int received = sigtimedwait(&signals, nullptr, &wait);
      if (received < 0) continue;
      if (received == SIGHUP) {
        // The token file is read again: a new token beside the old one while
        // the clients move over. Nothing else is; a restart does it, and drains.
        std::string reason;
        if (tokens && !tokens->Load(reason))
          Log("token_not_reloaded", {{"file", config.token_file}, {"error", reason}});
        else if (tokens)
          Log("token_reloaded", {{"tokens", tokens->size()}});
        else
          Log("signal_ignored", {{"signal", "SIGHUP"}, {"hint", "restart daxd to apply a change"}});
        continue;
      }
      api.StopAccepting();
      stop_begun = true;
      Log("stopping", {{"signal", sigabbrev_np(received)}, {"drain_ms", config.drain_ms}});
      sd_notify(0, "STOPPING=1");
      supervisor.Drain(std::chrono::steady_clock::now() +
                       std::chrono::milliseconds(config.drain_ms));
      // A client's ?wait would hold the server's stop for as long as it asked.
      api.EndWaits();
      server.Stop();
      return;
    }
  });

  std::printf("http %s\n", address.c_str());
  std::fflush(stdout);
  server.Run();
  // Ended without a stop (the socket failed): drain all the same.
  const bool failed = !stop_begun;
  if (failed) pthread_kill(main_loop.native_handle(), SIGTERM);
  main_loop.join();
  supervisor.Stop();
  Log("stopped", {{"listen", address}});
  return failed ? 1 : 0;
}
