// Runs the slip document methods through their form's state table.
#pragma once

#include <cstdint>
#include <new>
#include <string>

#include "api/method_guard.h"
#include "core/ansi_text.h"
#include "core/driver_state.h"
#include "core/slip_states.h"

namespace dax {

// The table decides first, so a refusal touches nothing. The body gets the
// held document slot and returns 0 or a code; it must leave the slot as it
// was unless it succeeds. Only a 0 takes the table's next state, and a next
// state of N releases the document. The result is left in LastError.
template <class Form, class Body>
int32_t RunSlipOp(DriverState& s, typename Form::Op op, Body&& body) {
  SlipState& state = Form::State(s.Slips);
  std::unique_ptr<typename Form::Doc>& held = Form::Held(s.Slips);
  const SlipCell cell = Form::Cell(op, state);
  if (cell.refusal != 0) return s.LastError = cell.refusal;
  int32_t outcome;
  try {
    outcome = body(held);
  } catch (const std::bad_alloc&) {
    outcome = result::kNoMemory;
  }
  if (outcome == 0) {
    state = cell.next;
    if (state == SlipState::N) held.reset();
  }
  return s.LastError = outcome;
}

// A client text for a document or list: ANSI, cut to the capacity, and
// ending before a zero character, since the register's texts hold none.
inline std::string SlipText(BSTR text, size_t capacity) {
  std::string ansi = AnsiText(Arg(text), capacity);
  const size_t zero = ansi.find('\0');
  if (zero != std::string::npos) ansi.resize(zero);
  return ansi;
}

}  // namespace dax
