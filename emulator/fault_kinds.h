// The ways the emulated register misbehaves on request. The list below is
// the only one: the enum, the names daxemu, the panel and replay read and
// write, and daxemu's --fault and --chaos-kinds help come from it; a test
// holds the manual page and the README to it.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

// X(enumerator, name as spelt on the command line and in the panel's JSON)
#define DAX_EMU_FAULT_KINDS(X)                                                        \
  X(CorruptChecksum, "corrupt") /* a wrong checksum (NAK repeats count too) */        \
  X(Status4, "status4")         /* answered with status 4 and not carried out */      \
  X(Status34, "status34")       /* the same with status 34 */                         \
  X(Silent, "silent")           /* neither answered nor carried out */                \
  X(Late, "late")               /* the answer goes out after the fault's delay_ms */  \
  X(Hangup, "hangup")           /* half an answer, then the connection is closed */   \
  X(NoFrameEnd, "noend")        /* an answer without ETX and checksum */              \
  X(Garbage, "garbage")         /* bytes that are no frame go out before an answer */ \
  X(LoseAnswer, "lose")         /* carried out, its answer never sent */

namespace dax::emu {

#define DAX_EMU_FAULT_KIND_ENUM(kind, name) kind,
enum class FaultKind { DAX_EMU_FAULT_KINDS(DAX_EMU_FAULT_KIND_ENUM) };
#undef DAX_EMU_FAULT_KIND_ENUM

// The kinds by name, in the order of the list.
std::vector<std::string_view> FaultKindNames();
std::string_view FaultKindName(FaultKind kind);
std::optional<FaultKind> FaultKindFromName(std::string_view name);

}  // namespace dax::emu
