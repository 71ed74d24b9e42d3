// The scripted peers on POSIX: a pseudo-terminal, loopback sockets, and an
// eventfd that wakes a peer's thread from poll when the test finishes.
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
#include <cstring>
#include <stdexcept>
#include <thread>

#include "support/peer_line.h"
#include "support/tcp_listener.h"
#include "support/test_support.h"

namespace dax::test {
namespace {

using detail::Channel;
using detail::kQuietMs;
using detail::kStepTimeout;
using detail::Line;
using detail::ReportErrors;
using detail::RunScript;
using detail::SteadyClock;

// Back-off while the other end is hung up and poll cannot wait on it.
constexpr int kHangUpRetryMs = 5;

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

// A non-blocking descriptor: a terminal's master side or a socket. The
// owner's variable is read at each call, so a closed line stays closed.
class FdChannel : public Channel {
 public:
  FdChannel(const int& fd, const Stopper& stopper) : fd_(fd), stopper_(stopper) {}

  Read ReadSome(std::string& out, SteadyClock::time_point deadline) override {
    const Wait w = WaitReadable(fd_, stopper_, deadline);
    if (w == Wait::TimedOut) return Read::TimedOut;
    if (w == Wait::Ready) {
      char chunk[4096];
      const ssize_t n = ::read(fd_, chunk, sizeof chunk);
      if (n > 0) {
        out.append(chunk, static_cast<size_t>(n));
        return Read::Data;
      }
      if (n < 0 && (errno == EAGAIN || errno == EINTR)) return Read::Data;
    }
    return Read::Closed;
  }

  bool Send(const std::string& bytes) override {
    size_t sent = 0;
    while (sent < bytes.size()) {
      const ssize_t n = ::write(fd_, bytes.data() + sent, bytes.size() - sent);
      if (n > 0) {
        sent += static_cast<size_t>(n);
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && errno == EAGAIN) {
        pollfd p{fd_, POLLOUT, 0};
        ::poll(&p, 1, 100);
        continue;
      }
      return false;
    }
    return true;
  }

 private:
  const int& fd_;
  const Stopper& stopper_;
};

}  // namespace

// --- pseudo-terminal ---

struct PtyPeer::Impl {
  std::string path;
  int master = -1;
  // Held so the terminal never reports a hang-up while the driver has it
  // closed between an open and the next.
  int slave = -1;
  Stopper stopper;
  FdChannel channel{master, stopper};
  Line line{channel};
  std::thread thread;
  std::vector<std::string> errors;
  std::string result;
  bool finished = false;

  void Body(Script script) {
    if (RunScript(line, script, errors, "pty")) {
      line.Drain();
    } else {
      CloseFd(master);
    }
  }
};

PtyPeer::PtyPeer() : impl_(std::make_unique<Impl>()) {
  char name[256] = {};
  if (::openpty(&impl_->master, &impl_->slave, name, nullptr, nullptr) != 0) Fail("openpty");
  impl_->path = name;
  SetNonBlocking(impl_->master);
  ::fcntl(impl_->master, F_SETFD, FD_CLOEXEC);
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
  CloseFd(impl_->master);
  CloseFd(impl_->slave);
}

const std::string& PtyPeer::Path() const {
  return impl_->path;
}
int PtyPeer::MasterFd() const {
  return impl_->master;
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
    impl_->line.Drain();
  } else {
    impl_->stopper.Stop();
    impl_->thread.join();
  }
  ReportErrors(impl_->errors);
  impl_->result = impl_->line.received;
  return impl_->result;
}

// --- loopback TCP ---

struct detail::TcpListener::Impl {
  int listener = -1;
  uint16_t port = 0;
  Stopper stopper;

  ~Impl() { CloseFd(listener); }
};

namespace {

// An accepted connection, closed with the channel.
class Connection final : public Channel {
 public:
  Connection(int fd, const Stopper& stopper) : fd_(fd), channel_(fd_, stopper) {}
  ~Connection() override { CloseFd(fd_); }
  Read ReadSome(std::string& out, SteadyClock::time_point deadline) override {
    return channel_.ReadSome(out, deadline);
  }
  bool Send(const std::string& bytes) override { return channel_.Send(bytes); }
  // A linger time of zero makes the close a reset.
  void Reset() override {
    const linger now{1, 0};
    ::setsockopt(fd_, SOL_SOCKET, SO_LINGER, &now, sizeof now);
    CloseFd(fd_);
  }

 private:
  int fd_;
  FdChannel channel_;
};

}  // namespace

detail::TcpListener::TcpListener() : impl_(std::make_unique<Impl>()) {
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

detail::TcpListener::~TcpListener() = default;

uint16_t detail::TcpListener::Port() const {
  return impl_->port;
}

void detail::TcpListener::Stop() {
  impl_->stopper.Stop();
}

std::unique_ptr<Channel> detail::TcpListener::Accept(SteadyClock::time_point deadline) {
  for (;;) {
    if (WaitReadable(impl_->listener, impl_->stopper, deadline) != Wait::Ready) return nullptr;
    const int fd = ::accept4(impl_->listener, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd >= 0) {
      const int one = 1;
      ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
      return std::make_unique<Connection>(fd, impl_->stopper);
    }
    if (errno != EAGAIN && errno != EINTR && errno != ECONNABORTED) return nullptr;
  }
}

RefusingPort::RefusingPort() {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) Fail("socket");
  socket_ = fd;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0)
    Fail("bind");
  port_ = ntohs(address.sin_port);
}

RefusingPort::~RefusingPort() {
  if (socket_ >= 0) ::close(static_cast<int>(socket_));
}

}  // namespace dax::test
