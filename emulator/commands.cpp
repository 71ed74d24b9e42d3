/*
 * Expands the command list into a constant table and answers lookups by code from an index built
 * on the first call.
 */
#include "emulator/commands.h"

#include <array>

namespace dax::emu {
namespace {

constexpr CommandInfo kCommands[] = {
#define DAX_EMU_COMMAND_INFO(code, name, stamp, handler) {code, #name, stamp},
    DAX_EMU_COMMANDS(DAX_EMU_COMMAND_INFO)
#undef DAX_EMU_COMMAND_INFO
};

constexpr bool Ascending() {
  for (size_t i = 1; i < std::size(kCommands); ++i)
    if (kCommands[i - 1].code >= kCommands[i].code) return false;
  return true;
}
static_assert(Ascending(), "each code once, in order");

}  // namespace

const CommandInfo* FindCommand(int code) {
  static const auto kByCode = [] {
    std::array<const CommandInfo*, 256> index{};
    // Slots no command claims stay null from the initializer, which is how an unknown code yields
    // nullptr.
    for (const CommandInfo& c : kCommands) index[c.code] = &c;
    return index;
  }();
  return code >= 0 && code < 256 ? kByCode[static_cast<size_t>(code)] : nullptr;
}

}  // namespace dax::emu
