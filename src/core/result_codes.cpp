#include "core/result_codes.h"

#include <cstddef>
#include <iterator>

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

// The 0xF000 | system error family must not be shadowed by a code of ours.
static_assert(kCodes[std::size(kCodes) - 1] < 0x1000);

}  // namespace
}  // namespace dax::result
