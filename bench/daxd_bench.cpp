// Receipts per second and the latency of one receipt (median and 99th
// percentile), through daxd over HTTP beside direct library calls on the
// same emulators in the same run: 1 and 16 clients on 1 and 4 registers.
// daxd's journal goes to DAXD_BENCH_DIR (default the system's temporary
// directory), since its synchronous writes are part of the cost;
// DAXD_BENCH_BAUD paces the emulators' lines as a UART at that speed.
//   daxd_bench [RECEIPTS]   (per configuration and way, default 480)
#include <httplib.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "api/func.h"
#include "daxd_bench_paths.h"
#include "emulator/emulator.h"
#include "link/tcp_timeouts.h"
#include "method_table.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
using nlohmann::json;

struct Stats {
  double per_second = 0;
  double p50_ms = 0;
  double p99_ms = 0;
};

Stats Summarize(std::vector<double> ms, double total_s) {
  std::sort(ms.begin(), ms.end());
  return {ms.size() / total_s, ms[ms.size() / 2], ms[ms.size() * 99 / 100]};
}

double Ms(Clock::time_point since) {
  return std::chrono::duration<double, std::milli>(Clock::now() - since).count();
}

// Runs work(k) on n threads at once; returns the seconds until all ended.
template <class F>
double OnThreads(int n, F work) {
  const auto start = Clock::now();
  std::vector<std::thread> threads;
  for (int k = 0; k < n; ++k) threads.emplace_back(work, k);
  for (std::thread& t : threads) t.join();
  return std::chrono::duration<double>(Clock::now() - start).count();
}

class Text {
 public:
  explicit Text(const std::string& utf8) {
    const std::u16string t = dax::service::FromUtf8(utf8).value_or(u"");
    b_ = SysAllocStringLen(reinterpret_cast<const OLECHAR*>(t.data()), static_cast<UINT>(t.size()));
  }
  ~Text() { SysFreeString(b_); }
  operator BSTR() const { return b_; }

 private:
  BSTR b_;
};

// The receipt as a point of sale would send it itself: the same steps daxd
// takes, without the counters it reads first. One connection per register,
// as a register serves one at a time.
void Direct(int port, int receipts, std::vector<double>& ms) {
  dax::TFunc f;
  LONG r = 0;
  f.OpenTCPDLL(Text("Кассир"), Text(""), Text("127.0.0.1"), port, 0, &r);
  f.StartSeans(&r);
  for (int i = 0; i < receipts; ++i) {
    const auto t0 = Clock::now();
    f.StartReceipt(0, 1, Text(""), Text(""), Text(""), &r);
    f.ItemReceipt(Text("Хлеб"), Text("460123"), Text("шт"), Text("1"), 4590, 2000, 1, &r);
    f.TotalReceipt(&r);
    f.TenderReceipt(0, 20000, Text(""), &r);
    f.CloseReceipt(&r);
    if (r != 0) std::fprintf(stderr, "direct receipt %d: %d\n", i, static_cast<int>(r));
    ms.push_back(Ms(t0));
  }
  f.CloseDLL(&r);
}

// The library holds one link per process: a register each in processes of
// their own, their latencies back through a pipe.
Stats DirectOn(const std::vector<int>& ports, int registers, int receipts) {
  std::vector<std::pair<pid_t, int>> children;
  const auto start = Clock::now();
  for (int k = 0; k < registers; ++k) {
    int fds[2];
    if (::pipe(fds) != 0) std::exit(1);
    const pid_t child = ::fork();
    if (child == 0) {
      ::close(fds[0]);
      std::vector<double> ms;
      Direct(ports[k], receipts / registers, ms);
      const size_t bytes = ms.size() * sizeof(double);
      _exit(::write(fds[1], ms.data(), bytes) == static_cast<ssize_t>(bytes) ? 0 : 1);
    }
    ::close(fds[1]);
    children.emplace_back(child, fds[0]);
  }
  std::vector<double> all;
  for (auto [child, fd] : children) {
    double v;
    while (::read(fd, &v, sizeof v) == sizeof v) all.push_back(v);
    ::close(fd);
    int status = 0;
    ::waitpid(child, &status, 0);
  }
  const double total = std::chrono::duration<double>(Clock::now() - start).count();
  return Summarize(all, total);
}

