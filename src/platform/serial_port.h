// The serial port as the driver needs it of the system: exclusive open by
// name, queue sizes, line settings, per-call time-outs, purge, error reset and
// byte reads and writes. Every call returns 0 or a Windows system error code
// (2, 5, 6, 87, 1121, ...), whatever the system underneath reports.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/system_error_codes.h"

namespace dax::platform {

// Bits of the device-control flag word, as in the Win32 DCB bit fields.
inline constexpr uint32_t kFlagBinary = 0x0001;
inline constexpr uint32_t kFlagParity = 0x0002;
inline constexpr uint32_t kFlagOutxCtsFlow = 0x0004;
inline constexpr uint32_t kFlagOutxDsrFlow = 0x0008;
inline constexpr uint32_t kFlagDtrMask = 0x0030;       // fDtrControl
inline constexpr uint32_t kFlagDtrEnable = 0x0010;     // fDtrControl = 1
inline constexpr uint32_t kFlagDtrHandshake = 0x0020;  // fDtrControl = 2
inline constexpr uint32_t kFlagDsrSensitivity = 0x0040;
inline constexpr uint32_t kFlagOutX = 0x0100;
inline constexpr uint32_t kFlagInX = 0x0200;
inline constexpr uint32_t kFlagRtsMask = 0x3000;       // fRtsControl
inline constexpr uint32_t kFlagRtsEnable = 0x1000;     // fRtsControl = 1
inline constexpr uint32_t kFlagRtsHandshake = 0x2000;  // fRtsControl = 2
inline constexpr uint32_t kFlagRtsToggle = 0x3000;     // fRtsControl = 3
inline constexpr uint32_t kFlagAbortOnError = 0x4000;
inline constexpr uint32_t kRegisterLineFlags = 0x4029;

// A time-out value meaning "no limit" or, in the special read combinations,
// "return at once".
inline constexpr uint32_t kMaxTimeout = 0xFFFFFFFF;

// Purge flags.
inline constexpr uint32_t kPurgeTxAbort = 0x1;
inline constexpr uint32_t kPurgeRxAbort = 0x2;
inline constexpr uint32_t kPurgeTxClear = 0x4;
inline constexpr uint32_t kPurgeRxClear = 0x8;

// The device-control block: line settings and the flag word.
struct PortControl {
  uint32_t BaudRate = 9600;
  uint8_t ByteSize = 8;
  uint8_t Parity = 0;    // 0 none, 1 odd, 2 even, 3 mark, 4 space
  uint8_t StopBits = 0;  // 0 one, 1 one and a half, 2 two
  uint32_t Flags = 0;
};

// The five values keep the system's meaning. A write of n bytes may take
// WriteTotalTimeoutMultiplier x n + WriteTotalTimeoutConstant ms (both 0: no
// limit). A read of n bytes may take ReadTotalTimeoutMultiplier x n +
// ReadTotalTimeoutConstant ms (both 0: no limit) and also ends, with what it
// has, once ReadIntervalTimeout ms (0: not used) pass after a byte without
// another. Interval kMaxTimeout with both totals 0 returns at once with what
// is waiting; interval and multiplier kMaxTimeout with a constant between
// returns as soon as one byte is there, waiting at most the constant.
struct CommTimeouts {
  uint32_t ReadIntervalTimeout = 0;
  uint32_t ReadTotalTimeoutMultiplier = 0;
  uint32_t ReadTotalTimeoutConstant = 0;
  uint32_t WriteTotalTimeoutMultiplier = 0;
  uint32_t WriteTotalTimeoutConstant = 0;
};

struct IoResult {
  uint32_t error = 0;      // 0, or the system error of a failed call
  size_t transferred = 0;  // bytes moved; 0 with error 0 means the time-out ran out
};

// Parses a settings text ("baud=9600 parity=n data=8 stop=1", optionally
// after "COMn:", or "9600,n,8,1") into dcb, changing only what it names.
// Returns 0, or 87 for a text it rejects, leaving dcb as it was.
uint32_t BuildCommDCB(std::string_view text, PortControl& dcb);

// The device path a port name opens: COMn and \\.\COMn name /dev/ttyS(n-1);
// any other name is a path as it stands.
std::string DevicePath(std::string_view name);

class SerialPort {
 public:
  SerialPort();
  ~SerialPort();
  SerialPort(const SerialPort&) = delete;
  SerialPort& operator=(const SerialPort&) = delete;

  // Exclusive open by name (see DevicePath): a port held by any other open,
  // in this process or another, gives 5.
  uint32_t Open(const std::string& name);
  bool IsOpen() const;
  uint32_t Close();

  uint32_t Setup(uint32_t input_queue, uint32_t output_queue);
  uint32_t SetState(const PortControl& dcb);
  uint32_t GetTimeouts(CommTimeouts& timeouts) const;
  uint32_t SetTimeouts(const CommTimeouts& timeouts);
  // The output side lets bytes already handed to the port drain, within the
  // write time-outs, and drops only what is still queued after that.
  uint32_t Purge(uint32_t flags);
  void ClearError();

  // Write obeys the write time-outs and waits while DSR is off when the
  // flag word asks for it (a device without modem lines counts as DSR on);
  // Read obeys the read time-outs.
  IoResult Write(const uint8_t* data, size_t count);
  IoResult Read(uint8_t* data, size_t count);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace dax::platform
