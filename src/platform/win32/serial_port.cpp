// The serial port over the Win32 communications functions, synchronous (no
// overlapped I/O): the system does the waiting within the port's time-outs.
#include "platform/serial_port.h"

#include <windows.h>

#include "platform/deadline.h"

// The system names its ANSI variant so; ours is a function of its own.
#undef BuildCommDCB

namespace dax::platform {
namespace {

// How often the output queue is looked at while it drains before a purge.
constexpr DWORD kDrainPollMs = 2;

// Has to be read straight after the call that failed, before another system call replaces the
// thread's error.
uint32_t LastError() {
  return static_cast<uint32_t>(GetLastError());
}

// The shift must be the position of the mask's lowest bit, as 10 is for 0x0400, or the value lands
// wrongly in its bit field.
uint32_t Bit(uint32_t flags, uint32_t mask, int shift) {
  return (flags & mask) >> shift;
}

// The flag word onto the DCB's bit fields, and back.
void PutFlags(uint32_t flags, DCB& dcb) {
  dcb.fBinary = Bit(flags, kFlagBinary, 0);
  dcb.fParity = Bit(flags, kFlagParity, 1);
  dcb.fOutxCtsFlow = Bit(flags, kFlagOutxCtsFlow, 2);
  dcb.fOutxDsrFlow = Bit(flags, kFlagOutxDsrFlow, 3);
  // DTR control, like RTS control below, is two bits wide, which is why the shifts go from 4 to 6
  // here and from 12 to 14 there.
  dcb.fDtrControl = Bit(flags, kFlagDtrMask, 4);
  dcb.fDsrSensitivity = Bit(flags, kFlagDsrSensitivity, 6);
  dcb.fTXContinueOnXoff = Bit(flags, 0x0080, 7);
  dcb.fOutX = Bit(flags, kFlagOutX, 8);
  dcb.fInX = Bit(flags, kFlagInX, 9);
  dcb.fErrorChar = Bit(flags, 0x0400, 10);
  dcb.fNull = Bit(flags, 0x0800, 11);
  dcb.fRtsControl = Bit(flags, kFlagRtsMask, 12);
  dcb.fAbortOnError = Bit(flags, kFlagAbortOnError, 14);
}

// Mirrors the shifts of PutFlags, so a change to one must be made in the other. fBinary set with a
// DTR control of 1 gives 0x11.
uint32_t TakeFlags(const DCB& dcb) {
  return dcb.fBinary | dcb.fParity << 1 | dcb.fOutxCtsFlow << 2 | dcb.fOutxDsrFlow << 3 |
         dcb.fDtrControl << 4 | dcb.fDsrSensitivity << 6 | dcb.fTXContinueOnXoff << 7 |
         dcb.fOutX << 8 | dcb.fInX << 9 | dcb.fErrorChar << 10 | dcb.fNull << 11 |
         dcb.fRtsControl << 12 | dcb.fAbortOnError << 14;
}

void PutLine(const PortControl& control, DCB& dcb) {
  dcb.DCBlength = sizeof dcb;
  dcb.BaudRate = control.BaudRate;
  dcb.ByteSize = control.ByteSize;
  dcb.Parity = control.Parity;
  dcb.StopBits = control.StopBits;
  PutFlags(control.Flags, dcb);
}

COMMTIMEOUTS ToSystem(const CommTimeouts& t) {
  return COMMTIMEOUTS{t.ReadIntervalTimeout, t.ReadTotalTimeoutMultiplier,
                      t.ReadTotalTimeoutConstant, t.WriteTotalTimeoutMultiplier,
                      t.WriteTotalTimeoutConstant};
}

}  // namespace

// The record goes in as well as out: the system changes only the settings the text names, so the
// others keep the values they came with. On failure the record is left untouched.
uint32_t BuildCommDCB(std::string_view text, PortControl& control) {
  DCB dcb{};
  PutLine(control, dcb);
  // A string_view need not end in a null character, which the system call relies on.
  const std::string settings(text);
  if (!BuildCommDCBA(settings.c_str(), &dcb)) return LastError();
  control.BaudRate = dcb.BaudRate;
  control.ByteSize = dcb.ByteSize;
  control.Parity = dcb.Parity;
  control.StopBits = dcb.StopBits;
  control.Flags = TakeFlags(dcb);
  return 0;
}

// The system resolves port names itself.
std::string DevicePath(std::string_view name) {
  return std::string(name);
}

struct SerialPort::Impl {
  HANDLE handle = INVALID_HANDLE_VALUE;
  // The last time-outs the system accepted through SetTimeouts, reset by Open. DrainOutput works
  // out its deadline from them.
  CommTimeouts timeouts;

