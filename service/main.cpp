// daxd: a local fiscal service. The main process serves HTTP and supervises
// one worker process per register; "--worker" is that worker.
#include <httplib.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#include "config.h"
#include "http_api.h"
#include "journal.h"
#include "supervisor.h"
#include "worker.h"

namespace {

using namespace dax::service;

constexpr char kUsage[] =
    "usage: daxd [--config FILE] [--listen ADDR:PORT] [--register NAME=LINK]...\n"
    "            [--journal FILE]\n"
    "  --config FILE        the configuration (JSON); see daxd(8)\n"
    "  --listen ADDR:PORT   where to serve HTTP (default 127.0.0.1:8765; port 0 picks one);\n"
    "                       prints 'http ADDR:PORT' when ready\n"
    "  --register NAME=LINK a register: tcp:HOST:PORT or serial:DEVICE[,SETTINGS];\n"
    "                       repeatable, instead of the configuration's registers\n"
    "  --journal FILE       the SQLite journal (default $XDG_STATE_HOME/draveltax/daxd.sqlite)\n";

int Usage(const std::string& error) {
  if (!error.empty()) std::fprintf(stderr, "daxd: %s\n", error.c_str());
  std::fputs(kUsage, error.empty() ? stdout : stderr);
  return error.empty() ? 0 : 2;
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

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::string(argv[1]) == "--worker")
    return RunWorker(std::atoi(argv[2]), std::atol(argv[3]));

  std::string config_path, listen, journal_path;
  std::vector<std::string> register_options;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--help" || arg == "-h") return Usage("");
    if (i + 1 >= argc) return Usage("missing value after " + arg);
    const std::string value = argv[++i];
    if (arg == "--config")
      config_path = value;
    else if (arg == "--listen")
      listen = value;
    else if (arg == "--register")
      register_options.push_back(value);
    else if (arg == "--journal")
      journal_path = value;
    else
      return Usage("unknown option " + arg);
  }

  std::string error;
  Config config;
  if (!config_path.empty()) {
    std::ifstream in(config_path);
    if (!in) return Usage("cannot read " + config_path);
    std::stringstream text;
    text << in.rdbuf();
    auto parsed = ParseConfig(text.str(), error);
    if (!parsed) return Usage(config_path + ": " + error);
    config = *parsed;
  }
  if (!register_options.empty()) {
    config.registers.clear();
    for (const std::string& option : register_options) {
      auto reg = ParseRegisterOption(option, error);
      if (!reg) return Usage(error);
      if (config.Find(reg->name) != nullptr) return Usage("register " + reg->name + " named twice");
      config.registers.push_back(*reg);
    }
  }
  if (config.registers.empty()) return Usage("give --config or at least one --register");
  if (!listen.empty() && !ParseListen(listen, config.listen_host, config.listen_port))
    return Usage("--listen wants ADDR:PORT with a dotted IPv4 address");
  if (!journal_path.empty()) config.journal = journal_path;
  if (config.journal.empty()) config.journal = DefaultJournalPath();

  std::optional<std::string> token;
  if (!config.token_file.empty()) {
    token = ReadToken(config.token_file, error);
    if (!token) return Usage(error);
  }
  if (!IsLoopbackHost(config.listen_host) && !token)
    return Usage("listening beyond loopback needs a token_file in the configuration");

  std::vector<std::string> passwords;
  for (const RegisterConfig& reg : config.registers) {
    auto password = ReadPassword(reg, error);
    if (!password) return Usage(error);
    passwords.push_back(*password);
  }

  // The signals are waited for below, not taken by the serving threads.
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
  signal(SIGPIPE, SIG_IGN);

  // Only the default place is made: a configured directory that is not
  // there may be one that was, with the journal that knew the old keys.
  if (config.journal == DefaultJournalPath()) MakeParents(config.journal);
  std::unique_ptr<Journal> journal;
  try {
    journal = std::make_unique<Journal>(config.journal);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "daxd: %s\n", e.what());
    return 1;
  }
  try {
    journal->ExpireKeys(kKeyLifetimeMs);
  } catch (const JournalError& e) {
    std::fprintf(stderr, "daxd: old keys stay for now: %s\n", e.what());
  }

  Supervisor supervisor(config, std::move(passwords), SelfPath());
  supervisor.Start();

  httplib::Server server;
  server.set_payload_max_length(config.body_limit);
  // Answers go out in more than one write; waiting to coalesce them costs a till 40 ms.
  server.set_tcp_nodelay(true);
  // Each ?wait holds a thread: enough of them for every till of a shop.
  server.new_task_queue = [] { return new httplib::ThreadPool(64); };
  server.set_read_timeout(10, 0);
  server.set_write_timeout(10, 0);
  int port = config.listen_port;
  if (port == 0) {
    port = server.bind_to_any_port(config.listen_host);
  } else if (!server.bind_to_port(config.listen_host, port)) {
    port = -1;
  }
  if (port <= 0) {
    std::fprintf(stderr, "daxd: cannot listen on %s:%d\n", config.listen_host.c_str(),
                 config.listen_port);
    return 1;
  }
  Api api(config, *journal, supervisor, token);
  api.Mount(server, port);

  std::thread stopper([&] {
    int received = 0;
    sigwait(&signals, &received);
    server.stop();
  });
  stopper.detach();

  std::printf("http %s:%d\n", config.listen_host.c_str(), port);
  std::fflush(stdout);
  server.listen_after_bind();
  supervisor.Stop();
  return 0;
}
