#include "daxcli/system_names.h"

#include "platform/system_error_codes.h"

namespace dax::cli {
namespace {

struct Named {
  uint32_t number;
  const char* name;
};

#define DAX_SYSTEM_ERROR_NAME(number, name, macro, errnos, text) Named{number, text},
constexpr Named kSystemErrors[] = {DAX_SYSTEM_ERRORS(DAX_SYSTEM_ERROR_NAME)};
#undef DAX_SYSTEM_ERROR_NAME

const char* Lookup(uint32_t number) {
  for (const Named& n : kSystemErrors) {
    if (n.number == number) return n.name;
  }
  return nullptr;
}

}  // namespace

const char* SystemCodeName(int32_t code) {
  if (code >= static_cast<int32_t>(platform::kFirstSocketError) && code < platform::kSerialFailure)
    return Lookup(static_cast<uint32_t>(code));
  // The serial link's failures and their kin carry the error number in their
  // low eleven bits.
  if (code >= platform::kSerialFailure && code <= 0xFFFF)
    return Lookup(static_cast<uint32_t>(code) & platform::kSerialErrorBits);
  return nullptr;
}

}  // namespace dax::cli
