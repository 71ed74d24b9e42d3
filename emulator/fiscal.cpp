// The register's fiscal day: its state, the dispatch of commands to their
// handlers, the session, the counters, the shift and the cash drawer's money.
// Receipts, settings, the catalogue and the documents have files of their own.
#include <algorithm>
#include <utility>

#include "emulator/commands.h"
#include "emulator/fiscal_text.h"

namespace dax::emu {

Register::Impl::Impl(Options o)
    : options(std::move(o)), tape(options.tape_limit, options.tape_sink) {
  password = options.password.substr(0, 4);
  faults = options.faults;
  last_answer = BuildAnswer('0', "00", kOk, 0, 0, {});
  header[0] = A("ЭМУЛЯТОР ККМ");
  header[1] = A("DraveltAX");
  tail[0] = A("СПАСИБО ЗА ПОКУПКУ!");
  operators[0] = A("КАССИР 1");
  payments[0] = {A("НАЛИЧНЫМИ"), 0, 1, 0, 0, ""};
  payments[1] = {A("КАРТОЙ"), 1, 0, 0, 0, ""};
  payments[2] = {A("КРЕДИТ"), 0, 0, 0, 1, ""};
  payments[3] = {A("ТАРОЙ"), 0, 0, 0, 0, ""};
  port_params = {"9600", "01", "00", " ", "01", "00", ""};
}

LocalTime Register::Impl::Now() const {
  const LocalTime pc = options.clock ? options.clock() : PcLocalTime();
  return clock_offset == 0 ? pc : FromSeconds(ToSeconds(pc) + clock_offset);
}

Day Register::Impl::Today() const {
  const LocalTime t = Now();
  return {t.year, t.month, t.day};
}

uint16_t Register::Impl::StateWord() const {
  const Model& m = options.model;
  return static_cast<uint16_t>((session ? m.session_bit : 0) | (shift_open ? m.shift_open_bit : 0) |
                               (receipt_open ? m.receipt_open_bit : 0) |
                               (free_text ? m.free_text_bit : 0));
}

uint8_t Register::Impl::Execute(int code, Call& c) {
  using Handler = uint8_t (Impl::*)(Call&);
  static const auto kHandlers = [] {
    std::array<Handler, 256> table{};
#define DAX_EMU_COMMAND_HANDLER(code, name, stamp, handler) table[code] = &Impl::handler;
    DAX_EMU_COMMANDS(DAX_EMU_COMMAND_HANDLER)
#undef DAX_EMU_COMMAND_HANDLER
    return table;
  }();
  const Handler handler = code >= 0 && code < 256 ? kHandlers[static_cast<size_t>(code)] : nullptr;
  if (handler == nullptr) return kBadCode;
  // A receipt opened on the tape goes on with the tape's steps, one opened
  // on a slip with the slip's.
  const bool receipt_step = (code >= cmd::kItemReceipt && code <= cmd::kItemDepReceipt) ||
                            (code >= cmd::kItemSlipReceipt && code <= cmd::kCancelSlipReceipt);
  if (receipt_step && receipt_open && receipt_slip != (code >= cmd::kStartSlipReceipt))
    return kDocumentState;
  return (this->*handler)(c);
}

uint8_t Register::Impl::Nothing(Call&) {
  return kOk;
}

uint8_t Register::Impl::StartSession(Call&) {
  session = true;
  return kOk;
}

uint8_t Register::Impl::GetResource(Call& c) {
  const ShiftRecord* last = fiscal_memory.empty() ? nullptr : &fiscal_memory.back();
  const int closed = shift_number - (shift_open ? 1 : 0);
  c.PutByte(4);
  c.PutWord(static_cast<uint16_t>(std::max<int>(0, kFiscalMemoryShifts - closed)));
  c.PutWord(static_cast<uint16_t>(closed));
  c.Put(last != nullptr ? DayText(last->closed) : fiscalized);
  c.Put("0000");
  return kOk;
}

uint8_t Register::Impl::Fiscalize(Call& c) {
  c.Text(16);
  c.Text(16);
  const std::string reg = c.Text(10);
  const std::string inn = c.Text(12);
  c.Byte();
  c.Byte();
  if (c.error()) return c.error();
  if (shift_open) return kCloseShift;
  registration_number = reg;
  taxpayer_number = inn;
  fiscalized = DayText(Today());
  BeginDocument(A("ФИСКАЛИЗАЦИЯ"));
  PrintPair(A("РЕГ. НОМЕР"), reg);
  PrintPair(A("ИНН"), inn);
  EndDocument(true);
  return kOk;
}

uint8_t Register::Impl::GetMoney(Call& c) {
  for (int64_t v : {cash, shift.sales, shift.returns, shift.cash_in, shift.cash_out,
                    shift.discounts, shift.surcharges, shift.cash_tendered, shift.other_tendered,
                    shift.change, shift.cancelled, grand_sales, grand_returns})
    c.PutMoney(v);
  for (int i = 0; i < 6; ++i) c.PutMoney(shift.by_payment[i]);
  return kOk;
}

uint8_t Register::Impl::GetNumbers(Call& c) {
  const bool at_close = options.model.counts_at_close;
  for (Counter n : options.model.numbers) {
    const int value = n == Counter::Shift ? shift_number
                      : n == Counter::Document
                          ? document_number - (at_close && in_document ? 1 : 0)
                          : receipt_number - (at_close && receipt_open ? 1 : 0);
    c.PutWord(static_cast<uint16_t>(value));
  }
  return kOk;
}

uint8_t Register::Impl::GetPaymentTotals(Call& c) {
  const uint8_t index = c.Byte();
  if (c.error()) return c.error();
  if (index >= kPaymentTypes) return kBadPaymentIndex;
  for (int64_t v :
       {shift.by_payment[index], int64_t{0}, int64_t{0}, int64_t{0}, int64_t{0}, int64_t{0}})
    c.PutMoney(v);
  return kOk;
}

uint8_t Register::Impl::GetDepartmentTotals(Call& c) {
  for (int dept = 1; dept <= 18; ++dept) {
    const auto it = shift.by_department.find(dept);
    c.PutMoney(it == shift.by_department.end() ? 0 : it->second);
  }
  return kOk;
}

uint8_t Register::Impl::FreeText(Call&) {
  if (receipt_open) return kDocumentState;
  BeginDocument("");
  free_text = true;
  free_text_escape = false;
  free_line.clear();
  return kOk;
}

uint8_t Register::Impl::ShiftOpen(Call& c) {
  c.Date();
  c.Minutes();
  const std::string text = c.Rest();
  if (c.error()) return c.error();
  if (shift_open) return kShiftAlreadyOpen;
  shift_open = true;
  ++shift_number;
  shift = ShiftTotals{};
  shift_opened = Today();
  BeginDocument(A("ОТКРЫТИЕ СМЕНЫ"));
  shift_first_document = document_number;
  PrintPair(A("СМЕНА"), Fmt("%d", shift_number));
  if (!text.empty()) Print(text);
  EndDocument(true);
  return kOk;
}

uint8_t Register::Impl::ShiftReport(Call& c) {
  const bool close = c.code() == cmd::kShiftClose;
  if (receipt_open) return kDocumentState;
  if (close && !shift_open) return kShiftNotOpen;
  BeginDocument(close ? A("ОТЧЕТ С ГАШЕНИЕМ") : A("ОТЧЕТ БЕЗ ГАШЕНИЯ"));
  PrintPair(A("СМЕНА"), Fmt("%d", shift_number));
  for (size_t i = 0; i < operators.size(); ++i)
    if (!operators[i].empty())
      PrintPair(Fmt("%s %d", A("КАССИР").c_str(), int(i + 1)), operators[i]);
  PrintTotals(shift);
  if (close) {
    ShiftRecord record{shift_number, Today(), shift, shift_first_document, document_number};
    fiscal_memory.push_back(record);
    if (fiscal_memory.size() > kFiscalMemoryShifts) fiscal_memory.pop_front();
    shift_open = false;
    Print(Centered(A("СМЕНА ЗАКРЫТА")));
  }
  EndDocument(true);
  if (close) shift = ShiftTotals{};
  return kOk;
}

uint8_t Register::Impl::Cash(Call& c) {
  const bool in = c.code() == cmd::kToCash;
  const int64_t sum = c.Money();
  if (c.error()) return c.error();
  if (!shift_open) return kShiftNotOpen;
  if (receipt_open) return kDocumentState;
  if (sum < 0) return kNegativeSum;
  if (sum > kMaxAmount) return kFieldRange;
  if (!in && sum > cash) return kNegativeCash;
  cash += in ? sum : -sum;
  (in ? shift.cash_in : shift.cash_out) += sum;
  BeginDocument(in ? A("ВНЕСЕНИЕ") : A("ВЫПЛАТА"));
  PrintPair(A("СУММА"), "=" + FormatAmount(sum));
  PrintPair(A("В КАССЕ"), "=" + FormatAmount(cash));
  EndDocument(true);
  c.PutMoney(sum);
  c.PutMoney(cash);
  return kOk;
}

}  // namespace dax::emu
