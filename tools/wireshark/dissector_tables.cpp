// Writes the Lua tables of the Wireshark dissector from the driver's own
// framing bytes, command table and result messages, so that the dissector
// reads frames and names every code as the driver does.
//   dax_dissector_tables OUT.lua
#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>

#include "api/result_messages.h"
#include "core/command_table.h"
#include "core/frame_bytes.h"
#include "platform/utf8.h"

namespace {

std::string Quoted(std::string_view text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

std::string Types(std::span<const dax::FieldType> types) {
  std::string out = "{";
  for (size_t i = 0; i < types.size(); ++i) {
    if (i > 0) out += ", ";
    out += std::to_string(static_cast<int>(types[i]));
  }
  return out + "}";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: dax_dissector_tables OUT.lua\n";
    return 2;
  }
  std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
  out << "-- Generated from the driver's frame bytes, commands and messages at build time.\n"
         "return {\n";
  out << "  frame = {stx = " << int(dax::kSTX) << ", etx = " << int(dax::kETX)
      << ", fs = " << int(dax::kFS) << ", nak = " << int(dax::kNAK) << "},\n  commands = {\n";
  char code[8];
  for (const dax::CommandDescriptor& c : dax::CommandTable()) {
    std::snprintf(code, sizeof code, "0x%02X", c.code);
    out << "    [" << code << "] = {name = " << Quoted(c.name)
        << ", methods = " << Quoted(c.methods) << ", stamp = " << (c.stamp ? "true" : "false")
        << ", request = " << Types(c.request) << ", answer = " << Types(c.answer) << "},\n";
  }
  out << "  },\n  messages = {\n";
  // Answers carry the register's status in one byte.
  for (int status = 0; status < 256; ++status)
    out << "    [" << status << "] = " << Quoted(dax::utf::Utf16ToUtf8(dax::ResultMessage(status)))
        << ",\n";
  out << "  },\n}\n";
  out.flush();
  if (!out) {
    std::cerr << "dax_dissector_tables: cannot write " << argv[1] << "\n";
    return 1;
  }
  return 0;
}
