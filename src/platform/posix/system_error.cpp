#include "platform/posix/system_error.h"

#include <cerrno>
#include <iterator>

namespace dax::platform {
namespace {

struct Row {
  uint32_t number;
  int errnos[6];  // zero-filled
};

#define DAX_ERRNO_LIST(...) \
  { __VA_ARGS__ }
#define DAX_ERRNO_ROW(number, name, macro, errnos, text) Row{number, DAX_ERRNO_LIST errnos},
constexpr Row kRows[] = {DAX_SYSTEM_ERRORS(DAX_ERRNO_ROW)};
#undef DAX_ERRNO_ROW
#undef DAX_ERRNO_LIST

// The number of the first row in [from, to) that lists the errno, 0 for none.
uint32_t Lookup(int e, uint32_t from, uint32_t to) {
  for (const Row& row : kRows) {
    if (row.number < from || row.number >= to) continue;
    for (const int listed : row.errnos)
      if (listed == e) return row.number;
  }
  return 0;
}

uint32_t DeviceError(int e) {
  const uint32_t number = Lookup(e, 0, kFirstSocketError);
  return number != 0 ? number : kErrorGenFailure;
}

// A socket reports what is no socket error as a device would.
uint32_t SocketError(int e) {
  const uint32_t number = Lookup(e, kFirstSocketError, ~uint32_t{0});
  return number != 0 ? number : DeviceError(e);
}

}  // namespace

uint32_t WindowsError(int errno_value, ErrorSource source) {
  if (errno_value == 0) return 0;
  return source == ErrorSource::Socket ? SocketError(errno_value) : DeviceError(errno_value);
}

}  // namespace dax::platform
