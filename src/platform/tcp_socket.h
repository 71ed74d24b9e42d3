// An IPv4 stream socket as the TCP link needs it: connect, send and receive,
// each bounded by a deadline. Every call returns 0 or a Windows Sockets
// error number (10060 for a wait that ran out), whatever the system reports.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/deadline.h"

namespace dax::platform {

inline constexpr uint32_t kNoAddress = 0xFFFFFFFF;

// A dotted address (and the shorter forms the system's inet_addr reads) in
// network byte order, or kNoAddress.
uint32_t ParseIPv4(const std::string& text);

// The first IPv4 address the system's resolver finds for a name, or
// kNoAddress.
uint32_t LookUpIPv4(const std::string& name);

struct ReceiveResult {
  uint32_t error = 0;
  size_t received = 0;
  bool closed = false;  // the peer ended the connection; received is 0
};

class TcpSocket {
 public:
  TcpSocket();
  ~TcpSocket();
  TcpSocket(const TcpSocket&) = delete;
  TcpSocket& operator=(const TcpSocket&) = delete;

  // address in network byte order, port in host order.
  uint32_t Connect(uint32_t address, uint16_t port, const Deadline& deadline);
  // Sends every byte or fails; sent, when given, tells how many the system
  // took before the failure.
  uint32_t Send(const uint8_t* data, size_t count, const Deadline& deadline,
                size_t* sent = nullptr);
  // Waits for data and takes at most count bytes of what is there.
  ReceiveResult Receive(uint8_t* data, size_t count, const Deadline& deadline);
  void Close();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace dax::platform
