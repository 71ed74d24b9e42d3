#include "daxcli/system_names.h"

#include "platform/system_error_codes.h"

namespace dax::cli {
namespace {

struct Named {
  uint32_t number;
  const char* name;
};

#define DAX_SYSTEM_ERROR_NAME(number, name, macro, text) Named{number, text},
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
  if (code >= static_cast<int32_t>(platform::kFirstSocketError) && code < 0xF000)
    return Lookup(static_cast<uint32_t>(code));
  // The serial link's failures carry the error number in their low 11 bits
  // under one of the 0xF000 to 0xF800 prefixes.
  if (code >= 0xF000 && code <= 0xFFFF) return Lookup(static_cast<uint32_t>(code) & 0x7FF);
  return nullptr;
}

}  // namespace dax::cli
