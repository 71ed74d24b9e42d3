#include "core/command_table.h"

#include <array>
#include <iterator>

#include "core/commands.h"

namespace dax {
namespace {

using enum FieldType;

// A field list of the table; an empty one is an array of none.
template <FieldType... types>
constexpr std::array<FieldType, sizeof...(types)> kFields{types...};
#define DAX_FIELDS(...) kFields<__VA_ARGS__>

constexpr CommandDescriptor kCommands[] = {
#define DAX_COMMAND_DESCRIPTOR(code, wire, name, stamp, request, answer, methods) \
  {code, wire, stamp, DAX_FIELDS request, DAX_FIELDS answer, methods, #name},
    DAX_COMMANDS(DAX_COMMAND_DESCRIPTOR)
#undef DAX_COMMAND_DESCRIPTOR
#undef DAX_FIELDS
};

// A name given twice would already clash as a constant in commands.h.
constexpr bool CodesAscendThenZero() {
  constexpr size_t n = std::size(kCommands);
  for (size_t i = 1; i + 1 < n; ++i)
    if (kCommands[i - 1].code >= kCommands[i].code) return false;
  return kCommands[0].code != 0x00 && kCommands[n - 1].code == 0x00;
}
static_assert(std::size(kCommands) == 77);
static_assert(CodesAscendThenZero(), "each code once, ascending, 0x00 last");

// An entry may go out under another entry's code, never under one the table
// does not know.
constexpr bool WireCodesKnown() {
  for (const CommandDescriptor& entry : kCommands) {
    bool known = false;
    for (const CommandDescriptor& other : kCommands) known = known || other.code == entry.wire_code;
    if (!known) return false;
  }
  return true;
}
static_assert(WireCodesKnown());

}  // namespace

std::span<const CommandDescriptor> CommandTable() {
  return kCommands;
}

const CommandDescriptor* FindCommand(uint32_t code) {
  if (code > 0xA0) return nullptr;
  for (const auto& entry : kCommands)
    if (entry.code == code) return &entry;
  return nullptr;
}

}  // namespace dax
