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

namespace dax::platform {

// Bits of the device-control flag word, as in the Win32 DCB bit fields.
inline constexpr uint32_t kFlagBinary = 0x0001;
inline constexpr uint32_t kFlagParity = 0x0002;
inline constexpr uint32_t kFlagOutxCtsFlow = 0x0004;
inline constexpr uint32_t kFlagOutxDsrFlow = 0x0008;
inline constexpr uint32_t kFlagDtrHandshake = 0x0020;  // fDtrControl = 2
inline constexpr uint32_t kFlagAbortOnError = 0x4000;
inline constexpr uint32_t kRegisterLineFlags = 0x4029;

// Purge flags.
inline constexpr uint32_t kPurgeTxAbort = 0x1;
inline constexpr uint32_t kPurgeRxAbort = 0x2;
inline constexpr uint32_t kPurgeTxClear = 0x4;
inline constexpr uint32_t kPurgeRxClear = 0x8;

// Windows system error codes the driver names.
inline constexpr uint32_t kErrorFileNotFound = 2;
inline constexpr uint32_t kErrorAccessDenied = 5;
inline constexpr uint32_t kErrorInvalidHandle = 6;
inline constexpr uint32_t kErrorInvalidParameter = 87;
inline constexpr uint32_t kErrorCounterTimeout = 1121;

// The device-control block: line settings and the flag word.
struct PortControl {
  uint32_t BaudRate = 9600;
  uint8_t ByteSize = 8;
  uint8_t Parity = 0;    // 0 none, 1 odd, 2 even, 3 mark, 4 space
  uint8_t StopBits = 0;  // 0 one, 1 one and a half, 2 two
  uint32_t Flags = 0;
};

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

// Parses a settings text ("baud=9600 parity=n data=8 stop=1" or
// "9600,n,8,1") into dcb. Returns 0, or 87 for a text it rejects.
uint32_t BuildCommDCB(std::string_view text, PortControl& dcb);

class SerialPort {
 public:
  SerialPort();
  ~SerialPort();
  SerialPort(const SerialPort&) = delete;
  SerialPort& operator=(const SerialPort&) = delete;

  // Exclusive open of a device path; COMn and \\.\COMn name /dev/ttyS(n-1).
  uint32_t Open(const std::string& name);
  bool IsOpen() const;
  uint32_t Close();

  uint32_t Setup(uint32_t input_queue, uint32_t output_queue);
  uint32_t SetState(const PortControl& dcb);
  uint32_t GetTimeouts(CommTimeouts& timeouts) const;
  uint32_t SetTimeouts(const CommTimeouts& timeouts);
  uint32_t Purge(uint32_t flags);
  void ClearError();

  // Write obeys the write time-outs and waits while DSR is off when the
  // flag word asks for it; Read obeys the read time-outs.
  IoResult Write(const uint8_t* data, size_t count);
  IoResult Read(uint8_t* data, size_t count);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace dax::platform