  // Lets the bytes already written leave the port within the write
  // time-outs; what is still queued after that is for the purge to drop.
  void DrainOutput() const {
    DWORD errors = 0;
    COMSTAT status{};
    if (!ClearCommError(handle, &errors, &status) || status.cbOutQue == 0) return;
    const uint32_t multiplier = timeouts.WriteTotalTimeoutMultiplier;
    const uint32_t constant = timeouts.WriteTotalTimeoutConstant;
    // The same sum the system uses for a write, taken over the bytes still queued: multiplier 2,
    // constant 50 and 100 bytes give 250 ms. Both values zero mean no time-out to the system, so
    // the wait then lasts until the queue is empty or the port reports a failure. The product is
    // made in 64 bits so that it cannot wrap.
    const Deadline deadline =
        multiplier == 0 && constant == 0
            ? Deadline::Never()
            : Deadline::AfterMs(static_cast<uint64_t>(multiplier) * status.cbOutQue + constant);
    while (!deadline.Expired()) {
      Sleep(kDrainPollMs);
      if (!ClearCommError(handle, &errors, &status) || status.cbOutQue == 0) return;
    }
  }
};

SerialPort::SerialPort() : impl_(std::make_unique<Impl>()) {}

SerialPort::~SerialPort() {
  Close();
}

uint32_t SerialPort::Open(const std::string& name) {
  // Opening over an open port would overwrite its handle and leave nothing to close it with.
  if (IsOpen()) return kErrorAccessDenied;
  // A share mode of 0 keeps the port exclusive: other opens fail until this handle is closed.
  const HANDLE handle = CreateFileA(DevicePath(name).c_str(), GENERIC_READ | GENERIC_WRITE, 0,
                                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return LastError();
  impl_->handle = handle;
  impl_->timeouts = CommTimeouts{};
  return 0;
}

bool SerialPort::IsOpen() const {
  return impl_->handle != INVALID_HANDLE_VALUE;
}

uint32_t SerialPort::Close() {
  if (!IsOpen()) return kErrorInvalidHandle;
  // When the system refuses, the handle is kept, and IsOpen goes on returning true.
  if (!CloseHandle(impl_->handle)) return LastError();
  impl_->handle = INVALID_HANDLE_VALUE;
  return 0;
}

uint32_t SerialPort::Setup(uint32_t input_queue, uint32_t output_queue) {
  return SetupComm(impl_->handle, input_queue, output_queue) ? 0 : LastError();
}

uint32_t SerialPort::SetState(const PortControl& control) {
  // The port's own block supplies what the record does not carry (the
  // XON/XOFF characters and limits).
  DCB dcb{};
  // The system needs the length filled in before it will fill the block.
  dcb.DCBlength = sizeof dcb;
  if (!GetCommState(impl_->handle, &dcb)) return LastError();
  PutLine(control, dcb);
  return SetCommState(impl_->handle, &dcb) ? 0 : LastError();
}

uint32_t SerialPort::GetTimeouts(CommTimeouts& timeouts) const {
  COMMTIMEOUTS t{};
  if (!GetCommTimeouts(impl_->handle, &t)) return LastError();
  timeouts =
      CommTimeouts{t.ReadIntervalTimeout, t.ReadTotalTimeoutMultiplier, t.ReadTotalTimeoutConstant,
                   t.WriteTotalTimeoutMultiplier, t.WriteTotalTimeoutConstant};
  return 0;
}

uint32_t SerialPort::SetTimeouts(const CommTimeouts& timeouts) {
  COMMTIMEOUTS t = ToSystem(timeouts);
  if (!SetCommTimeouts(impl_->handle, &t)) return LastError();
  // Recorded only once the system has taken them; a refused set leaves the earlier copy in force.
  impl_->timeouts = timeouts;
  return 0;
}

uint32_t SerialPort::Purge(uint32_t flags) {
  if (!IsOpen()) return kErrorInvalidHandle;
  // Clearing the output discards whatever is queued, so bytes already written first get their
  // chance to leave. This can block the caller for as long as DrainOutput waits.
  if ((flags & kPurgeTxClear) != 0) impl_->DrainOutput();
  return PurgeComm(impl_->handle, flags) ? 0 : LastError();
}

void SerialPort::ClearError() {
  DWORD errors = 0;
  COMSTAT status{};
  // With fAbortOnError set, the system stops reads and writes after a line error until this call
  // is made. The error details are dropped.
  ClearCommError(impl_->handle, &errors, &status);
}

IoResult SerialPort::Write(const uint8_t* data, size_t count) {
  DWORD written = 0;
  if (!WriteFile(impl_->handle, data, static_cast<DWORD>(count), &written, nullptr))
    return {LastError(), written};
  return {0, written};
}

// A read that times out still succeeds, with fewer bytes than asked for: error 0 with a count of 0
// means that nothing came in time.
IoResult SerialPort::Read(uint8_t* data, size_t count) {
  DWORD got = 0;
  if (!ReadFile(impl_->handle, data, static_cast<DWORD>(count), &got, nullptr))
    return {LastError(), got};
  return {0, got};
}

}  // namespace dax::platform
