// Closing and printing the held slip documents.
#include "api/drawer_pulse.h"
#include "api/func.h"
#include "api/slip_forms.h"
#include "core/commands.h"
#include "link/exchange.h"

namespace dax {
namespace {

// The held record is the command's parameter block. A failed print keeps the
// document in its state; a printed one is released before the drawer opens.
template <class Form>
int32_t Print(uint32_t code) {
  DriverState& s = Driver();
  const int32_t printed = RunSlipOp<Form>(
      s, Form::Op::Print, [&](auto& doc) { return ExecuteCommand(s, code, doc->Block()); });
  return printed == 0 ? DrawerPulse(s) : printed;
}

}  // namespace

HRESULT TFunc::CloseFreeDoc(LONG* RetVal) {
  return RunMethod(RetVal, [] {
    return RunSlipOp<BasicForm>(Driver(), BasicOp::CloseFreeDoc, [](auto&) { return 0; });
  });
}

HRESULT TFunc::CloseFreeDocPlus(LONG* RetVal) {
  return RunMethod(RetVal, [] {
    return RunSlipOp<PlusForm>(Driver(), PlusOp::CloseFreeDocPlus, [](auto&) { return 0; });
  });
}

HRESULT TFunc::PrintFiscalSlip(LONG* RetVal) {
  return RunMethod(RetVal, [] { return Print<BasicForm>(cmd::kPrintFiscalSlip); });
}

HRESULT TFunc::PrintFiscalReceipt(LONG* RetVal) {
  return RunMethod(RetVal, [] { return Print<BasicForm>(cmd::kPrintFiscalReceipt); });
}

HRESULT TFunc::PrintFiscalSlipPlus(LONG* RetVal) {
  return RunMethod(RetVal, [] { return Print<PlusForm>(cmd::kPrintFiscalSlipPlus); });
}

HRESULT TFunc::PrintFiscalReceiptPlus(LONG* RetVal) {
  return RunMethod(RetVal, [] { return Print<PlusForm>(cmd::kPrintFiscalReceiptPlus); });
}

}  // namespace dax
