// The serial and socket paths under system calls that misbehave as they may:
// interrupted by signals, moving fewer bytes than asked, failing. The faults
// go in through the system-call table, over a real pty and loopback socket.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <pty.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/driver_state.h"
#include "link/tcp_link.h"
#include "platform/posix/system_calls.h"
#include "platform/posix/unique_fd.h"
#include "platform/serial_port.h"
#include "platform/tcp_socket.h"
#include "support/test_support.h"

namespace dax::platform {
namespace {

enum class Interrupt { Never, EveryOther, Always };

// What the fake calls of one kind do before handing over to the system.
struct Faults {
  Interrupt interrupt = Interrupt::Never;  // EINTR, from the first call on
  size_t most = SIZE_MAX;                  // the most bytes one call moves
  int error = 0;                           // errno of every call from error_from on
  int error_from = 0;
  int calls = 0;

  // -1 with errno set when the call fails here, else 0.
  int Fail() {
    const int n = calls++;
    if (error != 0 && n >= error_from) {
      errno = error;
      return -1;
    }
    if (interrupt == Interrupt::Always || (interrupt == Interrupt::EveryOther && n % 2 == 0)) {
      errno = EINTR;
      return -1;
    }
    return 0;
  }
};

Faults reads;   // read, recv
Faults writes;  // write, send
Faults polls;   // poll

ssize_t FakeRead(int fd, void* data, size_t count) {
  if (reads.Fail() != 0) return -1;
  return RealSystemCalls().read(fd, data, std::min(count, reads.most));
}
ssize_t FakeWrite(int fd, const void* data, size_t count) {
  if (writes.Fail() != 0) return -1;
  return RealSystemCalls().write(fd, data, std::min(count, writes.most));
}
int FakePoll(pollfd* fds, nfds_t count, int timeout_ms) {
  if (polls.Fail() != 0) return -1;
  return RealSystemCalls().poll(fds, count, timeout_ms);
}
ssize_t FakeSend(int fd, const void* data, size_t count, int flags) {
  if (writes.Fail() != 0) return -1;
  return RealSystemCalls().send(fd, data, std::min(count, writes.most), flags);
}
ssize_t FakeRecv(int fd, void* data, size_t count, int flags) {
  if (reads.Fail() != 0) return -1;
  return RealSystemCalls().recv(fd, data, std::min(count, reads.most), flags);
}

const std::string kBytes = [] {
  std::string s;
  for (int i = 0; i < 300; ++i) s.push_back(static_cast<char>('a' + i % 26));
  return s;
}();

const uint8_t* Data(const std::string& s) {
  return reinterpret_cast<const uint8_t*>(s.data());
}

// Reads exactly count bytes from the far end, with the system's own calls.
std::string TakeFrom(int fd, size_t count) {
  std::string got;
  char chunk[512];
  while (got.size() < count) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 5000) <= 0) break;
    const ssize_t n = ::read(fd, chunk, std::min(sizeof chunk, count - got.size()));
    if (n <= 0) break;
    got.append(chunk, static_cast<size_t>(n));
  }
  return got;
}

class SystemCallFaultTest : public ::testing::Test {
 protected:
  SystemCallFaultTest() { reads = writes = polls = Faults{}; }
  // The faults apply only once the fixture's ends are set up.
  void InjectFaults() {
    seam_.emplace(SystemCalls{FakeRead, FakeWrite, FakePoll, FakeSend, FakeRecv});
  }
  // One table row's faults, counted from the first call on.
  static void Arm(const Faults& read, const Faults& write, const Faults& poll) {
    reads = read;
    writes = write;
    polls = poll;
  }

 private:
  std::optional<ScopedSystemCalls> seam_;
};

// The port opens the slave end of a pseudo-terminal; the test plays the
// device on the master end.
class SerialFaultTest : public SystemCallFaultTest {
 protected:
  void SetUp() override {
    int master = -1;
    int slave = -1;
    char name[PATH_MAX] = {};
    ASSERT_EQ(::openpty(&master, &slave, name, nullptr, nullptr), 0);
    master_ = UniqueFd(master);
    slave_ = UniqueFd(slave);  // keeps the line up while the port reopens it
    ASSERT_EQ(port.Open(name), 0u);
    ASSERT_EQ(port.SetState(PortControl{}), 0u);
    CommTimeouts t;
    t.ReadTotalTimeoutConstant = 3000;
    t.WriteTotalTimeoutConstant = 3000;
    ASSERT_EQ(port.SetTimeouts(t), 0u);
  }

