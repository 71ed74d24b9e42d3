/*
 * Turns fault kinds into their names and back by linear search of one table, which is generated
 * from the same macro list as the enum.
 */
#include "emulator/fault_kinds.h"

#include <iterator>

namespace dax::emu {
namespace {

struct FaultName {
  std::string_view name;
  FaultKind kind;
};
// X(Late, "late") becomes {"late", FaultKind::Late}, so a kind added to the list gets its name
// here without further work.
#define DAX_EMU_FAULT_KIND_NAME(kind, name) {name, FaultKind::kind},
constexpr FaultName kFaultNames[] = {DAX_EMU_FAULT_KINDS(DAX_EMU_FAULT_KIND_NAME)};
#undef DAX_EMU_FAULT_KIND_NAME

}  // namespace

std::vector<std::string_view> FaultKindNames() {
  std::vector<std::string_view> names;
  for (const FaultName& f : kFaultNames) names.push_back(f.name);
  return names;
}

std::string_view FaultKindName(FaultKind kind) {
  for (const FaultName& f : kFaultNames)
    if (f.kind == kind) return f.name;
  // A value outside the enum gives an empty view.
  return {};
}

std::optional<FaultKind> FaultKindFromName(std::string_view name) {
  for (const FaultName& f : kFaultNames)
    if (f.name == name) return f.kind;
  return std::nullopt;
}

}  // namespace dax::emu
