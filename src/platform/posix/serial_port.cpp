// The serial port over termios: exclusive, raw, non-blocking underneath, with
// every wait bounded by a deadline and done in poll().
#include "platform/serial_port.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <chrono>

#include "platform/deadline.h"
#include "platform/posix/custom_speed.h"
#include "platform/posix/line_settings.h"
#include "platform/posix/system_calls.h"
#include "platform/posix/system_error.h"
#include "platform/posix/unique_fd.h"

namespace dax::platform {
namespace {

// How often the modem lines and the output queue are looked at while waiting
// on them: neither can be waited for with a time-out.
constexpr int kLinePollMs = 2;

uint32_t LastDeviceError() {
  return WindowsError(errno, ErrorSource::Device);
}

// 64-bit so a large multiplier cannot wrap.
Deadline TotalDeadline(uint32_t multiplier, uint32_t constant, size_t count) {
  if (multiplier == 0 && constant == 0) return Deadline::Never();
  return Deadline::AfterMs(static_cast<uint64_t>(multiplier) * count + constant);
}

void PauseUntil(const Deadline& deadline, int cap_ms) {
  int wait = deadline.PollTimeout();
  if (wait < 0 || wait > cap_ms) wait = cap_ms;
  Sys().poll(nullptr, 0, wait);
}

}  // namespace

std::string DevicePath(std::string_view name) {
  std::string_view port = name;
  if (port.substr(0, 4) == "\\\\.\\") port.remove_prefix(4);
  const auto lower = [](char c) {
    return static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  };
  const bool com = port.size() >= 4 && port.size() <= 6 && lower(port[0]) == 'c' &&
                   lower(port[1]) == 'o' && lower(port[2]) == 'm' && port[3] != '0';
  if (!com) return std::string(name);
  unsigned number = 0;
  for (char c : port.substr(3)) {
    if (c < '0' || c > '9') return std::string(name);
    number = number * 10 + static_cast<unsigned>(c - '0');
  }
  return "/dev/ttyS" + std::to_string(number - 1);
}

struct SerialPort::Impl {
  UniqueFd fd;
  bool modem_lines = false;  // a pseudo-terminal has none
  PortControl dcb;
  CommTimeouts timeouts;

  // Waits while DSR is off; 0 with ready false means the deadline passed.
  uint32_t WaitForDsr(const Deadline& deadline, bool& ready) const {
    ready = false;
    for (;;) {
      int lines = 0;
      if (::ioctl(fd.get(), TIOCMGET, &lines) != 0) return LastDeviceError();
      if ((lines & TIOCM_DSR) != 0) {
        ready = true;
        return 0;
      }
      if (deadline.Expired()) return 0;
      PauseUntil(deadline, kLinePollMs);
    }
  }

  uint32_t SetModemLine(int line, bool on) const {
    if (!modem_lines) return 0;
    const unsigned long request = on ? TIOCMBIS : TIOCMBIC;
    return ::ioctl(fd.get(), request, &line) == 0 ? 0 : LastDeviceError();
  }