  void ShortenTimeouts() {
    CommTimeouts t;
    t.ReadTotalTimeoutConstant = 20;
    t.WriteTotalTimeoutConstant = 20;
    ASSERT_EQ(port.SetTimeouts(t), 0u);
  }

  int Device() const { return master_.get(); }

  // Writes or reads 16 bytes.
  IoResult Transfer(bool write) {
    uint8_t buffer[16] = {};
    return write ? port.Write(Data(kBytes), sizeof buffer) : port.Read(buffer, sizeof buffer);
  }

  SerialPort port;

 private:
  UniqueFd master_;
  UniqueFd slave_;
};

TEST_F(SerialFaultTest, ShortAndInterruptedWritesAreCompleted) {
  writes.most = 7;
  writes.interrupt = Interrupt::EveryOther;
  InjectFaults();
  const IoResult r = port.Write(Data(kBytes), kBytes.size());
  EXPECT_EQ(r.error, 0u);
  EXPECT_EQ(r.transferred, kBytes.size());
  EXPECT_EQ(TakeFrom(Device(), kBytes.size()), kBytes);
  EXPECT_GT(writes.calls, static_cast<int>(2 * kBytes.size() / 7));
}

TEST_F(SerialFaultTest, ShortAndInterruptedReadsAreReassembled) {
  ASSERT_EQ(::write(Device(), kBytes.data(), kBytes.size()), static_cast<ssize_t>(kBytes.size()));
  reads.most = 1;
  reads.interrupt = Interrupt::EveryOther;
  polls.interrupt = Interrupt::EveryOther;
  InjectFaults();
  std::string got(kBytes.size(), '\0');
  const IoResult r = port.Read(reinterpret_cast<uint8_t*>(got.data()), got.size());
  EXPECT_EQ(r.error, 0u);
  EXPECT_EQ(r.transferred, kBytes.size());
  EXPECT_EQ(got, kBytes);
}

// Signals that keep coming are retried, but only until the deadline: the
// call then ends as a time-out does, with nothing moved.
TEST_F(SerialFaultTest, EndlessInterruptsEndAtTheDeadline) {
  const struct {
    const char* what;
    bool write;
    Faults reads, writes, polls;
  } cases[] = {
      {"read interrupted", false, {.interrupt = Interrupt::Always}, {}, {}},
      {"poll interrupted on read", false, {}, {}, {.interrupt = Interrupt::Always}},
      {"write interrupted", true, {}, {.interrupt = Interrupt::Always}, {}},
      {"poll interrupted on write", true, {}, {.error = EAGAIN}, {.interrupt = Interrupt::Always}},
  };
  ShortenTimeouts();
  InjectFaults();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Arm(c.reads, c.writes, c.polls);
    const IoResult r = Transfer(c.write);
    EXPECT_EQ(r.error, 0u);
    EXPECT_EQ(r.transferred, 0u);
    EXPECT_GT(reads.calls + writes.calls + polls.calls, 1);
  }
}

// A failed call reports its Windows number and the bytes moved before it.
TEST_F(SerialFaultTest, FailuresGiveWindowsNumbersAndTheBytesSoFar) {
  const struct {
    const char* what;
    bool write;
    Faults reads, writes, polls;
    uint32_t error;
    size_t transferred;
  } cases[] = {
      {"write fails midway", true, {}, {.most = 4, .error = EIO, .error_from = 2}, {}, 1117, 8},
      {"read fails", false, {.error = EBADF}, {}, {}, 6, 0},
      {"wait for input fails", false, {.error = EAGAIN}, {}, {.error = ENOMEM}, 8, 0},
      {"wait for output fails", true, {}, {.error = EAGAIN}, {.error = EINVAL}, 87, 0},
  };
  InjectFaults();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Arm(c.reads, c.writes, c.polls);
    const IoResult r = Transfer(c.write);
    EXPECT_EQ(r.error, c.error);
    EXPECT_EQ(r.transferred, c.transferred);
  }
  EXPECT_EQ(TakeFrom(Device(), 8), kBytes.substr(0, 8));
}

