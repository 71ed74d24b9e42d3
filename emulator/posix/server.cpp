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

#include "emulator/posix/owned_fd.h"

namespace dax::emu {
namespace {

using Clock = std::chrono::steady_clock;

constexpr size_t kReadChunk = 4096;
constexpr size_t kMaxPendingBytes = 1u << 20;  // answers nobody reads are dropped beyond this

[[noreturn]] void Fail(const char* what) {
  throw std::system_error(errno, std::generic_category(), what);
}

using Fd = OwnedFd;

void SetNonBlocking(int fd) {
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0 || ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) < 0) Fail("fcntl");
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
  Fd pty_slave;  // held open so the master never sees a hang-up between driver opens
  Channel channel;
  std::deque<Pending> out;
  size_t out_bytes = 0;
  Clock::time_point last = Clock::now();
  bool dead = false;
  bool pty() const { return channel.link == Link::Serial; }
};

}  // namespace

struct Server::Loop {
  std::vector<Fd> listeners;
  std::list<Endpoint> endpoints;
  bool stop = false;
  // Handed over by other threads under Server::mu_.
  std::vector<Fd> new_listeners;
  std::vector<std::pair<Fd, Fd>> new_ptys;
};

Server::Server(Responder& reg, std::mutex& reg_mu)
    : reg_(reg), reg_mu_(reg_mu), loop_(std::make_unique<Loop>()) {
  if (::pipe2(wake_, O_NONBLOCK | O_CLOEXEC) != 0) Fail("pipe2");
  thread_ = std::thread([this] {
    Loop& loop = *loop_;
    std::vector<pollfd> fds;
    std::vector<Endpoint*> polled;
    while (true) {
      {
        std::lock_guard<std::mutex> lock(mu_);
        if (loop.stop) break;
        for (Fd& l : loop.new_listeners) loop.listeners.push_back(std::move(l));
        loop.new_listeners.clear();
        for (auto& [master, slave] : loop.new_ptys)
          loop.endpoints.emplace_back(std::move(master), Link::Serial, std::move(slave));
        loop.new_ptys.clear();
      }
      const Clock::time_point now = Clock::now();
      int timeout = 1000;
      fds.clear();
      polled.clear();
      fds.push_back({wake_[0], POLLIN, 0});
      for (const Fd& l : loop.listeners) fds.push_back({l.get(), POLLIN, 0});
      for (Endpoint& e : loop.endpoints) {
        short events = POLLIN;
        if (!e.out.empty()) {
          const auto wait =
              std::chrono::duration_cast<std::chrono::milliseconds>(e.out.front().due - now)
                  .count();
          if (wait <= 0)
            events |= POLLOUT;
          else
            timeout = std::min<int>(timeout, static_cast<int>(wait) + 1);
        }
        fds.push_back({e.fd.get(), events, 0});
        polled.push_back(&e);
      }
      if (::poll(fds.data(), fds.size(), timeout) < 0 && errno != EINTR) break;
      if (fds[0].revents != 0) {
        char drain[64];
        while (::read(wake_[0], drain, sizeof drain) > 0) {
        }
      }
      for (size_t i = 0; i < loop.listeners.size(); ++i) {
        if ((fds[1 + i].revents & POLLIN) == 0) continue;
        while (true) {
          const int c =
              ::accept4(loop.listeners[i].get(), nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
          if (c < 0) break;
          const int one = 1;
          ::setsockopt(c, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
          // The longest idle live one makes room, closed now: a burst is
          // accepted in one pass, before the dead are swept.
          size_t tcp = 0;
          Endpoint* oldest = nullptr;
          for (Endpoint& e : loop.endpoints) {
            if (e.pty() || e.dead) continue;
            ++tcp;
            if (oldest == nullptr || e.last < oldest->last) oldest = &e;
          }
          if (tcp >= kMaxConnections) {
            oldest->dead = true;
            oldest->fd.Reset();
          }
          loop.endpoints.emplace_back(Fd(c), Link::Tcp);
        }
      }
      const size_t first = 1 + loop.listeners.size();
      for (size_t i = 0; i < polled.size(); ++i) {
        Endpoint& e = *polled[i];
        const short rev = fds[first + i].revents;
        if (e.dead) continue;
        if (rev & (POLLIN | POLLHUP | POLLERR)) {
          char buffer[kReadChunk];
          const ssize_t n = ::read(e.fd.get(), buffer, sizeof buffer);
          if (n > 0) {
            e.last = Clock::now();
            std::vector<Reply> replies;
            {
              std::lock_guard<std::mutex> lock(reg_mu_);
              reg_.Input(e.channel, std::string_view(buffer, static_cast<size_t>(n)), replies);
            }
            for (Reply& r : replies) {
              Clock::time_point due = Clock::now() + std::chrono::milliseconds(r.delay_ms);
              if (!e.out.empty() && e.out.back().due > due) due = e.out.back().due;
              e.out_bytes += r.bytes.size();
              e.out.push_back(Pending{std::move(r.bytes), 0, due, r.close_after});
            }
            while (e.out_bytes > kMaxPendingBytes && e.out.size() > 1) {
              e.out_bytes -= e.out.front().bytes.size();
              e.out.pop_front();
            }
          } else if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
            e.dead = true;  // the peer is gone
          }
        }
        const Clock::time_point t = Clock::now();
        while (!e.dead && !e.out.empty() && e.out.front().due <= t) {
          Pending& p = e.out.front();
          const char* data = p.bytes.data() + p.written;
          const size_t left = p.bytes.size() - p.written;
          const ssize_t w = left == 0 ? 0
                            : e.pty() ? ::write(e.fd.get(), data, left)
                                      : ::send(e.fd.get(), data, left, MSG_NOSIGNAL);
          if (w < 0) {
            if (errno == EAGAIN || errno == EINTR) break;
            if (!e.pty()) e.dead = true;
            e.out.clear();
            e.out_bytes = 0;
            break;
          }
          p.written += static_cast<size_t>(w);
          if (p.written < p.bytes.size()) break;
          const bool close = p.close_after && !e.pty();
          e.out_bytes -= p.bytes.size();
          e.out.pop_front();
          if (close) e.dead = true;
        }
        if (!e.pty() && Clock::now() - e.last > std::chrono::milliseconds(kIdleMs)) e.dead = true;
      }
      loop.endpoints.remove_if([](const Endpoint& e) { return e.dead; });
    }
    loop.endpoints.clear();
    loop.listeners.clear();
  });
}

Server::~Server() {
  Stop();
  for (int& fd : wake_)
    if (fd >= 0) {
      ::close(fd);
      fd = -1;
    }
}

void Server::Stop() {
  {
    std::lock_guard<std::mutex> lock(mu_);
    loop_->stop = true;
  }
  const char b = 1;
  [[maybe_unused]] const ssize_t n = ::write(wake_[1], &b, 1);
  if (thread_.joinable()) thread_.join();
  std::lock_guard<std::mutex> lock(mu_);
  loop_->new_listeners.clear();
  loop_->new_ptys.clear();
}

void Server::Hand(int fd, bool listener, int pty_slave) {
  {
    std::lock_guard<std::mutex> lock(mu_);
    if (listener)
      loop_->new_listeners.emplace_back(fd);
    else
      loop_->new_ptys.emplace_back(Fd(fd), Fd(pty_slave));
  }
  const char b = 1;
  [[maybe_unused]] const ssize_t n = ::write(wake_[1], &b, 1);
}

uint16_t Server::ListenTcp(const std::string& host, uint16_t port) {
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  const std::string dotted = host == "localhost" ? "127.0.0.1" : host;
  if (::inet_pton(AF_INET, dotted.c_str(), &addr.sin_addr) != 1)
    throw std::system_error(EINVAL, std::generic_category(), "not a dotted IPv4 address");
  Fd s(::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
  if (s.get() < 0) Fail("socket");
  const int one = 1;
  ::setsockopt(s.get(), SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  if (::bind(s.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) Fail("bind");
  if (::listen(s.get(), SOMAXCONN) != 0) Fail("listen");  // a burst waits, not retries
  socklen_t len = sizeof addr;
  if (::getsockname(s.get(), reinterpret_cast<sockaddr*>(&addr), &len) != 0) Fail("getsockname");
  Hand(s.release(), true, -1);
  return ntohs(addr.sin_port);
}

std::string Server::OpenPty() {
  Fd master(::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC));
  if (master.get() < 0) Fail("posix_openpt");
  if (::grantpt(master.get()) != 0 || ::unlockpt(master.get()) != 0) Fail("unlockpt");
  char name[128];
  if (::ptsname_r(master.get(), name, sizeof name) != 0) Fail("ptsname_r");
  Fd slave(::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC));
  if (slave.get() < 0) Fail("open pty slave");
  // Raw both ways: no echo of the answers back to us, no line editing.
  termios tio{};
  if (::tcgetattr(slave.get(), &tio) != 0) Fail("tcgetattr");
  ::cfmakeraw(&tio);
  if (::tcsetattr(slave.get(), TCSANOW, &tio) != 0) Fail("tcsetattr");
  SetNonBlocking(master.get());
  const int m = master.release();
  Hand(m, false, slave.release());
  return name;
}

}  // namespace dax::emu