  // Lets the bytes already written leave the port, then drops only what the
  // write time-outs did not let out. A bare output flush would also throw
  // away bytes of a completed write still on their way: on a slow line they
  // wait in the queue, and on a pseudo-terminal the queue reads as empty
  // while they are still in transit to the other side.
  uint32_t DrainOutput() const {
    int queued = 0;
    if (::ioctl(fd.get(), TIOCOUTQ, &queued) != 0) return LastDeviceError();
    if (queued <= 0) return 0;
    const Deadline deadline =
        TotalDeadline(timeouts.WriteTotalTimeoutMultiplier, timeouts.WriteTotalTimeoutConstant,
                      static_cast<size_t>(queued));
    while (!deadline.Expired()) {
      PauseUntil(deadline, kLinePollMs);
      if (::ioctl(fd.get(), TIOCOUTQ, &queued) != 0) return LastDeviceError();
      if (queued <= 0) return 0;
    }
    return ::tcflush(fd.get(), TCOFLUSH) == 0 ? 0 : LastDeviceError();
  }
};

SerialPort::SerialPort() : impl_(std::make_unique<Impl>()) {}

SerialPort::~SerialPort() {
  Close();
}

uint32_t SerialPort::Open(const std::string& name) {
  if (IsOpen()) return kErrorAccessDenied;
  const std::string path = DevicePath(name);
  UniqueFd fd(::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
  if (!fd.valid()) return LastDeviceError();
  // The lock keeps out every other open, ours included; TIOCEXCL keeps out
  // programs that do not lock.
  if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) return LastDeviceError();
  if (::ioctl(fd.get(), TIOCEXCL) != 0) return LastDeviceError();
  int lines = 0;
  impl_->modem_lines = ::ioctl(fd.get(), TIOCMGET, &lines) == 0;
  impl_->dcb = PortControl{};
  impl_->timeouts = CommTimeouts{};
  impl_->fd = std::move(fd);
  return 0;
}

bool SerialPort::IsOpen() const {
  return impl_->fd.valid();
}

uint32_t SerialPort::Close() {
  if (!IsOpen()) return kErrorInvalidHandle;
  ::ioctl(impl_->fd.get(), TIOCNXCL);
  return impl_->fd.Reset();
}

// The system sizes its queues itself.
uint32_t SerialPort::Setup(uint32_t, uint32_t) {
  return IsOpen() ? 0 : kErrorInvalidHandle;
}

uint32_t SerialPort::SetState(const PortControl& dcb) {
  if (!IsOpen()) return kErrorInvalidHandle;
  const int fd = impl_->fd.get();
  termios tio{};
  if (::tcgetattr(fd, &tio) != 0) return LastDeviceError();
  if (const uint32_t e = MakeLineSettings(dcb, tio)) return e;
  if (::tcsetattr(fd, TCSANOW, &tio) != 0) return LastDeviceError();
  if (!StandardSpeed(dcb.BaudRate)) {
    if (const uint32_t e = SetCustomSpeed(fd, dcb.BaudRate)) return e;
  }

  // DTR is raised for both "enable" and "handshake": the system has no DTR
  // input handshake. RTS is raised unless held off.
  if (const uint32_t e = impl_->SetModemLine(TIOCM_DTR, (dcb.Flags & kFlagDtrMask) != 0)) return e;
  if (const uint32_t e = impl_->SetModemLine(TIOCM_RTS, (dcb.Flags & kFlagRtsMask) != 0)) return e;
  impl_->dcb = dcb;
  return 0;
}

uint32_t SerialPort::GetTimeouts(CommTimeouts& timeouts) const {
  if (!IsOpen()) return kErrorInvalidHandle;
  timeouts = impl_->timeouts;
  return 0;
}

uint32_t SerialPort::SetTimeouts(const CommTimeouts& timeouts) {
  if (!IsOpen()) return kErrorInvalidHandle;
  impl_->timeouts = timeouts;
  return 0;
}

uint32_t SerialPort::Purge(uint32_t flags) {
  if (!IsOpen()) return kErrorInvalidHandle;
  if ((flags & kPurgeTxClear) != 0) {
    if (const uint32_t e = impl_->DrainOutput()) return e;
  }
  if ((flags & kPurgeRxClear) != 0 && ::tcflush(impl_->fd.get(), TCIFLUSH) != 0)
    return LastDeviceError();
  // Reads and writes are synchronous: there is never one to abort.
  return 0;
}

// The tty layer keeps no error state that would block later calls, so there
// is nothing to acknowledge.
void SerialPort::ClearError() {}

IoResult SerialPort::Write(const uint8_t* data, size_t count) {
  if (!IsOpen()) return {kErrorInvalidHandle, 0};
  const CommTimeouts& t = impl_->timeouts;
  const Deadline deadline =
      TotalDeadline(t.WriteTotalTimeoutMultiplier, t.WriteTotalTimeoutConstant, count);
  const bool dsr_flow = impl_->modem_lines && (impl_->dcb.Flags & kFlagOutxDsrFlow) != 0;
  const int fd = impl_->fd.get();
  size_t written = 0;
  while (written < count) {
    if (dsr_flow) {
      bool ready = false;
      if (const uint32_t e = impl_->WaitForDsr(deadline, ready)) return {e, written};
      if (!ready) return {0, written};
    }
    // Under DSR flow every byte waits for the line on its own.
    const size_t chunk = dsr_flow ? 1 : count - written;
    const ssize_t n = Sys().write(fd, data + written, chunk);
    if (n > 0) {
      written += static_cast<size_t>(n);
      continue;
    }
    const int error = errno;
    // A stream of signals must not hold the call past its deadline.
    if (n < 0 && error == EINTR) {
      if (deadline.Expired()) return {0, written};
      continue;
    }
    if (n < 0 && error != EAGAIN) return {WindowsError(error, ErrorSource::Device), written};
    pollfd p{fd, POLLOUT, 0};
    const int ready = Sys().poll(&p, 1, deadline.PollTimeout());
    if (ready == 0) return {0, written};
    if (ready < 0) {
      const int poll_error = errno;
      if (poll_error != EINTR) return {WindowsError(poll_error, ErrorSource::Device), written};
      if (deadline.Expired()) return {0, written};
    }
  }
  return {0, written};
}

IoResult SerialPort::Read(uint8_t* data, size_t count) {
  if (!IsOpen()) return {kErrorInvalidHandle, 0};
  if (count == 0) return {0, 0};
  const CommTimeouts& t = impl_->timeouts;
  const bool interval_max = t.ReadIntervalTimeout == kMaxTimeout;
  const bool at_once =
      interval_max && t.ReadTotalTimeoutMultiplier == 0 && t.ReadTotalTimeoutConstant == 0;
  const bool first_byte = interval_max && t.ReadTotalTimeoutMultiplier == kMaxTimeout &&
                          t.ReadTotalTimeoutConstant > 0 &&
                          t.ReadTotalTimeoutConstant < kMaxTimeout;
  const bool use_interval = !interval_max && t.ReadIntervalTimeout > 0;
  const Deadline total =
      at_once      ? Deadline::AfterMs(0)
      : first_byte ? Deadline::AfterMs(t.ReadTotalTimeoutConstant)
                   : TotalDeadline(t.ReadTotalTimeoutMultiplier, t.ReadTotalTimeoutConstant, count);
  Deadline interval = Deadline::Never();
  const int fd = impl_->fd.get();
  size_t got = 0;
  for (;;) {
    const ssize_t n = Sys().read(fd, data + got, count - got);
    if (n > 0) {
      got += static_cast<size_t>(n);
      if (got == count || first_byte) return {0, got};
      if (use_interval) interval = Deadline::AfterMs(t.ReadIntervalTimeout);
      continue;
    }
    // End of file on a terminal is a hang-up: the device is gone.
    if (n == 0) return {WindowsError(EIO, ErrorSource::Device), got};
    const int error = errno;
    if (error != EINTR && error != EAGAIN) return {WindowsError(error, ErrorSource::Device), got};
    const Deadline until = got > 0 ? Deadline::Earliest(total, interval) : total;
    if (until.Expired()) return {0, got};
    if (error == EINTR) continue;
    pollfd p{fd, POLLIN, 0};
    const int ready = Sys().poll(&p, 1, until.PollTimeout());
    if (ready == 0) return {0, got};
    if (ready < 0) {
      const int poll_error = errno;
      if (poll_error != EINTR) return {WindowsError(poll_error, ErrorSource::Device), got};
    }
  }
}

}  // namespace dax::platform
