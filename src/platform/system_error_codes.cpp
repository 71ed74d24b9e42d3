#include "platform/system_error_codes.h"

#include <cstddef>
#include <iterator>

namespace dax::platform {
namespace {

#define DAX_SYSTEM_ERROR_NUMBER(number, name, macro, errnos, text) number,
constexpr uint32_t kNumbers[] = {DAX_SYSTEM_ERRORS(DAX_SYSTEM_ERROR_NUMBER)};
#undef DAX_SYSTEM_ERROR_NUMBER

// Ascending order proves that no number is listed twice; a device error must
// fit the eleven bits the serial link's codes keep of it.
constexpr bool WellFormed() {
  for (size_t i = 0; i < std::size(kNumbers); ++i) {
    if (i > 0 && kNumbers[i - 1] >= kNumbers[i]) return false;
    if (kNumbers[i] < kFirstSocketError && kNumbers[i] > kSerialErrorBits) return false;
  }
  return true;
}
static_assert(WellFormed(), "system error numbers: once each, ascending, devices below 2048");

}  // namespace
}  // namespace dax::platform
