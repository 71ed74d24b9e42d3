#include "core/result_codes.h"

#include <cstddef>
#include <iterator>

#include "platform/system_error_codes.h"

namespace dax::result {
namespace {

// Ascending order proves that no code is listed twice.
#define DAX_RESULT_NUMBER(code, name, text) code,
constexpr int32_t kCodes[] = {DAX_RESULT_CODES(DAX_RESULT_NUMBER)};
#undef DAX_RESULT_NUMBER

constexpr bool Ascending() {
  for (size_t i = 1; i < std::size(kCodes); ++i)
    if (kCodes[i - 1] >= kCodes[i]) return false;
  return true;
}
static_assert(Ascending(), "result codes must be listed once, in ascending order");

// A code of ours sets no bit of the serial link's system error families,
// which is how a result message tells the two apart.
constexpr bool ClearOfSystemErrors() {
  for (const int32_t code : kCodes)
    if ((code & platform::kSerialFailure) != 0) return false;
  return true;
}
static_assert(ClearOfSystemErrors());

}  // namespace
}  // namespace dax::result
