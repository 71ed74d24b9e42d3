// The register's commands: code, wire code, name, date-and-time stamp,
// request and answer field lists. The list itself is DAX_COMMANDS in core/commands.h.
#pragma once

#include <cstdint>
#include <span>

#include "core/field_type.h"

namespace dax {

struct CommandDescriptor {
  uint8_t code;
  uint8_t wire_code;  // the code the request frame carries
  bool stamp;         // the request carries the PC's date and time
  std::span<const FieldType> request;
  std::span<const FieldType> answer;
  const char* methods = "";  // the IFunc methods that send it, for people reading a trace
  const char* name = "";     // "XReport" for cmd::kXReport, for people reading a trace
};

// All descriptors in table order.
std::span<const CommandDescriptor> CommandTable();

// The descriptor of a code, or nullptr when the register has no such command
// (codes above 0xA0 are refused at once).
const CommandDescriptor* FindCommand(uint32_t code);

}  // namespace dax
