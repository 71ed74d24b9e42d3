// How many commands the emulator serves per second: in process, over one
// loopback TCP connection, and with a fresh connection per command as the
// driver makes them.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "emulator/client.h"
#include "emulator/emulator.h"
#include "emulator/wire.h"

namespace {

using namespace dax::emu;

// The clock is pinned, so the emulator's idea of the date does not depend on the host. It falls on
// the same day as the "221226" that BM_InProcessSaleItem sends with 0x02.
Options Quiet() {
  Options o;
  o.clock = [] { return dax::emu::LocalTime{2026, 12, 22, 9, 5, 0}; };
  return o;
}

// Gives a connected descriptor that the caller must close, or -1. A failed socket() needs no test
// of its own, since connect() then fails on the bad descriptor.
int Connect(uint16_t port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    ::close(fd);
    return -1;
  }
  // Nagle's algorithm could hold a small frame back until earlier data is acknowledged, and that
  // wait would be counted as the emulator's time.
  const int one = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  return fd;
}

// Reads one answer: up to ETX and the four bytes after it.
bool ReadAnswer(int fd, std::string& buffer) {
  buffer.clear();
  char chunk[512];
  // The end is found by position: a 20-byte answer is complete once byte 15 is ETX. The size test
  // comes first because the unsigned subtraction would wrap on a shorter buffer. This works only
  // with one request outstanding at a time, as bytes of a second answer would shift the position.
  while (buffer.size() < 5 || buffer[buffer.size() - 5] != kETX) {
    const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
    // Zero means the peer closed and a negative value an error; either way the buffer may hold
    // part of an answer.
    if (n <= 0) return false;
    buffer.append(chunk, static_cast<size_t>(n));
  }
  return true;
}

// Pre-built frames so the measurement is the register's, not the client's.
std::vector<std::string> Requests(uint8_t code, const std::vector<std::string>& fields) {
  FrameMaker frames;
  std::vector<std::string> out;
  for (int i = 0; i < 9; ++i) out.push_back(frames.Next(code, fields));
  return out;
}

void BM_InProcessGetDate(benchmark::State& state) {
  Emulator emu(Quiet());
  FrameMaker frames;
  // Sent before the loop, so it is not timed.
  emu.Exchange(frames.Next(0x01));
  const std::vector<std::string> requests = Requests(0x43, {});
  size_t i = 0;
  for (auto _ : state) {
    std::string answer = emu.Exchange(requests[i++ % requests.size()]);
    benchmark::DoNotOptimize(answer);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_InProcessGetDate);

void BM_InProcessSaleItem(benchmark::State& state) {
  Options o = Quiet();
  o.tape_limit = 1 << 16;
  Emulator emu(o);
  FrameMaker frames;
  emu.Exchange(frames.Next(0x01));
  emu.Exchange(frames.Next(0x02, {"221226", "0900"}));
  emu.Exchange(frames.Next(0x10, {"00", "Op", "", "", "01", ""}));
  int items = 0;
  for (auto _ : state) {
    // The 400th pass starts a new receipt before sending its own item. That item is not counted
    // after the reset, so the first receipt takes 399 items and later ones 400.
    if (++items == 400) {  // stay under the receipt's line limit
      state.PauseTiming();
      emu.Exchange(frames.Next(0x17));
      emu.Exchange(frames.Next(0x10, {"00", "Op", "", "", "01", ""}));
      items = 0;
      state.ResumeTiming();
    }
    // Unlike the requests prepared by Requests, this frame is built inside the timed loop, so its
    // making is part of the figure.
    std::string answer =
        emu.Exchange(frames.Next(0x11, {"Milk", "", "55.50", "2.000", "pcs", "00", ""}));
    benchmark::DoNotOptimize(answer);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_InProcessSaleItem);

void BM_TcpRoundTripOneConnection(benchmark::State& state) {
  Emulator emu(Quiet());
  const uint16_t port = emu.StartTcp();
  const int fd = Connect(port);
  if (fd < 0) {
    state.SkipWithError("connect");
    return;
  }
  std::string answer;
  FrameMaker frames;
  const std::string start = frames.Next(0x01);
  ::send(fd, start.data(), start.size(), 0);
  // This answer has to be taken off the socket first, or the loop would read it as the answer to
  // its first request.
  ReadAnswer(fd, answer);
  const std::vector<std::string> requests = Requests(0x43, {});
  size_t i = 0;
  for (auto _ : state) {
    const std::string& r = requests[i++ % requests.size()];
    if (::send(fd, r.data(), r.size(), 0) != static_cast<ssize_t>(r.size()) ||
        !ReadAnswer(fd, answer)) {
      // Leaving by break rather than return lets the descriptor be closed below.
      state.SkipWithError("exchange");
      break;
    }
  }
  ::close(fd);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_TcpRoundTripOneConnection)->UseRealTime();

// One register serving several clients at once, each on its own connection:
// the rate the register sustains rather than one client's latency.
uint16_t SharedPort() {
  static Emulator emu(Quiet());
  // Initialisation of a local static runs once while other threads wait, so the four benchmark
  // threads get one port and 0x01 is sent a single time, before any of them connects.
  static const uint16_t port = [] {
    const uint16_t p = emu.StartTcp();
    FrameMaker frames;
    emu.Exchange(frames.Next(0x01));
    return p;
  }();
  return port;
}

// Each thread runs this whole function with its own socket, buffer and index; only the emulator
// behind SharedPort is shared. The library adds up the threads' item counts, so the rate is that
// of all four together.
void BM_TcpRoundTripConcurrentClients(benchmark::State& state) {
  const int fd = Connect(SharedPort());
  if (fd < 0) {
    state.SkipWithError("connect");
    return;
  }
  std::string answer;
  const std::vector<std::string> requests = Requests(0x43, {});
  size_t i = 0;
  for (auto _ : state) {
    const std::string& r = requests[i++ % requests.size()];
    if (::send(fd, r.data(), r.size(), 0) != static_cast<ssize_t>(r.size()) ||
        !ReadAnswer(fd, answer)) {
      state.SkipWithError("exchange");
      break;
    }
  }
  ::close(fd);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_TcpRoundTripConcurrentClients)->Threads(4)->UseRealTime();

void BM_TcpRoundTripFreshConnection(benchmark::State& state) {
  Emulator emu(Quiet());
  const uint16_t port = emu.StartTcp();
  std::string answer;
  const std::vector<std::string> requests = Requests(0x43, {});
  size_t i = 0;
  for (auto _ : state) {
    // Connecting and closing stay inside the loop because their cost is what this case adds to the
    // one-connection figure.
    const int fd = Connect(port);
    const std::string& r = requests[i++ % requests.size()];
    if (fd < 0 || ::send(fd, r.data(), r.size(), 0) != static_cast<ssize_t>(r.size()) ||
        !ReadAnswer(fd, answer)) {
      if (fd >= 0) ::close(fd);
      state.SkipWithError("exchange");
      break;
    }
    ::close(fd);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_TcpRoundTripFreshConnection)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