// The example receipt a point of sale sends: one item, paid in cash.
const std::string& ReceiptBody() {
  static const std::string text = [] {
    std::ifstream file(DAXD_BENCH_RECEIPT);
    return json::parse(file).dump();
  }();
  return text;
}

// What daxd's journal wrote so far, summed over its registers: the
// daxd_journal_commits_total and daxd_journal_syncs_total of /metrics.
std::pair<uint64_t, uint64_t> JournalWrites(int http_port) {
  httplib::Client client("127.0.0.1", http_port);
  const auto res = client.Get("/metrics");
  std::pair<uint64_t, uint64_t> sums;
  if (!res) return sums;
  std::istringstream lines(res->body);
  for (std::string line; std::getline(lines, line);) {
    const size_t value = line.rfind(' ');
    if (value == std::string::npos) continue;
    const uint64_t n = std::strtoull(line.c_str() + value + 1, nullptr, 10);
    if (line.rfind("daxd_journal_commits_total{", 0) == 0) sums.first += n;
    if (line.rfind("daxd_journal_syncs_total{", 0) == 0) sums.second += n;
  }
  return sums;
}

// Each client its own connection, its receipts to each register in turn.
Stats ThroughDaxd(int http_port, int registers, int clients, int receipts, const std::string& run) {
  std::vector<std::vector<double>> ms(clients);
  const double total = OnThreads(clients, [&](int k) {
    httplib::Client client("127.0.0.1", http_port);
    client.set_keep_alive(true);
    client.set_tcp_nodelay(true);
    client.set_read_timeout(60, 0);
    for (int i = 0; i < receipts / clients; ++i) {
      const std::string path =
          "/v1/registers/emu" + std::to_string((k + i) % registers) + "/receipts";
      const auto t0 = Clock::now();
      auto res = client.Post(
          path, {{"Idempotency-Key", run + "-" + std::to_string(k) + "-" + std::to_string(i)}},
          ReceiptBody(), "application/json");
      // Beyond the waiters a register holds, a job answers 202 at once and
      // the till asks for it again, as a till does.
      while (res && res->status == 202 && res->has_header("Location"))
        res = client.Get(res->get_header_value("Location") + "?wait=30");
      if (!res || (res->status != 200 && res->status != 201))
        std::fprintf(stderr, "daxd receipt %d: %d\n", i, res ? res->status : -1);
      ms[k].push_back(Ms(t0));
    }
  });
  std::vector<double> all;
  for (const auto& m : ms) all.insert(all.end(), m.begin(), m.end());
  return Summarize(all, total);
}

}  // namespace

