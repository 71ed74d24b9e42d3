#include "emulator/posix/server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <deque>
#include <list>
#include <system_error>
#include <vector>

namespace dax::emu {
namespace {

using Clock = std::chrono::steady_clock;
using Fd = OwnedFd;

constexpr size_t kReadChunk = 4096;
constexpr size_t kMaxPendingBytes =
    1u << 20; // answers nobody reads are dropped beyond this
constexpr int kPollMs = 1000;

[[noreturn]] void Fail(const char *what) {
  throw std::system_error(errno, std::generic_category(), what);
}

void SetNonBlocking(int fd) {
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0 || ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) < 0)
    Fail("fcntl");
}

struct Pending {
  std::string bytes;
  size_t written = 0;
  Clock::time_point due;
  bool close_after = false;
};

struct Endpoint {
  Endpoint(Fd f, Link link, Fd slave = Fd())
      : fd(std::move(f)), pty_slave(std::move(slave)), channel(link) {}
  Fd fd;
  Fd pty_slave; // held open so the master never sees a hang-up between driver
                // opens
  Channel channel;
  std::deque<Pending> out;
  size_t out_bytes = 0;
  Clock::time_point last = Clock::now();
  Clock::time_point line_in_free{}; // when the last byte taken has fully arrived
  bool dead = false;
  bool pty() const { return channel.link == Link::Serial; }
};

} // namespace

