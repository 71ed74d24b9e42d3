// The one process-wide record of the driver: link, buffers, password,
// operator, packet identifier, last answer and result.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "core/answer_index.h"
#include "core/slip_store.h"
#include "core/tcp_wait_defaults.h"
#include "platform/local_clock.h"
#include "platform/serial_port.h"

namespace dax {

inline constexpr size_t kFrameBufferSize = 65000;
inline constexpr char kDefaultCommSettings[] = "baud=9600 parity=n data=8 stop=1";

enum class TraceDirection { Out, In };
using TraceSink = std::function<void(TraceDirection, std::span<const uint8_t>)>;

// Resolves a host name to an IPv4 address in network byte order, or returns
// 0xFFFFFFFF. Replaceable so tests never look a name up on the network.
using HostResolver = std::function<uint32_t(const std::string&)>;

struct DriverState {
  DriverState();
  ~DriverState();
  DriverState(const DriverState&) = delete;
  DriverState& operator=(const DriverState&) = delete;

  int32_t LastError = 0;
  bool LinkOpen = false;
  bool TcpMode = false;
  bool ConvertToOem = true;
  bool BuffersReady = true;

  // The last request as it went out, zero-terminated; empty after a refusal.
  std::vector<uint8_t> FrameBuffer;
  // Where a request is laid out before it replaces FrameBuffer; kept so that
  // building one allocates nothing once the driver has warmed up.
  std::string FrameScratch;
  char PacketId = '1';
  std::string LinkPassword;  // at most 4 characters, ANSI
  std::string OperatorName;  // at most 15 characters, ANSI

  uint16_t AnswerLength = 0;
  std::array<uint8_t, kAnswerCapacity + 1> AnswerBuffer{};  // last byte always zero
  // Built on the first field read; whatever changes the answer calls
  // AnswerReplaced (core/answer.h).
  mutable AnswerIndex FieldIndex;

  std::string ServerHost;
  uint16_t ServerPort = 0;
  int TcpConnectTimeoutMs = DAX_TCP_CONNECT_TIMEOUT_DEFAULT_MS;
  int TcpReceiveTimeoutMs = DAX_TCP_ANSWER_TIMEOUT_DEFAULT_MS;
  HostResolver Resolver;

  platform::SerialPort Port;  // PortHandle
  std::string CommSettings = kDefaultCommSettings;
  platform::PortControl PortControl;

  std::vector<uint8_t> AnsiCopyBuffer;
  std::array<uint8_t, 7> StatusBytes{};
  bool FreeDocOpen = false;
  SlipStore Slips;

  std::function<platform::LocalTime()> Clock = platform::SystemLocalTime;
  std::function<void(int)> Pause = platform::SystemPause;
  TraceSink Trace;  // off when empty

  size_t FrameLength() const;  // bytes of FrameBuffer before its terminating zero
};

// The process-wide state every Func object shares, built at library load.
DriverState& Driver();

}  // namespace dax
