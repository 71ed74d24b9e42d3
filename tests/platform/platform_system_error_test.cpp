// errno values as the Windows numbers the driver reports.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <iterator>

#include "platform/posix/system_error.h"
#include "platform/system_error_codes.h"

namespace dax::platform {
namespace {

// Several errno values share a number, as ENOENT, ENODEV and ENXIO all give 2, so the number
// cannot be turned back into an errno.
TEST(SystemErrorTest, DeviceErrorsUseTheSystemErrorNumbers) {
  const std::pair<int, uint32_t> cases[] = {
      {0, 0},      {ENOENT, 2},      {ENODEV, 2}, {ENXIO, 2},   {EACCES, 5},
      {EBUSY, 5},  {EWOULDBLOCK, 5}, {EBADF, 6},  {EINVAL, 87}, {ETIMEDOUT, 1121},
      {EIO, 1117}, {ENOTTY, 1},      {EMFILE, 4}, {ENOMEM, 8},  {EDOM, 31},
  };
  for (const auto& [error, code] : cases)
    EXPECT_EQ(WindowsError(error, ErrorSource::Device), code) << error;
}

// The source decides the number: EINVAL is 87 for a device but 10022 for a socket, and ETIMEDOUT
// is 1121 or 10060. A caller that passes the wrong source reports a wrong code.
TEST(SystemErrorTest, SocketErrorsUseTheWindowsSocketsNumbers) {
  const std::pair<int, uint32_t> cases[] = {
      {0, 0},
      {ECONNREFUSED, 10061},
      {ETIMEDOUT, 10060},
      {ECONNRESET, 10054},
      {EPIPE, 10054},
      {ECONNABORTED, 10053},
      {ENETUNREACH, 10051},
      {EHOSTUNREACH, 10065},
      {EADDRINUSE, 10048},
      {EADDRNOTAVAIL, 10049},
      {EAFNOSUPPORT, 10047},
      {EMFILE, 10024},
      {EINVAL, 10022},
      {ENOBUFS, 10055},
      {ENOTCONN, 10057},
  };
  for (const auto& [error, code] : cases)
    EXPECT_EQ(WindowsError(error, ErrorSource::Socket), code) << error;
}

// Whatever errno a call leaves, the number reported is one the table names.
TEST(SystemErrorTest, EveryReportedNumberIsInTheTable) {
// Keeps only the number of each table row, with a comma, so the list below grows with the table by
// itself.
#define DAX_NUMBER(number, name, macro, errnos, text) number,
  const uint32_t listed[] = {DAX_SYSTEM_ERRORS(DAX_NUMBER)};
#undef DAX_NUMBER
  // Zero is left out because it means success. The range runs past the errno values Linux defines,
  // so unknown ones must also end at a listed number.
  for (int error = 1; error < 256; ++error) {
    for (ErrorSource source : {ErrorSource::Device, ErrorSource::Socket}) {
      const uint32_t number = WindowsError(error, source);
      EXPECT_NE(std::find(std::begin(listed), std::end(listed), number), std::end(listed))
          << "errno " << error << " gives " << number;
    }
  }
}

}  // namespace
}  // namespace dax::platform