// The serving thread's side: the listeners and endpoints it polls. Other
// threads only hand descriptors over (and ask it to stop), under its lock,
// and wake it through the pipe.
class Server::Loop {
public:
  Loop(Responder &reg, std::mutex &reg_mu, int baud)
      : reg_(reg), reg_mu_(reg_mu),
        // A UART sends ten bits a byte: start, eight data bits, stop.
        byte_time_(baud > 0 ? std::chrono::nanoseconds(10'000'000'000LL / baud)
                            : std::chrono::nanoseconds(0)) {
    int ends[2];
    if (::pipe2(ends, O_NONBLOCK | O_CLOEXEC) != 0)
      Fail("pipe2");
    wake_read_ = Fd(ends[0]);
    wake_write_ = Fd(ends[1]);
  }

  void Run() {
    while (TakeHandedOver() && Poll()) {
      for (size_t i = 0; i < listeners_.size(); ++i)
        if ((fds_[1 + i].revents & POLLIN) != 0)
          Accept(listeners_[i]);
      const size_t first = 1 + listeners_.size();
      for (size_t i = 0; i < polled_.size(); ++i)
        Serve(*polled_[i], fds_[first + i].revents);
      endpoints_.remove_if([](const Endpoint &e) { return e.dead; });
    }
    // No one may connect once a client has seen its connection end: a
    // driver that reconnects at once must be refused, not accepted and
    // dropped.
    listeners_.clear();
    endpoints_.clear();
  }

  void HandListener(Fd listener) {
    std::lock_guard<std::mutex> lock(mu_);
    new_listeners_.push_back(std::move(listener));
    Wake();
  }
  void HandPty(Fd master, Fd slave) {
    std::lock_guard<std::mutex> lock(mu_);
    new_ptys_.emplace_back(std::move(master), std::move(slave));
    Wake();
  }
  void RequestStop() {
    std::lock_guard<std::mutex> lock(mu_);
    stop_ = true;
    Wake();
  }
  // After the thread has ended: what it never took is closed.
  void DropHandedOver() {
    std::lock_guard<std::mutex> lock(mu_);
    new_listeners_.clear();
    new_ptys_.clear();
  }

private:
  void Wake() {
    const char b = 1;
    [[maybe_unused]] const ssize_t n = ::write(wake_write_.get(), &b, 1);
  }

  // False once asked to stop.
  bool TakeHandedOver() {
    std::lock_guard<std::mutex> lock(mu_);
    if (stop_)
      return false;
    for (Fd &l : new_listeners_)
      listeners_.push_back(std::move(l));
    new_listeners_.clear();
    for (auto &[master, slave] : new_ptys_)
      endpoints_.emplace_back(std::move(master), Link::Serial,
                              std::move(slave));
    new_ptys_.clear();
    return true;
  }

  // Waits for input, for room to write an answer that is due, or for the
  // first answer that falls due; then empties the wake pipe. False when
  // poll itself fails.
  bool Poll() {
    const Clock::time_point now = Clock::now();
    int timeout = kPollMs;
    fds_.clear();
    polled_.clear();
    fds_.push_back({wake_read_.get(), POLLIN, 0});
    for (const Fd &l : listeners_)
      fds_.push_back({l.get(), POLLIN, 0});
    for (Endpoint &e : endpoints_) {
      short events = POLLIN;
      if (!e.out.empty()) {
        const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(
                              NextByteDue(e.out.front()) - now)
                              .count();
        if (wait <= 0)
          events |= POLLOUT;
        else
          timeout = std::min<int>(timeout, static_cast<int>(wait) + 1);
      }
      fds_.push_back({e.fd.get(), events, 0});
      polled_.push_back(&e);
    }
    if (::poll(fds_.data(), fds_.size(), timeout) < 0)
      return errno == EINTR;
    if (fds_[0].revents != 0) {
      char drain[64];
      while (::read(wake_read_.get(), drain, sizeof drain) > 0) {
      }
    }
    return true;
  }

  void Accept(const Fd &listener) {
    while (true) {
      const int c = ::accept4(listener.get(), nullptr, nullptr,
                              SOCK_NONBLOCK | SOCK_CLOEXEC);
      if (c < 0)
        return;
      const int one = 1;
      ::setsockopt(c, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
      // The longest idle live one makes room, closed now: a burst is
      // accepted in one pass, before the dead are swept.
      size_t tcp = 0;
      Endpoint *oldest = nullptr;
      for (Endpoint &e : endpoints_) {
        if (e.pty() || e.dead)
          continue;
        ++tcp;
        if (oldest == nullptr || e.last < oldest->last)
          oldest = &e;
      }
      if (tcp >= kMaxConnections) {
        oldest->dead = true;
        oldest->fd.Reset();
      }
      endpoints_.emplace_back(Fd(c), Link::Tcp);
    }
  }

  void Serve(Endpoint &e, short revents) {
    if (e.dead)
      return;
    if (revents & (POLLIN | POLLHUP | POLLERR))
      Read(e);
    Write(e);
    if (!e.pty() && Clock::now() - e.last > std::chrono::milliseconds(kIdleMs))
      e.dead = true;
  }

  void Read(Endpoint &e) {
    char buffer[kReadChunk];
    const ssize_t n = ::read(e.fd.get(), buffer, sizeof buffer);
    if (n <= 0) {
      if (n == 0 || (errno != EAGAIN && errno != EINTR))
        e.dead = true; // the peer is gone
      return;
    }
    e.last = Clock::now();
    // At the line's pace the request has not all arrived until its bytes
    // have crossed one after the other, so no answer leaves before that.
    Clock::time_point arrived = e.last;
    if (byte_time_.count() > 0) {
      e.line_in_free = std::max(e.last, e.line_in_free) + n * byte_time_;
      arrived = e.line_in_free;
    }
    std::vector<Reply> replies;
    {
      std::lock_guard<std::mutex> lock(reg_mu_);
      reg_.Input(e.channel, std::string_view(buffer, static_cast<size_t>(n)),
                 replies);
    }
    for (Reply &r : replies) {
      Clock::time_point due = arrived + std::chrono::milliseconds(r.delay_ms);
      if (!e.out.empty()) {
        const Pending &last = e.out.back();
        due = std::max(due, last.due + static_cast<int64_t>(last.bytes.size()) * byte_time_);
      }
      e.out_bytes += r.bytes.size();
      e.out.push_back(Pending{std::move(r.bytes), 0, due, r.close_after});
    }
    while (e.out_bytes > kMaxPendingBytes && e.out.size() > 1) {
      e.out_bytes -= e.out.front().bytes.size();
      e.out.pop_front();
    }
  }

  // Writes what is due, in order, until the descriptor takes no more.
  void Write(Endpoint &e) {
    const Clock::time_point t = Clock::now();
    while (!e.dead && !e.out.empty() && e.out.front().due <= t) {
      Pending &p = e.out.front();
      if (NextByteDue(p) > t)
        return;
      const char *data = p.bytes.data() + p.written;
      size_t left = p.bytes.size() - p.written;
      if (byte_time_.count() > 0)
        left = std::min<size_t>(
            left, static_cast<size_t>((t - NextByteDue(p)) / byte_time_) + 1);
      const ssize_t w = left == 0 ? 0
                        : e.pty()
                            ? ::write(e.fd.get(), data, left)
                            : ::send(e.fd.get(), data, left, MSG_NOSIGNAL);
      if (w < 0) {
        if (errno == EAGAIN || errno == EINTR)
          return;
        if (!e.pty())
          e.dead = true;
        e.out.clear();
        e.out_bytes = 0;
        return;
      }
      p.written += static_cast<size_t>(w);
      if (p.written < p.bytes.size()) {
        if (byte_time_.count() > 0)
          continue; // the next byte's time may have come meanwhile
        return;
      }
      const bool close = p.close_after && !e.pty();
      e.out_bytes -= p.bytes.size();
      e.out.pop_front();
      if (close)
        e.dead = true;
    }
  }

  // A byte is in at the far end once its stop bit has crossed.
  Clock::time_point NextByteDue(const Pending &p) const {
    return p.due + static_cast<int64_t>(p.written + (byte_time_.count() > 0 ? 1 : 0)) *
                       byte_time_;
  }

  Responder &reg_;
  std::mutex &reg_mu_;
  const std::chrono::nanoseconds byte_time_; // zero: as fast as the kernel takes
  Fd wake_read_, wake_write_;

  // The thread's own.
  std::vector<Fd> listeners_;
  std::list<Endpoint> endpoints_;
  std::vector<pollfd> fds_;
  std::vector<Endpoint *> polled_;

  // Handed over under mu_.
  std::mutex mu_;
  bool stop_ = false;
  std::vector<Fd> new_listeners_;
  std::vector<std::pair<Fd, Fd>> new_ptys_;
};

Server::Server(Responder &reg, std::mutex &reg_mu, int baud)
    : loop_(std::make_unique<Loop>(reg, reg_mu, baud)) {
  thread_ = std::thread([this] { loop_->Run(); });
}

Server::~Server() { Stop(); }

void Server::Stop() {
  loop_->RequestStop();
  if (thread_.joinable())
    thread_.join();
  loop_->DropHandedOver();
}

uint16_t Server::ListenTcp(const std::string &host, uint16_t port) {
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  const std::string dotted = host == "localhost" ? "127.0.0.1" : host;
  if (::inet_pton(AF_INET, dotted.c_str(), &addr.sin_addr) != 1)
    throw std::system_error(EINVAL, std::generic_category(),
                            "not a dotted IPv4 address");
  Fd s(::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
  if (s.get() < 0)
    Fail("socket");
  const int one = 1;
  ::setsockopt(s.get(), SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  if (::bind(s.get(), reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0)
    Fail("bind");
  if (::listen(s.get(), SOMAXCONN) != 0)
    Fail("listen"); // a burst waits, not retries
  socklen_t len = sizeof addr;
  if (::getsockname(s.get(), reinterpret_cast<sockaddr *>(&addr), &len) != 0)
    Fail("getsockname");
  loop_->HandListener(std::move(s));
  return ntohs(addr.sin_port);
}

std::string Server::OpenPty() {
  Fd master(::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC));
  if (master.get() < 0)
    Fail("posix_openpt");
  if (::grantpt(master.get()) != 0 || ::unlockpt(master.get()) != 0)
    Fail("unlockpt");
  char name[128];
  if (::ptsname_r(master.get(), name, sizeof name) != 0)
    Fail("ptsname_r");
  Fd slave(::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC));
  if (slave.get() < 0)
    Fail("open pty slave");
  // Raw both ways: no echo of the answers back to us, no line editing.
  termios tio{};
  if (::tcgetattr(slave.get(), &tio) != 0)
    Fail("tcgetattr");
  ::cfmakeraw(&tio);
  if (::tcsetattr(slave.get(), TCSANOW, &tio) != 0)
    Fail("tcsetattr");
  SetNonBlocking(master.get());
  loop_->HandPty(std::move(master), std::move(slave));
  return name;
}

} // namespace dax::emu
