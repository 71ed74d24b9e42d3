#include "support/test_support.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <pty.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <thread>

#include "link/tcp_link.h"

namespace dax::test {
namespace {

using SteadyClock = std::chrono::steady_clock;

// How long a peer waits for the driver within one step.
constexpr auto kStepTimeout = std::chrono::seconds(10);
// Once the test is finishing, a wait ends after this much silence.
constexpr int kQuietMs = 50;
// Back-off while the other end is hung up and poll cannot wait on it.
constexpr int kHangUpRetryMs = 5;

constexpr char kETX = 0x03;

[[noreturn]] void Fail(const char* what) {
  throw std::runtime_error(std::string(what) + ": " + std::strerror(errno));
}

void SetNonBlocking(int fd) {
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0 || ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) != 0) Fail("fcntl");
}

void CloseFd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

// The stop signal of a peer: a flag the script thread checks and an eventfd
// that wakes it from poll.
class Stopper {
 public:
  Stopper() : fd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
    if (fd_ < 0) Fail("eventfd");
  }
  ~Stopper() { CloseFd(fd_); }
  void Stop() {
    stopped_ = true;
    const uint64_t one = 1;
    [[maybe_unused]] const ssize_t n = ::write(fd_, &one, sizeof one);
  }
  bool stopped() const { return stopped_; }
  int fd() const { return fd_; }

 private:
  int fd_;
  std::atomic<bool> stopped_{false};
};

enum class Wait { Ready, TimedOut, Closed };

// Waits until fd has something to read. While the test runs the wait ends at
// the step's deadline; once it is finishing, after a quiet spell.
Wait WaitReadable(int fd, const Stopper& stopper, SteadyClock::time_point deadline) {
  for (;;) {
    int timeout = kQuietMs;
    if (!stopper.stopped()) {
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - SteadyClock::now());
      if (left.count() <= 0) return Wait::TimedOut;
      timeout = static_cast<int>(left.count());
    }
    pollfd fds[2] = {{fd, POLLIN, 0}, {stopper.fd(), POLLIN, 0}};
    const nfds_t count = stopper.stopped() ? 1 : 2;
    const int ready = ::poll(fds, count, timeout);
    if (ready < 0) {
      if (errno == EINTR) continue;
      return Wait::Closed;
    }
    if (ready == 0) {
      if (stopper.stopped()) return Wait::TimedOut;
      continue;
    }
    if ((fds[0].revents & POLLIN) != 0) return Wait::Ready;
    if ((fds[0].revents & (POLLERR | POLLNVAL)) != 0) return Wait::Closed;
    if ((fds[0].revents & POLLHUP) != 0) {
      // A terminal whose other side is not open reports a hang-up until it
      // is opened again.
      ::poll(&fds[1], stopper.stopped() ? 0 : 1, kHangUpRetryMs);
      if (stopper.stopped()) return Wait::TimedOut;
    }
  }
}

// One end of a conversation: what arrived and was not yet consumed by a step,
// and everything received.
struct Line {
  int fd = -1;
  std::string pending;
  std::string received;
  bool closed = false;

  // Reads what is there, waiting as WaitReadable does; false when nothing came.
  bool ReadMore(const Stopper& stopper, SteadyClock::time_point deadline) {
    if (closed) return false;
    const Wait w = WaitReadable(fd, stopper, deadline);
    if (w == Wait::TimedOut) return false;
    if (w == Wait::Ready) {
      char chunk[4096];
      const ssize_t n = ::read(fd, chunk, sizeof chunk);
      if (n > 0) {
        pending.append(chunk, static_cast<size_t>(n));
        received.append(chunk, static_cast<size_t>(n));
        return true;
      }
      if (n < 0 && (errno == EAGAIN || errno == EINTR)) return true;
    }
    closed = true;
    return false;
  }

  // Bytes consumed by a frame at the head of pending, or 0.
  size_t FrameLength() const {
    for (size_t i = 0; i + 4 < pending.size(); ++i)
      if (pending[i] == kETX) return i + 5;
    return 0;
  }

  bool Send(const std::string& bytes) {
    size_t sent = 0;
    while (sent < bytes.size()) {
      const ssize_t n = ::write(fd, bytes.data() + sent, bytes.size() - sent);
      if (n > 0) {
        sent += static_cast<size_t>(n);
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && errno == EAGAIN) {
        pollfd p{fd, POLLOUT, 0};
        ::poll(&p, 1, 100);
        continue;
      }
      return false;
    }
    return true;
  }

  // Reads until the other side lets go, or the test finishes.
  void Drain(const Stopper& stopper) {
    const auto deadline = SteadyClock::now() + kStepTimeout;
    while (ReadMore(stopper, deadline)) {
    }
  }
};

