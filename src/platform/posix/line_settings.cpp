#include "platform/posix/line_settings.h"

namespace dax::platform {
namespace {

bool SpeedFor(uint32_t rate, speed_t& speed) {
  static constexpr struct {
    uint32_t rate;
    speed_t speed;
  } kSpeeds[] = {
      {50, B50},           {75, B75},           {110, B110},         {134, B134},
      {150, B150},         {200, B200},         {300, B300},         {600, B600},
      {1200, B1200},       {1800, B1800},       {2400, B2400},       {4800, B4800},
      {9600, B9600},       {19200, B19200},     {38400, B38400},     {57600, B57600},
      {115200, B115200},   {230400, B230400},   {460800, B460800},   {500000, B500000},
      {576000, B576000},   {921600, B921600},   {1000000, B1000000}, {1152000, B1152000},
      {1500000, B1500000}, {2000000, B2000000}, {2500000, B2500000}, {3000000, B3000000},
      {3500000, B3500000}, {4000000, B4000000},
  };
  for (const auto& entry : kSpeeds) {
    if (entry.rate == rate) {
      speed = entry.speed;
      return true;
    }
  }
  return false;
}

// The system refuses what a UART cannot do: 1.5 stop bits go only with 5
// data bits, 2 stop bits not with 5.
bool ValidFrame(const PortControl& dcb) {
  if (dcb.ByteSize < 5 || dcb.ByteSize > 8 || dcb.Parity > 4 || dcb.StopBits > 2) return false;
  if (dcb.StopBits == 1 && dcb.ByteSize != 5) return false;
  if (dcb.StopBits == 2 && dcb.ByteSize == 5) return false;
  return true;
}

}  // namespace

bool StandardSpeed(uint32_t rate) {
  speed_t speed{};
  return SpeedFor(rate, speed);
}

uint32_t MakeLineSettings(const PortControl& dcb, termios& line) {
  speed_t speed = kCustomSpeedPlaceholder;
  if (!ValidFrame(dcb) || dcb.BaudRate == 0) return kErrorInvalidParameter;
  SpeedFor(dcb.BaudRate, speed);
  termios tio = line;
  // Turn off all fancy termios tricks, give us a raw channel.
  ::cfmakeraw(&tio);
  tio.c_cflag |= CLOCAL | CREAD;
  tio.c_cflag &= ~(CSIZE | PARENB | PARODD | CMSPAR | CSTOPB | CRTSCTS);
  static constexpr tcflag_t kSizes[] = {CS5, CS6, CS7, CS8};
  tio.c_cflag |= kSizes[dcb.ByteSize - 5];
  switch (dcb.Parity) {
    case 1:
      tio.c_cflag |= PARENB | PARODD;
      break;
    case 2:
      tio.c_cflag |= PARENB;
      break;
    case 3:
      tio.c_cflag |= PARENB | CMSPAR | PARODD;
      break;
    case 4:
      tio.c_cflag |= PARENB | CMSPAR;
      break;
    default:
      break;
  }
  if (dcb.StopBits != 0) tio.c_cflag |= CSTOPB;
  if ((dcb.Flags & kFlagOutxCtsFlow) != 0 || (dcb.Flags & kFlagRtsMask) == kFlagRtsHandshake)
    tio.c_cflag |= CRTSCTS;
  tio.c_iflag &= ~(INPCK | IXON | IXOFF | IXANY);
  if ((dcb.Flags & kFlagParity) != 0 && dcb.Parity != 0) tio.c_iflag |= INPCK;
  if ((dcb.Flags & kFlagOutX) != 0) tio.c_iflag |= IXON;
  if ((dcb.Flags & kFlagInX) != 0) tio.c_iflag |= IXOFF;
  // With the descriptor non-blocking, MIN 1 makes an empty read fail with
  // EAGAIN instead of reading as end of file; poll() does the waiting.
  tio.c_cc[VMIN] = 1;
  tio.c_cc[VTIME] = 0;
  if (::cfsetispeed(&tio, speed) != 0 || ::cfsetospeed(&tio, speed) != 0)
    return kErrorInvalidParameter;
  line = tio;
  return 0;
}

}  // namespace dax::platform
