// Placeholder until the termios implementation lands.
#include "platform/serial_port.h"

namespace dax::platform {

struct SerialPort::Impl {};

uint32_t BuildCommDCB(std::string_view, PortControl&) { return kErrorInvalidParameter; }

SerialPort::SerialPort() = default;
SerialPort::~SerialPort() = default;
uint32_t SerialPort::Open(const std::string&) { return kErrorFileNotFound; }
bool SerialPort::IsOpen() const { return false; }
uint32_t SerialPort::Close() { return kErrorInvalidHandle; }
uint32_t SerialPort::Setup(uint32_t, uint32_t) { return kErrorInvalidHandle; }
uint32_t SerialPort::SetState(const PortControl&) { return kErrorInvalidHandle; }
uint32_t SerialPort::GetTimeouts(CommTimeouts&) const { return kErrorInvalidHandle; }
uint32_t SerialPort::SetTimeouts(const CommTimeouts&) { return kErrorInvalidHandle; }
uint32_t SerialPort::Purge(uint32_t) { return kErrorInvalidHandle; }
void SerialPort::ClearError() {}
IoResult SerialPort::Write(const uint8_t*, size_t) { return {kErrorInvalidHandle, 0}; }
IoResult SerialPort::Read(uint8_t*, size_t) { return {kErrorInvalidHandle, 0}; }

}  // namespace dax::platform