// Runs the steps over a line; returns false when the script ended the line.
bool RunScript(Line& line, const Script& script, const Stopper& stopper,
               std::vector<std::string>& errors, const std::string& where) {
  for (size_t i = 0; i < script.size(); ++i) {
    const Step& step = script[i];
    const auto deadline = SteadyClock::now() + kStepTimeout;
    const auto fail = [&](const char* what) {
      errors.push_back(where + " step " + std::to_string(i + 1) + ": " + what +
                       "; received so far: " + ::testing::PrintToString(line.received));
    };
    switch (step.kind) {
      case Step::Kind::ReadFrame: {
        size_t n = 0;
        while ((n = line.FrameLength()) == 0 && line.ReadMore(stopper, deadline)) {
        }
        if (n == 0) {
          fail("no complete frame from the driver");
          return true;
        }
        line.pending.erase(0, n);
        break;
      }
      case Step::Kind::ReadBytes:
        while (line.pending.size() < step.count && line.ReadMore(stopper, deadline)) {
        }
        if (line.pending.size() < step.count) {
          fail("fewer bytes from the driver than the script reads");
          return true;
        }
        line.pending.erase(0, step.count);
        break;
      case Step::Kind::Reply:
        if (!line.Send(step.bytes)) {
          fail("could not send the reply");
          return true;
        }
        break;
      case Step::Kind::Silent:
        return true;
      case Step::Kind::Close:
        return false;
    }
  }
  return true;
}

std::string Hex2(unsigned value) {
  char text[3];
  std::snprintf(text, sizeof text, "%02X", value & 0xFF);
  return text;
}

std::string HexWordLowFirst(unsigned value) {
  return Hex2(value) + Hex2(value >> 8);
}

std::string Frame(char packet_id, uint8_t code, uint8_t status,
                  const std::vector<std::string>& fields, int sum_error) {
  std::string frame;
  frame += '\x02';
  frame += packet_id;
  frame += Hex2(code) +
           "\x1C"
           "0000\x1C"
           "00\x1C" +
           HexWordLowFirst(status) +
           "\x1C"
           "0000\x1C";
  for (const std::string& field : fields) frame += field + "\x1C";
  frame += kETX;
  unsigned sum = 0;
  for (unsigned char c : frame) sum += c;
  frame += HexWordLowFirst((sum + static_cast<unsigned>(sum_error)) & 0xFFFF);
  return frame;
}

void ReportErrors(const std::vector<std::string>& errors) {
  for (const std::string& e : errors) ADD_FAILURE() << "scripted peer: " << e;
}

}  // namespace

Step ReadFrame() {
  return {Step::Kind::ReadFrame, 0, {}};
}
Step ReadBytes(size_t count) {
  return {Step::Kind::ReadBytes, count, {}};
}
Step Reply(std::string bytes) {
  return {Step::Kind::Reply, 0, std::move(bytes)};
}
Step StaySilent() {
  return {Step::Kind::Silent, 0, {}};
}
Step Close() {
  return {Step::Kind::Close, 0, {}};
}

// --- pseudo-terminal ---

struct PtyPeer::Impl {
  std::string path;
  Line line;
  // Held so the terminal never reports a hang-up while the driver has it
  // closed between an open and the next.
  int slave = -1;
  Stopper stopper;
  std::thread thread;
  std::vector<std::string> errors;
  std::string result;
  bool finished = false;

  void Body(Script script) {
    if (RunScript(line, script, stopper, errors, "pty")) {
      line.Drain(stopper);
    } else {
      CloseFd(line.fd);
    }
  }
};

PtyPeer::PtyPeer() : impl_(std::make_unique<Impl>()) {
  int master = -1;
  char name[256] = {};
  if (::openpty(&master, &impl_->slave, name, nullptr, nullptr) != 0) Fail("openpty");
  impl_->line.fd = master;
  impl_->path = name;
  SetNonBlocking(master);
  ::fcntl(master, F_SETFD, FD_CLOEXEC);
  ::fcntl(impl_->slave, F_SETFD, FD_CLOEXEC);
  // Raw from the start, so nothing the peer sends is echoed or edited before
  // the driver sets the line up.
  termios tio{};
  ::tcgetattr(impl_->slave, &tio);
  ::cfmakeraw(&tio);
  ::tcsetattr(impl_->slave, TCSANOW, &tio);
}

PtyPeer::~PtyPeer() {
  if (impl_->thread.joinable()) {
    impl_->stopper.Stop();
    impl_->thread.join();
  }
  CloseFd(impl_->line.fd);
  CloseFd(impl_->slave);
}

const std::string& PtyPeer::Path() const {
  return impl_->path;
}
int PtyPeer::MasterFd() const {
  return impl_->line.fd;
}

void PtyPeer::Run(Script script) {
  impl_->thread =
      std::thread([this, s = std::move(script)]() mutable { impl_->Body(std::move(s)); });
}

void PtyPeer::Inject(std::string_view bytes) {
  if (!impl_->line.Send(std::string(bytes))) ADD_FAILURE() << "scripted peer: inject failed";
}

std::string PtyPeer::Finish() {
  if (impl_->finished) return impl_->result;
  impl_->finished = true;
  if (!impl_->thread.joinable()) {
    // No script: collect what the driver sent all the same.
    impl_->stopper.Stop();
    impl_->line.Drain(impl_->stopper);
  } else {
    impl_->stopper.Stop();
    impl_->thread.join();
  }
  ReportErrors(impl_->errors);
  impl_->result = impl_->line.received;
  return impl_->result;
}

