// The state machines of the two slip document forms, as data: for every
// operation in every state, either a refusal code or the state the document
// takes once the operation has succeeded. A next state of N releases the
// document.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <memory>

#include "core/slip_store.h"

namespace dax {

inline constexpr int32_t kSlipNoMemory = 176;  // also a full list
inline constexpr int32_t kTooManyPayments = 186;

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
  AddPayFieldPlus,  // 186 once six are held: a capacity check, not a state
  AddSubDepFieldPlus,
  AddFreeFieldPlus,
  CloseFreeDocPlus,
  Print,  // PrintFiscalSlipPlus, PrintFiscalReceiptPlus
};

namespace slip_cells {
// Rows in the order of BasicOp; columns N, A, B, C.
inline constexpr SlipCell kBasicTable[][4] = {
    {To(A), No(180), No(180), To(A)},    // OpenFiscalDoc (in C over the completed one)
    {No(179), To(C), No(179), No(179)},  // AddPosField
    {No(179), To(B), No(179), No(179)},  // AddPosField1
    {No(179), No(179), To(C), No(179)},  // AddPosField2
    {No(179), No(181), No(181), To(C)},  // AddFreeField
    {No(179), To(N), To(N), To(N)},      // CloseFreeDoc
    {No(179), No(181), No(181), To(N)},  // Print
};
static_assert(std::size(kBasicTable) == static_cast<size_t>(BasicOp::Print) + 1);

// Rows in the order of PlusOp; columns N, A, B, C, D.
inline constexpr SlipCell kPlusTable[][5] = {
    {To(A), No(180), No(180), No(180), To(A)},    // OpenFiscalDocPlus (in D over the completed one)
    {No(179), To(B), No(179), No(179), No(179)},  // AddPosFieldPlus1
    {No(179), No(179), To(C), No(179), No(179)},  // AddPosFieldPlus2
    {No(179), No(181), No(181), To(D), To(D)},    // AddPayFieldPlus
    {No(179), No(181), No(181), No(185), To(D)},  // AddSubDepFieldPlus
    {No(179), No(181), No(181), No(185), To(D)},  // AddFreeFieldPlus
    {No(179), To(N), To(N), To(N), To(N)},        // CloseFreeDocPlus
    {No(179), No(181), No(185), To(N), To(N)},    // Print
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
