// The kernel's own termios2 and BOTHER: glibc's termios.h declares a struct
// of the same name, so this file stays apart from it.
#include "platform/posix/custom_speed.h"

#include <asm/termbits.h>
#include <sys/ioctl.h>

#include <cerrno>

#include "platform/posix/system_error.h"

namespace dax::platform {

uint32_t SetCustomSpeed(int fd, uint32_t rate) {
  termios2 tio{};
  if (::ioctl(fd, TCGETS2, &tio) != 0) return WindowsError(errno, ErrorSource::Device);
  tio.c_cflag &= ~(CBAUD | (CBAUD << IBSHIFT));
  tio.c_cflag |= BOTHER | (BOTHER << IBSHIFT);
  tio.c_ispeed = rate;
  tio.c_ospeed = rate;
  if (::ioctl(fd, TCSETS2, &tio) != 0) return WindowsError(errno, ErrorSource::Device);
  return 0;
}

uint32_t CustomSpeedOf(int fd) {
  termios2 tio{};
  if (::ioctl(fd, TCGETS2, &tio) != 0) return 0;
  return tio.c_ospeed;
}

}  // namespace dax::platform