// --- loopback TCP ---

struct TcpPeer::Impl {
  int listener = -1;
  uint16_t port = 0;
  Stopper stopper;
  std::thread thread;
  std::vector<std::string> errors;
  std::vector<std::string> received;
  bool finished = false;

  // Waits for the next connection; -1 when none came.
  int Accept(SteadyClock::time_point deadline) {
    for (;;) {
      if (WaitReadable(listener, stopper, deadline) != Wait::Ready) return -1;
      const int fd = ::accept4(listener, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
      if (fd >= 0) {
        const int one = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        return fd;
      }
      if (errno != EAGAIN && errno != EINTR && errno != ECONNABORTED) return -1;
    }
  }

  void Body(std::vector<Script> scripts) {
    for (size_t c = 0; c < scripts.size(); ++c) {
      const std::string where = "connection " + std::to_string(c + 1);
      Line line;
      line.fd = Accept(SteadyClock::now() + kStepTimeout);
      if (line.fd < 0) {
        errors.push_back(where + ": the driver did not connect");
        return;
      }
      if (RunScript(line, scripts[c], stopper, errors, where)) line.Drain(stopper);
      CloseFd(line.fd);
      received.push_back(line.received);
    }
    for (;;) {
      int fd = Accept(SteadyClock::now() + kStepTimeout);
      if (fd < 0) return;
      CloseFd(fd);
      received.emplace_back();
    }
  }
};

TcpPeer::TcpPeer() : impl_(std::make_unique<Impl>()) {
  impl_->listener = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (impl_->listener < 0) Fail("socket");
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (::bind(impl_->listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(impl_->listener, 16) != 0 ||
      ::getsockname(impl_->listener, reinterpret_cast<sockaddr*>(&address), &length) != 0)
    Fail("listen");
  impl_->port = ntohs(address.sin_port);
}

TcpPeer::~TcpPeer() {
  if (impl_->thread.joinable()) {
    impl_->stopper.Stop();
    impl_->thread.join();
  }
  CloseFd(impl_->listener);
}

uint16_t TcpPeer::Port() const {
  return impl_->port;
}

void TcpPeer::Run(std::vector<Script> connections) {
  impl_->thread =
      std::thread([this, s = std::move(connections)]() mutable { impl_->Body(std::move(s)); });
}

std::vector<std::string> TcpPeer::Finish() {
  if (impl_->finished) return impl_->received;
  impl_->finished = true;
  if (!impl_->thread.joinable()) Run({});
  impl_->stopper.Stop();
  impl_->thread.join();
  ReportErrors(impl_->errors);
  return impl_->received;
}

RefusingPort::RefusingPort() {
  fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd_ < 0) Fail("socket");
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
    Fail("bind");
  port_ = ntohs(address.sin_port);
}

RefusingPort::~RefusingPort() {
  CloseFd(fd_);
}

// --- frames and driver state ---

std::string MakeAnswer(char packet_id, uint8_t code, uint8_t status,
                       const std::vector<std::string>& fields) {
  return Frame(packet_id, code, status, fields, 0);
}

std::string MakeBadAnswer(char packet_id, uint8_t code, uint8_t status,
                          const std::vector<std::string>& fields) {
  return Frame(packet_id, code, status, fields, 1);
}

std::string LastRequest(const DriverState& state) {
  return std::string(reinterpret_cast<const char*>(state.FrameBuffer.data()), state.FrameLength());
}

void ResetDriver(DriverState& s) {
  const DriverState fresh;
  if (s.Port.IsOpen()) s.Port.Close();
  s.LastError = fresh.LastError;
  s.LinkOpen = fresh.LinkOpen;
  s.TcpMode = fresh.TcpMode;
  s.ConvertToOem = fresh.ConvertToOem;
  s.BuffersReady = fresh.BuffersReady;
  s.FrameBuffer.assign(1, 0);
  s.PacketId = fresh.PacketId;
  s.LinkPassword = fresh.LinkPassword;
  s.OperatorName = fresh.OperatorName;
  s.AnswerLength = fresh.AnswerLength;
  s.AnswerBuffer = fresh.AnswerBuffer;
  s.ServerHost = fresh.ServerHost;
  s.ServerPort = fresh.ServerPort;
  s.TcpConnectTimeoutMs = fresh.TcpConnectTimeoutMs;
  s.TcpReceiveTimeoutMs = fresh.TcpReceiveTimeoutMs;
  s.Resolver = [](const std::string& name) {
    return name == "localhost" ? htonl(INADDR_LOOPBACK) : kAddressNone;
  };
  s.CommSettings = fresh.CommSettings;
  s.PortControl = fresh.PortControl;
  s.AnsiCopyBuffer.clear();
  s.StatusBytes = fresh.StatusBytes;
  s.FreeDocOpen = fresh.FreeDocOpen;
  s.Slips = SlipStore{};
  s.Clock = fresh.Clock;
  s.Pause = [](int) {};
  s.Trace = nullptr;
}

}  // namespace dax::test