int main(int argc, char** argv) {
  constexpr int kRegisters = 4;
  const int receipts = argc > 1 ? std::max(32, std::atoi(argv[1])) : 480;
  const char* dir_env = std::getenv("DAXD_BENCH_DIR");
  const std::filesystem::path dir =
      std::filesystem::path(dir_env != nullptr ? dir_env : std::filesystem::temp_directory_path()) /
      ("daxd-bench-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  DaxSetTcpTimeouts(1000, 5000);

  std::vector<std::unique_ptr<dax::emu::Emulator>> emulators;
  std::vector<int> ports;
  for (int k = 0; k < kRegisters; ++k) {
    dax::emu::Options options;
    options.tape_limit = 1u << 20;
    // A real line's pace, where what daxd adds in exchanges shows as time.
    if (const char* baud = std::getenv("DAXD_BENCH_BAUD")) options.line_baud = std::atoi(baud);
    emulators.push_back(std::make_unique<dax::emu::Emulator>(std::move(options)));
    ports.push_back(emulators.back()->StartTcp("127.0.0.1", 0));
  }
  // Request frames the registers received, whichever way sent them.
  static std::atomic<uint64_t> requests{0};
  for (auto& e : emulators) {
    dax::emu::Observer counting;
    counting.exchange = [](bool request, std::string_view) {
      if (request) ++requests;
    };
    e->SetObserver(std::move(counting));
  }

  // daxd as it runs in a shop: its own process, its journal on disk.
  int out[2];
  if (::pipe(out) != 0) return 1;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  // Every client may wait for its receipt: a till beyond a register's
  // waiters would poll, and the poll is not what is measured here.
  json config = {{"listen", "127.0.0.1:0"},
                 {"journal", (dir / "journal.sqlite").string()},
                 {"http_threads", 64},
                 {"waits_per_register", 16},
                 {"registers", json::array()}};
  for (int k = 0; k < kRegisters; ++k)
    config["registers"].push_back({{"name", "emu" + std::to_string(k)},
                                   {"link", "tcp:127.0.0.1:" + std::to_string(ports[k])}});
  const std::string config_file = (dir / "daxd.conf").string();
  std::ofstream(config_file) << config.dump();
  std::vector<std::string> args = {DAXD_BENCH_DAXD, "--config", config_file, "--profile",
                                   DAXD_BENCH_PROFILE};
  std::vector<char*> argv_daxd;
  for (std::string& a : args) argv_daxd.push_back(a.data());
  argv_daxd.push_back(nullptr);
  pid_t pid = -1;
  if (posix_spawn(&pid, DAXD_BENCH_DAXD, &actions, nullptr, argv_daxd.data(), environ) != 0)
    return 1;
  ::close(out[1]);
  std::string line;
  char c;
  while (::read(out[0], &c, 1) == 1 && c != '\n') line += c;
  const int http_port = line.rfind("http 127.0.0.1:", 0) == 0 ? std::atoi(line.c_str() + 15) : 0;
  if (http_port == 0) return 1;

  // The shifts, and a few receipts each way to warm up.
  httplib::Client client("127.0.0.1", http_port);
  for (int k = 0; k < kRegisters; ++k)
    client.Post("/v1/registers/emu" + std::to_string(k) + "/shift/open",
                {{"Idempotency-Key", "bench-open-" + std::to_string(k)}}, "{}", "application/json");
  DirectOn(ports, kRegisters, 4 * kRegisters);
  ThroughDaxd(http_port, kRegisters, kRegisters, 4 * kRegisters, "warm");

  struct Row {
    int registers, clients;
    Stats direct, served;
    double direct_exchanges, exchanges, commits, syncs;  // per receipt
  };
  std::vector<Row> rows;
  for (int registers : {1, kRegisters})
    for (int clients : {1, 16}) {
      // Direct calls take one connection per register whatever the clients.
      const uint64_t before_direct = requests;
      const Stats direct = DirectOn(ports, registers, receipts);
      const uint64_t before = requests;
      const auto [commits, syncs] = JournalWrites(http_port);
      const Stats served =
          ThroughDaxd(http_port, registers, clients, receipts,
                      "bench-" + std::to_string(registers) + "-" + std::to_string(clients));
      const auto [commits_after, syncs_after] = JournalWrites(http_port);
      const double n = receipts;
      rows.push_back({registers, clients, direct, served,
                      static_cast<double>(before - before_direct) / n,
                      static_cast<double>(requests - before) / n,
                      static_cast<double>(commits_after - commits) / n,
                      static_cast<double>(syncs_after - syncs) / n});
    }

  // Every receipt of both ways printed, once.
  int printed = 0;
  for (const auto& e : emulators) printed += e->State().document_number;
  int expected = kRegisters + 8 * kRegisters;
  for (const Row& r : rows)
    expected += receipts / r.registers * r.registers + receipts / r.clients * r.clients;
  ::kill(pid, SIGTERM);
  int status = 0;
  ::waitpid(pid, &status, 0);
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
  if (printed != expected) {
    std::fprintf(stderr, "the registers printed %d documents, not %d\n", printed, expected);
    return 1;
  }

  std::printf("%d receipts per configuration and way, journal in %s\n", receipts,
              dir.parent_path().c_str());
  std::printf(
      "registers clients | direct: receipts/s  p50 ms  p99 ms | daxd: receipts/s  p50 ms  "
      "p99 ms | added p50 ms\n");
  for (const Row& r : rows)
    std::printf("%9d %7d | %17.0f %7.2f %7.2f | %15.0f %7.2f %7.2f | %12.2f\n", r.registers,
                r.clients, r.direct.per_second, r.direct.p50_ms, r.direct.p99_ms,
                r.served.per_second, r.served.p50_ms, r.served.p99_ms,
                r.served.p50_ms - r.direct.p50_ms);
  std::printf(
      "registers clients | per receipt: direct exchanges | daxd exchanges  commits  syncs\n");
  for (const Row& r : rows)
    std::printf("%9d %7d | %29.2f | %14.2f %8.2f %6.2f\n", r.registers, r.clients,
                r.direct_exchanges, r.exchanges, r.commits, r.syncs);
  const double one = rows[1].served.per_second, four = rows[3].served.per_second;
  std::printf("16 clients: 4 registers give %.2fx one\n", four / one);
  return 0;
}
