#include "core/command_table.h"

#include <iterator>

#include "core/commands.h"

namespace dax {
namespace {

using enum FieldType;

// The field lists the entries of DAX_COMMANDS name, by code.
// clang-format off

constexpr FieldType kReq02[] = {T8, T7, T21};
constexpr FieldType kAns03[] = {T1, T3, T3, T8, T7};
constexpr FieldType kReq04[] = {T13, T13, T9, T11, T1, T1};
constexpr FieldType kReq05[] = {T13, T8, T8};
constexpr FieldType kAns05[] = {T14, T14};
constexpr FieldType kReq06[] = {T13, T3, T3};
constexpr FieldType kAns06[] = {T14, T14};
constexpr FieldType kReq07[] = {T13, T8, T8};
constexpr FieldType kAns07[] = {T14, T14};
constexpr FieldType kReq08[] = {T13, T3, T3};
constexpr FieldType kAns08[] = {T14, T14};
constexpr FieldType kReq10[] = {T1, T13, T13, T13, T1, T16, T21};
constexpr FieldType kAns10[] = {T3};
constexpr FieldType kReq11[] = {T18, T15, T14, T14, T6, T1, T15, T21};
constexpr FieldType kAns11[] = {T14, T14};
constexpr FieldType kReq12[] = {T21};
constexpr FieldType kAns12[] = {T14};
constexpr FieldType kReq13[] = {T1, T14, T18, T21};
constexpr FieldType kAns13[] = {T14, T14};
constexpr FieldType kReq15[] = {T1, T14, T14, T21};
constexpr FieldType kAns15[] = {T14, T14, T14};
constexpr FieldType kReq16[] = {T21};
constexpr FieldType kAns16[] = {T14};
constexpr FieldType kReq18[] = {T1, T1, T14, T14, T6, T15, T21};
constexpr FieldType kAns18[] = {T14, T14};
constexpr FieldType kReq20[] = {T1, T13, T13, T13, T16, T1, T1, T1, T3, T3, T3, T3, T1, T21};
constexpr FieldType kAns20[] = {T3};
constexpr FieldType kReq21[] = {T18, T15, T14, T14, T6, T1, T15, T21};
constexpr FieldType kAns21[] = {T14, T14};
constexpr FieldType kReq22[] = {T21};
constexpr FieldType kAns22[] = {T14};
constexpr FieldType kReq23[] = {T1, T14, T18, T21};
constexpr FieldType kAns23[] = {T14, T14};
constexpr FieldType kReq25[] = {T1, T14, T14, T21};
constexpr FieldType kAns25[] = {T14, T14, T14};
constexpr FieldType kReq26[] = {T21};
constexpr FieldType kAns26[] = {T14};
constexpr FieldType kReq32[] = {T14};
constexpr FieldType kAns32[] = {T14, T14};
constexpr FieldType kReq33[] = {T14};
constexpr FieldType kAns33[] = {T14, T14};
constexpr FieldType kAns34[] = {T14, T14, T14, T14, T14, T14, T14, T14, T14, T14, T14, T14, T14, T14, T14, T14, T14, T14, T14};
constexpr FieldType kAns35[] = {T3, T3, T3};
constexpr FieldType kReq36[] = {T1};
constexpr FieldType kAns36[] = {T14, T14, T14, T14, T14, T14};
constexpr FieldType kAns37[] = {T14, T14, T14, T14, T14, T14, T14, T14, T14, T14, T14, T14, T14, T14, T14, T14, T14, T14};
constexpr FieldType kReq40[] = {T7};
constexpr FieldType kReq41[] = {T17, T17, T17, T17};
constexpr FieldType kReq42[] = {T8, T7};
constexpr FieldType kAns43[] = {T8, T7};
constexpr FieldType kReq44[] = {T1, T1, T3};
constexpr FieldType kAns45[] = {T1, T1, T3};
constexpr FieldType kReq46[] = {T18, T18, T18, T18};
constexpr FieldType kReq47[] = {T12, T12, T12};
constexpr FieldType kReq48[] = {T12, T12, T12, T12, T12, T12};
constexpr FieldType kReq4A[] = {T1, T14, T1, T1, T1, T1, T14};
constexpr FieldType kReq4B[] = {T1};
constexpr FieldType kAns4B[] = {T1, T14, T1, T1, T1, T1, T14};
constexpr FieldType kReq4C[] = {T3, T3, T3};
constexpr FieldType kAns4D[] = {T3, T3, T3};
constexpr FieldType kReq4E[] = {T18, T18, T18, T18, T18, T18};
constexpr FieldType kReq60[] = {T33};
constexpr FieldType kAns61[] = {T33};
constexpr FieldType kReq63[] = {T1, T34};
constexpr FieldType kReq64[] = {T1};
constexpr FieldType kAns64[] = {T34};
constexpr FieldType kReq71[] = {T1, T1, T1, T1, T1, T1, T3, T3, T1, T20, T20, T20, T20, T20, T20, T19, T20, T14, T23};
constexpr FieldType kReq73[] = {T1, T1, T1, T1, T1, T1, T3, T3, T1, T20, T20, T20, T20, T20, T20, T19, T20, T14, T23};
constexpr FieldType kReq74[] = {T1, T1, T1, T1, T1, T3, T3, T1, T20, T20, T20, T20, T20, T20, T20, T1, T20, T1, T20, T19, T20, T14, T24, T25, T23};
constexpr FieldType kReq75[] = {T1, T1, T1, T1, T1, T3, T3, T1, T20, T20, T20, T20, T20, T20, T20, T1, T20, T1, T20, T19, T20, T14, T24, T25, T23};
constexpr FieldType kReq81[] = {T1, T32};
constexpr FieldType kReq82[] = {T1, T1};
constexpr FieldType kAns82[] = {T1};
constexpr FieldType kAns83[] = {T5, T5, T7, T7, T7, T8, T8, T8};
constexpr FieldType kReq88[] = {T1, T8, T8, T1};
constexpr FieldType kReq89[] = {T1, T3, T3, T1};
constexpr FieldType kReq8A[] = {T35};
constexpr FieldType kReq8C[] = {T3};
constexpr FieldType kReq8E[] = {T3};
constexpr FieldType kReq90[] = {T1, T7, T1, T1};
constexpr FieldType kReq91[] = {T1};
constexpr FieldType kAns91[] = {T1, T7, T1, T1};
constexpr FieldType kReq92[] = {T10};
constexpr FieldType kReq94[] = {T8, T1, T1, T2, T1, T1};
constexpr FieldType kAns95[] = {T9, T8, T1, T1, T2, T1, T1};
constexpr FieldType kAns96[] = {T10};
constexpr FieldType kAns97[] = {T10, T9, T11, T36, T9};
// clang-format on

constexpr CommandDescriptor kCommands[] = {
#define DAX_COMMAND_DESCRIPTOR(code, name, flags, request, answer, methods) \
  {code, flags, request, answer, methods, #name},
    DAX_COMMANDS(DAX_COMMAND_DESCRIPTOR)
#undef DAX_COMMAND_DESCRIPTOR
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
