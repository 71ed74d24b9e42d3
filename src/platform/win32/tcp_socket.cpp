// The TCP link's socket over Windows Sockets 1.1. Each socket starts the
// sockets layer for itself and cleans it up when it goes, so one exchange
// holds the layer exactly as long as its connection.
#include "platform/tcp_socket.h"

#include <winsock2.h>

#include "platform/system_error_codes.h"

namespace dax::platform {
namespace {

constexpr WORD kSocketsVersion = MAKEWORD(1, 1);

uint32_t LastSocketError() {
  return static_cast<uint32_t>(WSAGetLastError());
}

// The sockets layer, started for as long as the object lives.
class SocketsLayer {
 public:
  SocketsLayer() {
    WSADATA data{};
    // WSAStartup returns its error directly, because WSAGetLastError cannot be relied on before
    // the layer has started.
    error_ = static_cast<uint32_t>(WSAStartup(kSocketsVersion, &data));
  }
  ~SocketsLayer() {
    // Windows counts starts against cleanups, so a failed start must not be matched by one.
    if (error_ == 0) WSACleanup();
  }
  SocketsLayer(const SocketsLayer&) = delete;
  SocketsLayer& operator=(const SocketsLayer&) = delete;
  uint32_t error() const { return error_; }

 private:
  uint32_t error_ = 0;
};

// Waits until the socket can be read (or written); 0 when it can, 10060
// when the deadline passed. A failed connect shows in the exception set.
uint32_t WaitFor(SOCKET s, bool write, const Deadline& deadline) {
  fd_set ready;
  fd_set failed;
  FD_ZERO(&ready);
  FD_ZERO(&failed);
  FD_SET(s, &ready);
  FD_SET(s, &failed);
  // A negative time-out means no limit and becomes a null pointer for select. Otherwise it is
  // split in two: 1500 ms gives 1 second and 500000 microseconds.
  const int ms = deadline.PollTimeout();
  timeval wait{ms / 1000, (ms % 1000) * 1000};
  // Windows ignores the first argument. A socket found only in the exception set also makes this
  // return 0, and the caller's next call on it brings out the actual error.
  const int n = select(0, write ? nullptr : &ready, write ? &ready : nullptr, &failed,
                       ms < 0 ? nullptr : &wait);
  if (n == SOCKET_ERROR) return LastSocketError();
  if (n == 0) return kWsaTimedOut;
  return 0;
}

}  // namespace

uint32_t ParseIPv4(const std::string& text) {
  // The failure value of inet_addr has the same bits as kNoAddress, so it needs no translation.
  return inet_addr(text.c_str());
}

uint32_t LookUpIPv4(const std::string& name) {
  // The resolver needs a running layer; this one lasts for the call, so no TcpSocket has to exist.
  const SocketsLayer layer;
  if (layer.error() != 0) return kNoAddress;
  const hostent* host = gethostbyname(name.c_str());
  if (host == nullptr || host->h_addrtype != AF_INET || host->h_length != 4 ||
      host->h_addr_list == nullptr || host->h_addr_list[0] == nullptr)
    return kNoAddress;
  in_addr first{};
  // The host entry belongs to the sockets layer and may be overwritten by the thread's next
  // lookup, so the address is copied out.
  memcpy(&first, host->h_addr_list[0], sizeof first);
  return first.s_addr;
}

struct TcpSocket::Impl {
  SocketsLayer layer;
  SOCKET socket = INVALID_SOCKET;
};

TcpSocket::TcpSocket() : impl_(std::make_unique<Impl>()) {}

TcpSocket::~TcpSocket() {
  // Runs before impl_ is destroyed, so the socket is closed while its layer is still up.
  Close();
}

uint32_t TcpSocket::Connect(uint32_t address, uint16_t port, const Deadline& deadline) {
  Close();
  if (impl_->layer.error() != 0) return impl_->layer.error();
  const SOCKET s = socket(AF_INET, SOCK_STREAM, 0);
  if (s == INVALID_SOCKET) return LastSocketError();
  // Stored before the next step that can fail, so that Close can still release the socket after an
  // error.
  impl_->socket = s;
  // Non-blocking underneath, so every wait can end at its deadline.
  u_long on = 1;
  if (ioctlsocket(s, FIONBIO, &on) != 0) return LastSocketError();
  sockaddr_in peer{};
  peer.sin_family = AF_INET;
  peer.sin_port = htons(port);
  peer.sin_addr.s_addr = address;
  if (connect(s, reinterpret_cast<const sockaddr*>(&peer), sizeof peer) == 0) return 0;
  const uint32_t error = LastSocketError();
  if (error != WSAEWOULDBLOCK) return error;
  if (const uint32_t e = WaitFor(s, true, deadline)) return e;
  // The wait ends the same way for a connection made and one that failed. SO_ERROR tells them
  // apart: 0 when connected, otherwise the reason, such as 10061 for a refusal.
  int outcome = 0;
  int length = sizeof outcome;
  if (getsockopt(s, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&outcome), &length) != 0)
    return LastSocketError();
  return static_cast<uint32_t>(outcome);
}

uint32_t TcpSocket::Send(const uint8_t* data, size_t count, const Deadline& deadline,
                         size_t* sent_out) {
  size_t ignored = 0;
  size_t& sent = sent_out != nullptr ? *sent_out : ignored;
  // Cleared before the first check, so the caller reads 0 even when there is no connection.
  sent = 0;
  const SOCKET s = impl_->socket;
  if (s == INVALID_SOCKET) return WSAENOTCONN;
  while (sent < count) {
    // The system may take only part of the data, and the loop goes on from there. The deadline
    // matters only once the system would block.
    const int n =
        send(s, reinterpret_cast<const char*>(data + sent), static_cast<int>(count - sent), 0);
    if (n != SOCKET_ERROR) {
      sent += static_cast<size_t>(n);
      continue;
    }
    const uint32_t error = LastSocketError();
    if (error != WSAEWOULDBLOCK) return error;
    if (const uint32_t e = WaitFor(s, true, deadline)) return e;
  }
  return 0;
}

ReceiveResult TcpSocket::Receive(uint8_t* data, size_t count, const Deadline& deadline) {
  const SOCKET s = impl_->socket;
  if (s == INVALID_SOCKET) return {WSAENOTCONN, 0, false};
  for (;;) {
    const int n = recv(s, reinterpret_cast<char*>(data), static_cast<int>(count), 0);
    if (n > 0) return {0, static_cast<size_t>(n), false};
    // A result of 0 means the peer has closed, unless no bytes were asked for; count decides
    // which.
    if (n == 0) return {0, 0, count > 0};
    const uint32_t error = LastSocketError();
    if (error != WSAEWOULDBLOCK) return {error, 0, false};
    if (const uint32_t e = WaitFor(s, false, deadline)) return {e, 0, false};
  }
}

void TcpSocket::Close() {
  // Repeated calls do nothing, which Connect and the destructor rely on.
  if (impl_->socket == INVALID_SOCKET) return;
  closesocket(impl_->socket);
  impl_->socket = INVALID_SOCKET;
}

}  // namespace dax::platform
