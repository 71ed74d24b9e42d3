// The working day outside the receipt: shift, X report, cash in and out,
// journal, clock, and the register's counters and identifiers.
#include <cstdio>

#include "api/device_io.h"
#include "api/drawer_pulse.h"
#include "api/func.h"
#include "api/method_guard.h"
#include "core/amount_text.h"
#include "core/commands.h"
#include "link/exchange.h"

namespace dax {
namespace {

// The PC's date "ddmmyy" and time "hhnn" as two fields, from one reading of
// the clock so that the pair never straddles a midnight.
void AppendClock(DriverState& s, ParamBlock& block) {
  const platform::LocalTime t = s.Clock();
  char date[16];
  char time[16];
  std::snprintf(date, sizeof date, "%02d%02d%02d", t.day % 100, t.month % 100, t.year % 100);
  std::snprintf(time, sizeof time, "%02d%02d", t.hour % 100, t.minute % 100);
  block.Text(FieldType::Text6, date).Text(FieldType::Text4, time);
}

int32_t Bare(uint8_t code) {
  return ExecuteCommand(Driver(), code, ParamBlock());
}

// The cash command's own code is the result; LastError is left to the drawer
// step that always follows it.
int32_t CashThenDrawer(uint8_t code, LONG sum) {
  DriverState& s = Driver();
  ParamBlock block;
  block.Text(FieldType::Text19, FormatMoney(sum));
  const int32_t result = ExecuteCommand(s, code, block);
  DrawerPulse(s);
  return result;
}

}  // namespace

HRESULT TFunc::ShiftOpen(BSTR Buf, LONG* RetVal) {
  return RunMethod(RetVal, [&] {
    DriverState& s = Driver();
    ParamBlock block;
    AppendClock(s, block);
    const FreeFieldText buf(s, Buf);
    buf.AppendTo(block);
    return ExecuteCommand(s, cmd::kShiftOpen, block);
  });
}

HRESULT TFunc::ShiftClose(LONG* RetVal) {
  return RunMethod(RetVal, [] { return Bare(cmd::kShiftClose); });
}

HRESULT TFunc::XReport(LONG* RetVal) {
  return RunMethod(RetVal, [] { return Bare(cmd::kXReport); });
}

HRESULT TFunc::FromCash(LONG Sum, LONG* RetVal) {
  return RunMethod(RetVal, [&] { return CashThenDrawer(cmd::kFromCash, Sum); });
}

HRESULT TFunc::ToCash(LONG Sum, LONG* RetVal) {
  return RunMethod(RetVal, [&] { return CashThenDrawer(cmd::kToCash, Sum); });
}

HRESULT TFunc::PrintEjournal(LONG* RetVal) {
  return RunMethod(RetVal, [] { return Bare(cmd::kPrintEjournal); });
}

HRESULT TFunc::GetNumbers(LONG* RetVal) {
  return RunMethod(RetVal, [] { return Bare(cmd::kGetNumbers); });
}

HRESULT TFunc::GetResource(LONG* RetVal) {
  return RunMethod(RetVal, [] { return Bare(cmd::kGetResource); });
}

HRESULT TFunc::GetSerialNum(LONG* RetVal) {
  return RunMethod(RetVal, [] { return Bare(cmd::kGetSerialNumber); });
}

HRESULT TFunc::GetFiscalNums(LONG* RetVal) {
  return RunMethod(RetVal, [] { return Bare(cmd::kGetFiscalNumbers); });
}

HRESULT TFunc::SetDate(LONG* RetVal) {
  return RunMethod(RetVal, [] {
    DriverState& s = Driver();
    ParamBlock block;
    AppendClock(s, block);
    return ExecuteCommand(s, cmd::kSetDate, block);
  });
}

HRESULT TFunc::GetDate(LONG* RetVal) {
  return RunMethod(RetVal, [] { return Bare(cmd::kGetDate); });
}

HRESULT TFunc::GetMony(LONG* RetVal) {
  return RunMethod(RetVal, [] { return Bare(cmd::kGetMoney); });
}

}  // namespace dax
