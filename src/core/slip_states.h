// The state machines of the two slip document forms, as data: for every
// operation in every state, either a refusal code or the state the document
// takes once the operation has succeeded. A next state of N releases the
// document.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <memory>

#include "core/result_codes.h"
#include "core/slip_store.h"

namespace dax {

struct SlipCell {
  // No default: a table with a cell left out does not compile.
  constexpr SlipCell(int32_t refusal_code, SlipState next_state)
      : refusal(refusal_code), next(next_state) {}
  int32_t refusal;  // 0: permitted
  SlipState next;   // taken when the permitted operation succeeds
};

namespace slip_cells {
constexpr SlipCell To(SlipState next) {
  return {0, next};
}
constexpr SlipCell No(int32_t code) {
  return {code, SlipState::N};
}
inline constexpr SlipState N = SlipState::N, A = SlipState::A, B = SlipState::B, C = SlipState::C,
                           D = SlipState::D;
// The refusals by what they find: no document, one already open, details
// missing, no payment kind.
inline constexpr SlipCell NoDoc = No(result::kDocNotOpen);
inline constexpr SlipCell HasDoc = No(result::kDocAlreadyOpen);
inline constexpr SlipCell Lacks = No(result::kDetailsMissing);
inline constexpr SlipCell Unpaid = No(result::kNoPaymentKind);
}  // namespace slip_cells

constexpr size_t StateIndex(SlipState state) {
  switch (state) {
    case SlipState::N:
      return 0;
    case SlipState::A:
      return 1;
    case SlipState::B:
      return 2;
    case SlipState::C:
      return 3;
    case SlipState::D:
      return 4;
  }
  return 0;
}

enum class BasicOp : uint8_t {
  OpenFiscalDoc,
  AddPosField,
  AddPosField1,
  AddPosField2,
  AddFreeField,
  CloseFreeDoc,
  Print,  // PrintFiscalSlip, PrintFiscalReceipt
};

enum class PlusOp : uint8_t {
  OpenFiscalDocPlus,
  AddPosFieldPlus1,
  AddPosFieldPlus2,
  AddPayFieldPlus,  // too many payment kinds once six are held: a capacity check, not a state
  AddSubDepFieldPlus,
  AddFreeFieldPlus,
  CloseFreeDocPlus,
  Print,  // PrintFiscalSlipPlus, PrintFiscalReceiptPlus
};

namespace slip_cells {
// Rows in the order of BasicOp; columns N, A, B, C.
inline constexpr SlipCell kBasicTable[][4] = {
    {To(A), HasDoc, HasDoc, To(A)},  // OpenFiscalDoc (in C over the completed one)
    {NoDoc, To(C), NoDoc, NoDoc},    // AddPosField
    {NoDoc, To(B), NoDoc, NoDoc},    // AddPosField1
    {NoDoc, NoDoc, To(C), NoDoc},    // AddPosField2
    {NoDoc, Lacks, Lacks, To(C)},    // AddFreeField
    {NoDoc, To(N), To(N), To(N)},    // CloseFreeDoc
    {NoDoc, Lacks, Lacks, To(N)},    // Print
};
static_assert(std::size(kBasicTable) == static_cast<size_t>(BasicOp::Print) + 1);

// Rows in the order of PlusOp; columns N, A, B, C, D.
inline constexpr SlipCell kPlusTable[][5] = {
    {To(A), HasDoc, HasDoc, HasDoc, To(A)},  // OpenFiscalDocPlus (in D over the completed one)
    {NoDoc, To(B), NoDoc, NoDoc, NoDoc},     // AddPosFieldPlus1
    {NoDoc, NoDoc, To(C), NoDoc, NoDoc},     // AddPosFieldPlus2
    {NoDoc, Lacks, Lacks, To(D), To(D)},     // AddPayFieldPlus
    {NoDoc, Lacks, Lacks, Unpaid, To(D)},    // AddSubDepFieldPlus
    {NoDoc, Lacks, Lacks, Unpaid, To(D)},    // AddFreeFieldPlus
    {NoDoc, To(N), To(N), To(N), To(N)},     // CloseFreeDocPlus
    {NoDoc, Lacks, Unpaid, To(N), To(N)},    // Print
};
static_assert(std::size(kPlusTable) == static_cast<size_t>(PlusOp::Print) + 1);
}  // namespace slip_cells

// The two forms: their table, their state and the document slot they own in
// the store. Neither looks at the other's.
struct BasicForm {
  using Op = BasicOp;
  using Doc = FiscalDoc;
  static SlipCell Cell(Op op, SlipState state) {
    // A basic document never is in D; the row's N cell answers for it.
    const size_t column = state == SlipState::D ? 0 : StateIndex(state);
    return slip_cells::kBasicTable[static_cast<size_t>(op)][column];
  }
  static SlipState& State(SlipStore& store) { return store.DocState; }
  static std::unique_ptr<Doc>& Held(SlipStore& store) { return store.CurrentDoc; }
};

struct PlusForm {
  using Op = PlusOp;
  using Doc = FiscalDocPlus;
  static SlipCell Cell(Op op, SlipState state) {
    return slip_cells::kPlusTable[static_cast<size_t>(op)][StateIndex(state)];
  }
  static SlipState& State(SlipStore& store) { return store.PlusDocState; }
  static std::unique_ptr<Doc>& Held(SlipStore& store) { return store.CurrentPlusDoc; }
};

}  // namespace dax
