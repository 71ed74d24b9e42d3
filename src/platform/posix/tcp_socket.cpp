/*
 * Runs a TCP client connection over IPv4 on a non-blocking descriptor, so that poll does the
 * waiting and a deadline can bound it. Connect must succeed before Send or Receive, which
 * otherwise return the ENOTCONN number. Both try the system call first and turn to WaitFor when it
 * cannot proceed, so data that is ready still moves after the deadline.
 */
#include "platform/tcp_socket.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstring>

#include "platform/posix/system_calls.h"
#include "platform/posix/system_error.h"
#include "platform/posix/unique_fd.h"

namespace dax::platform {
namespace {

uint32_t LastSocketError() {
  return WindowsError(errno, ErrorSource::Socket);
}

// Waits for the socket to become ready for events; 0 when it is.
uint32_t WaitFor(int fd, short events, const Deadline& deadline) {
  for (;;) {
    pollfd p{fd, events, 0};
    const int ready = Sys().poll(&p, 1, deadline.PollTimeout());
    // An error or hang-up counts as ready too; the caller's next system call finds out which.
    if (ready > 0) return 0;
    if (ready == 0) return kWsaTimedOut;
    const int error = errno;
    if (error != EINTR) return WindowsError(error, ErrorSource::Socket);
    // A stream of signals must not hold the wait past its deadline.
    if (deadline.Expired()) return kWsaTimedOut;
  }
}

}  // namespace

// The address is in network byte order, as Connect takes it; text that does not parse gives
// INADDR_NONE.
uint32_t ParseIPv4(const std::string& text) {
  return ::inet_addr(text.c_str());
}

uint32_t LookUpIPv4(const std::string& name) {
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (::getaddrinfo(name.c_str(), nullptr, &hints, &found) != 0 || found == nullptr)
    return kNoAddress;
  uint32_t address = kNoAddress;
  for (const addrinfo* a = found; a != nullptr; a = a->ai_next) {
    if (a->ai_family == AF_INET && a->ai_addrlen >= sizeof(sockaddr_in)) {
      address = reinterpret_cast<const sockaddr_in*>(a->ai_addr)->sin_addr.s_addr;
      break;
    }
  }
  ::freeaddrinfo(found);
  return address;
}

struct TcpSocket::Impl {
  UniqueFd fd;
};

TcpSocket::TcpSocket() : impl_(std::make_unique<Impl>()) {}
TcpSocket::~TcpSocket() = default;

uint32_t TcpSocket::Connect(uint32_t address, uint16_t port, const Deadline& deadline) {
  Close();
  UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
  if (!fd.valid()) return LastSocketError();
  sockaddr_in peer{};
  peer.sin_family = AF_INET;
  peer.sin_port = htons(port);
  peer.sin_addr.s_addr = address;
  if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&peer), sizeof peer) != 0) {
    const int error = errno;
    // After EINTR the attempt goes on in the background, as with EINPROGRESS, so both wait for it
    // instead of calling connect again.
    if (error != EINPROGRESS && error != EINTR) return WindowsError(error, ErrorSource::Socket);
    if (const uint32_t e = WaitFor(fd.get(), POLLOUT, deadline)) return e;
    int outcome = 0;
    socklen_t length = sizeof outcome;
    // Writable only means the attempt has ended; SO_ERROR tells how: ECONNREFUSED, for example,
    // comes back as 10061.
    if (::getsockopt(fd.get(), SOL_SOCKET, SO_ERROR, &outcome, &length) != 0)
      return LastSocketError();
    if (outcome != 0) return WindowsError(outcome, ErrorSource::Socket);
  }
  // Only a connected descriptor is stored; on an earlier return the local one closes itself.
  impl_->fd = std::move(fd);
  return 0;
}

uint32_t TcpSocket::Send(const uint8_t* data, size_t count, const Deadline& deadline,
                         size_t* sent_out) {
  size_t ignored = 0;
  size_t& sent = sent_out != nullptr ? *sent_out : ignored;
  sent = 0;
  if (!impl_->fd.valid()) return WindowsError(ENOTCONN, ErrorSource::Socket);
  const int fd = impl_->fd.get();
  while (sent < count) {
    // With MSG_NOSIGNAL a peer that is gone gives EPIPE, reported as 10054, not a SIGPIPE that by
    // default ends the process.
    const ssize_t n = Sys().send(fd, data + sent, count - sent, MSG_NOSIGNAL);
    if (n > 0) {
      sent += static_cast<size_t>(n);
      continue;
    }
    const int error = n < 0 ? errno : EAGAIN;
    // Once the deadline has passed, an interrupted call goes to WaitFor instead of straight round
    // again.
    if (error == EINTR && !deadline.Expired()) continue;
    if (error != EINTR && error != EAGAIN) return WindowsError(error, ErrorSource::Socket);
    if (const uint32_t e = WaitFor(fd, POLLOUT, deadline)) return e;
  }
  return 0;
}

ReceiveResult TcpSocket::Receive(uint8_t* data, size_t count, const Deadline& deadline) {
  if (!impl_->fd.valid()) return {WindowsError(ENOTCONN, ErrorSource::Socket), 0, false};
  const int fd = impl_->fd.get();
  for (;;) {
    const ssize_t n = Sys().recv(fd, data, count, 0);
    if (n > 0) return {0, static_cast<size_t>(n), false};
    // Zero bytes mean the peer has ended its stream, unless the caller asked for none.
    if (n == 0) return {0, 0, count > 0};
    const int error = errno;
    if (error == EINTR && !deadline.Expired()) continue;
    if (error != EINTR && error != EAGAIN)
      return {WindowsError(error, ErrorSource::Socket), 0, false};
    if (const uint32_t e = WaitFor(fd, POLLIN, deadline)) return {e, 0, false};
  }
}

void TcpSocket::Close() {
  impl_->fd.Reset();
}

}  // namespace dax::platform
