// The scripted TCP peer's sockets and the refusing port on Windows Sockets.
// select
// cannot wait on anything but sockets, so a peer's thread waits in short
// slices and looks at its stop flag between them.
#include "support/tcp_listener.h"

#include <winsock2.h>
#include <ws2tcpip.h>

#include <algorithm>
#include <atomic>
#include <stdexcept>

#include "support/peer_line.h"
#include "support/test_support.h"

namespace dax::test {
namespace {

using detail::Channel;
using detail::kQuietMs;
using detail::SteadyClock;

// How long a wait goes without looking at the stop flag.
constexpr int kSliceMs = 10;

[[noreturn]] void Fail(const char* what) {
  throw std::runtime_error(std::string(what) + ": Windows Sockets error " +
                           std::to_string(WSAGetLastError()));
}

// Holds the sockets layer as long as the object lives.
class SocketsLayer {
 public:
  SocketsLayer() {
    WSADATA data{};
    if (WSAStartup(MAKEWORD(2, 2), &data) != 0) throw std::runtime_error("WSAStartup failed");
  }
  ~SocketsLayer() { WSACleanup(); }
  SocketsLayer(const SocketsLayer&) = delete;
  SocketsLayer& operator=(const SocketsLayer&) = delete;
};

void CloseSocket(SOCKET& s) {
  if (s != INVALID_SOCKET) closesocket(s);
  s = INVALID_SOCKET;
}

void SetNonBlocking(SOCKET s) {
  u_long on = 1;
  if (ioctlsocket(s, FIONBIO, &on) != 0) Fail("ioctlsocket");
}

// A listening loopback socket, or with listen false one that refuses.
SOCKET BindLoopback(bool listen, uint16_t& port) {
  SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  if (s == INVALID_SOCKET) Fail("socket");
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  int length = sizeof address;
  if (bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      (listen && ::listen(s, 16) != 0) ||
      getsockname(s, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    const int error = WSAGetLastError();
    closesocket(s);
    WSASetLastError(error);
    Fail("bind");
  }
  port = ntohs(address.sin_port);
  return s;
}

enum class Wait { Ready, TimedOut, Closed };

// Waits until the socket has something to read (or a connection to accept).
// While the test runs the wait ends at the step's deadline; once it is
// finishing, after a quiet spell.
Wait WaitReadable(SOCKET s, const std::atomic<bool>& stopped, SteadyClock::time_point deadline) {
  for (;;) {
    const bool quiet = stopped;
    int ms = kQuietMs;
    if (!quiet) {
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - SteadyClock::now());
      if (left.count() <= 0) return Wait::TimedOut;
      ms = static_cast<int>(std::min<long long>(left.count(), kSliceMs));
    }
    fd_set readable;
    fd_set failed;
    FD_ZERO(&readable);
    FD_ZERO(&failed);
    FD_SET(s, &readable);
    FD_SET(s, &failed);
    timeval wait{ms / 1000, (ms % 1000) * 1000};
    const int ready = select(0, &readable, nullptr, &failed, &wait);
    if (ready == SOCKET_ERROR) return Wait::Closed;
    if (ready > 0) return FD_ISSET(s, &readable) ? Wait::Ready : Wait::Closed;
    if (quiet) return Wait::TimedOut;
  }
}

// An accepted connection, closed with the channel.
class SocketChannel final : public Channel {
 public:
  SocketChannel(SOCKET s, const std::atomic<bool>& stopped) : socket_(s), stopped_(stopped) {}
  ~SocketChannel() override { CloseSocket(socket_); }
  SocketChannel(const SocketChannel&) = delete;
  SocketChannel& operator=(const SocketChannel&) = delete;

  // A linger time of zero makes the close a reset.
  void Reset() override {
    const linger now{1, 0};
    setsockopt(socket_, SOL_SOCKET, SO_LINGER, reinterpret_cast<const char*>(&now), sizeof now);
    CloseSocket(socket_);
  }

  Read ReadSome(std::string& out, SteadyClock::time_point deadline) override {
    const Wait w = WaitReadable(socket_, stopped_, deadline);
    if (w == Wait::TimedOut) return Read::TimedOut;
    if (w == Wait::Ready) {
      char chunk[4096];
      const int n = recv(socket_, chunk, sizeof chunk, 0);
      if (n > 0) {
        out.append(chunk, static_cast<size_t>(n));
        return Read::Data;
      }
      if (n < 0 && WSAGetLastError() == WSAEWOULDBLOCK) return Read::Data;
    }
    return Read::Closed;
  }

  bool Send(const std::string& bytes) override {
    size_t sent = 0;
    while (sent < bytes.size()) {
      const int n = send(socket_, bytes.data() + sent, static_cast<int>(bytes.size() - sent), 0);
      if (n > 0) {
        sent += static_cast<size_t>(n);
        continue;
      }
      if (n < 0 && WSAGetLastError() == WSAEWOULDBLOCK) {
        fd_set writable;
        FD_ZERO(&writable);
        FD_SET(socket_, &writable);
        timeval wait{0, 100 * 1000};
        select(0, nullptr, &writable, nullptr, &wait);
        continue;
      }
      return false;
    }
    return true;
  }

 private:
  SOCKET socket_;
  const std::atomic<bool>& stopped_;
};

}  // namespace

struct detail::TcpListener::Impl {
  SocketsLayer layer;
  SOCKET listener = INVALID_SOCKET;
  uint16_t port = 0;
  std::atomic<bool> stopped{false};

  ~Impl() { CloseSocket(listener); }
};

detail::TcpListener::TcpListener() : impl_(std::make_unique<Impl>()) {
  impl_->listener = BindLoopback(true, impl_->port);
  SetNonBlocking(impl_->listener);
}

detail::TcpListener::~TcpListener() = default;

uint16_t detail::TcpListener::Port() const {
  return impl_->port;
}

void detail::TcpListener::Stop() {
  impl_->stopped = true;
}

std::unique_ptr<Channel> detail::TcpListener::Accept(SteadyClock::time_point deadline) {
  for (;;) {
    if (WaitReadable(impl_->listener, impl_->stopped, deadline) != Wait::Ready) return nullptr;
    SOCKET s = accept(impl_->listener, nullptr, nullptr);
    if (s != INVALID_SOCKET) {
      SetNonBlocking(s);
      const BOOL one = TRUE;
      setsockopt(s, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&one), sizeof one);
      return std::make_unique<SocketChannel>(s, impl_->stopped);
    }
    const int error = WSAGetLastError();
    if (error != WSAEWOULDBLOCK && error != WSAECONNRESET && error != WSAEINTR) return nullptr;
  }
}

// The sockets layer is started for the port's socket and ended with it.
RefusingPort::RefusingPort() {
  WSADATA data{};
  if (WSAStartup(MAKEWORD(2, 2), &data) != 0) throw std::runtime_error("WSAStartup failed");
  try {
    socket_ = static_cast<std::intptr_t>(BindLoopback(false, port_));
  } catch (...) {
    WSACleanup();
    throw;
  }
}

RefusingPort::~RefusingPort() {
  closesocket(static_cast<SOCKET>(socket_));
  WSACleanup();
}

}  // namespace dax::test
