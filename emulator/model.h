// Where one register model differs from another in what the protocol leaves
// open: when its numbers move, where they stand in the answer to 0x35, which
// bits of the state word say what, whether a refusal echoes the command
// code, and how long a document takes to print. A driver or service that
// assumes one of these is tested against the others.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

namespace dax::emu {

enum class Counter : uint8_t { Shift, Document, Receipt };

struct Model {
  std::string_view name = "standard";
  std::string_view summary;
  // The document and receipt numbers move when a document ends, not when it
  // begins, and a cancelled receipt gives its number back.
  bool counts_at_close = false;
  // What each of the three words of 0x35's answer holds, in order.
  std::array<Counter, 3> numbers = {Counter::Shift, Counter::Document, Counter::Receipt};
  uint16_t session_bit = 0x01;
  uint16_t shift_open_bit = 0x02;
  uint16_t receipt_open_bit = 0x04;
  uint16_t free_text_bit = 0x08;
  // A refused request's answer carries the request's command code.
  bool echoes_refusals = true;
  int print_ms = 0;  // added to the answer of a command that ends a document
};

// The models by name; the first is the default.
const std::vector<Model>& Models();
const Model* FindModel(std::string_view name);

}  // namespace dax::emu