// A connected socket and the accepted end the test plays the peer on.
class SocketFaultTest : public SystemCallFaultTest {
 protected:
  void SetUp() override {
    UniqueFd listener(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    ASSERT_TRUE(listener.valid());
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof at;
    ASSERT_EQ(::bind(listener.get(), reinterpret_cast<sockaddr*>(&at), sizeof at), 0);
    ASSERT_EQ(::listen(listener.get(), 1), 0);
    ASSERT_EQ(::getsockname(listener.get(), reinterpret_cast<sockaddr*>(&at), &length), 0);
    ASSERT_EQ(socket.Connect(at.sin_addr.s_addr, ntohs(at.sin_port), Deadline::AfterMs(3000)), 0u);
    peer_ = UniqueFd(::accept4(listener.get(), nullptr, nullptr, SOCK_CLOEXEC));
    ASSERT_TRUE(peer_.valid());
  }

  int Peer() const { return peer_.get(); }

  TcpSocket socket;

 private:
  UniqueFd peer_;
};

TEST_F(SocketFaultTest, ShortAndInterruptedSendsAreCompleted) {
  writes.most = 5;
  writes.interrupt = Interrupt::EveryOther;
  polls.interrupt = Interrupt::EveryOther;
  InjectFaults();
  EXPECT_EQ(socket.Send(Data(kBytes), kBytes.size(), Deadline::AfterMs(3000)), 0u);
  EXPECT_EQ(TakeFrom(Peer(), kBytes.size()), kBytes);
}

TEST_F(SocketFaultTest, InterruptedReceiveIsRetried) {
  reads.interrupt = Interrupt::EveryOther;
  polls.interrupt = Interrupt::EveryOther;
  InjectFaults();
  ASSERT_EQ(::send(Peer(), "xyz", 3, 0), 3);
  uint8_t buffer[8] = {};
  const ReceiveResult r = socket.Receive(buffer, sizeof buffer, Deadline::AfterMs(3000));
  EXPECT_EQ(r.error, 0u);
  EXPECT_FALSE(r.closed);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), r.received), "xyz");
}

TEST_F(SocketFaultTest, FailuresAndEndlessInterruptsGiveWindowsSocketsNumbers) {
  const struct {
    const char* what;
    bool send;
    Faults reads, writes, polls;
    uint32_t error;
  } cases[] = {
      {"send to a closed peer", true, {}, {.error = EPIPE}, {}, 10054},
      {"receive after a reset", false, {.error = ECONNRESET}, {}, {}, 10054},
      {"wait runs out of buffers", false, {.error = EAGAIN}, {}, {.error = ENOMEM}, 10055},
      {"send interrupted",
       true,
       {},
       {.interrupt = Interrupt::Always},
       {.interrupt = Interrupt::Always},
       10060},
      {"receive interrupted",
       false,
       {.interrupt = Interrupt::Always},
       {},
       {.interrupt = Interrupt::Always},
       10060},
      {"wait interrupted", false, {.error = EAGAIN}, {}, {.interrupt = Interrupt::Always}, 10060},
  };
  InjectFaults();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Arm(c.reads, c.writes, c.polls);
    uint8_t buffer[8] = {};
    const Deadline deadline = Deadline::AfterMs(20);
    const uint32_t error = c.send ? socket.Send(Data(kBytes), sizeof buffer, deadline)
                                  : socket.Receive(buffer, sizeof buffer, deadline).error;
    EXPECT_EQ(error, c.error);
  }
}

// The TCP link gathers an answer that arrives a byte at a time, between
// signals, into one answer of the right length.
TEST_F(SystemCallFaultTest, TcpExchangeReassemblesAnAnswerReadByteByByte) {
  test::TcpPeer peer;
  const std::string answer = test::MakeAnswer('2', 0x09, 0, {"abc", "12.50"});
  peer.Run({{test::ReadFrame(), test::Reply(answer)}});
  DriverState state;
  state.ServerHost = "127.0.0.1";
  state.ServerPort = peer.Port();
  state.TcpConnectTimeoutMs = 3000;
  state.TcpReceiveTimeoutMs = 3000;
  const std::string request =
      "\x02"
      "PONI209\x1C\x03"
      "BC00";
  reads.most = 1;
  reads.interrupt = Interrupt::EveryOther;
  writes.most = 2;
  writes.interrupt = Interrupt::EveryOther;
  polls.interrupt = Interrupt::EveryOther;
  InjectFaults();
  EXPECT_EQ(TcpExchange(state, Data(request), static_cast<int32_t>(request.size()),
                        kTcpSend | kTcpReceive),
            0);
  EXPECT_EQ(
      std::string(reinterpret_cast<const char*>(state.AnswerBuffer.data()), state.AnswerLength),
      answer);
  EXPECT_EQ(peer.Finish(), std::vector<std::string>{request});
}

}  // namespace
}  // namespace dax::platform
