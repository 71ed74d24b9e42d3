// The register's fiscal day: its state, the dispatch of commands to their
// handlers, the session, the counters, the shift and the cash drawer's money.
// Receipts, settings, the catalogue and the documents have files of their own.
#include <algorithm>
#include <utility>

#include "emulator/commands.h"
#include "emulator/fiscal_text.h"

namespace dax::emu {

// The tape is built from the member options, since o has been moved from by then; options must
// therefore stay declared before tape.
Register::Impl::Impl(Options o)
    : options(std::move(o)), tape(options.tape_limit, options.tape_sink) {
  // No more than four characters are kept; a shorter password stays short.
  wire.password = options.password.substr(0, 4);
  wire.faults = options.faults;
  // Gives last_answer a well-formed answer before the first request has been carried out.
  wire.last_answer = BuildAnswer('0', "00", kOk, 0, 0, {});
  settings.header[0] = A("ЭМУЛЯТОР ККМ");
  settings.header[1] = A("DraveltAX");
  settings.tail[0] = A("СПАСИБО ЗА ПОКУПКУ!");
  settings.operators[0] = A("КАССИР 1");
  settings.payments[0] = {A("НАЛИЧНЫМИ"), 0, 1, 0, 0, ""};
  settings.payments[1] = {A("КАРТОЙ"), 1, 0, 0, 0, ""};
  settings.payments[2] = {A("КРЕДИТ"), 0, 0, 0, 1, ""};
  settings.payments[3] = {A("ТАРОЙ"), 0, 0, 0, 0, ""};
  settings.port_params = {"9600", "01", "00", " ", "01", "00", ""};
}

// The offset is kept in seconds and added at each reading, so a register whose clock was set
// differently still runs on with the clock beneath it.
LocalTime Register::Impl::Now() const {
  const LocalTime pc = options.clock ? options.clock() : PcLocalTime();
  return day.clock_offset == 0 ? pc : FromSeconds(ToSeconds(pc) + day.clock_offset);
}

Day Register::Impl::Today() const {
  const LocalTime t = Now();
  return {t.year, t.month, t.day};
}

// Which bit stands for which state comes from the model: with a session and a shift open, the
// standard model gives 0x01 | 0x02 = 0x03 and the shuffled one 0x01 | 0x20 = 0x21.
uint16_t Register::Impl::StateWord() const {
  const Model& m = options.model;
  return static_cast<uint16_t>(
      (day.session ? m.session_bit : 0) | (day.shift_open ? m.shift_open_bit : 0) |
      (day.receipt_open ? m.receipt_open_bit : 0) | (wire.free_text ? m.free_text_bit : 0));
}

uint8_t Register::Impl::Execute(int code, Call& c) {
  using Handler = uint8_t (Impl::*)(Call&);
  // The table is filled once, on the first call, from the command list. Codes missing from the
  // list keep a null handler and are answered with kBadCode.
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
  // The two sides differ when a slip step meets a tape receipt or a tape step meets a slip
  // receipt. With no receipt open the step goes through, and the handler decides.
  if (receipt_step && day.receipt_open && day.receipt_slip != (code >= cmd::kStartSlipReceipt))
    return kDocumentState;
  return (this->*handler)(c);
}

uint8_t Register::Impl::Nothing(Call&) {
  return kOk;
}

uint8_t Register::Impl::StartSession(Call&) {
  day.session = true;
  return kOk;
}

uint8_t Register::Impl::GetResource(Call& c) {
  const ShiftRecord* last = day.fiscal_memory.empty() ? nullptr : &day.fiscal_memory.back();
  // The open shift has its number already but is not closed: with shift 5 open, 4 are closed.
  const int closed = day.shift_number - (day.shift_open ? 1 : 0);
  c.PutByte(4);
  // Memory drops its oldest records when full while shift numbers go on growing, so the remainder
  // is held at zero instead of going negative.
  c.PutWord(static_cast<uint16_t>(std::max<int>(0, kFiscalMemoryShifts - closed)));
  c.PutWord(static_cast<uint16_t>(closed));
  // The date of the latest closed shift, or of the fiscalization while none has been closed.
  c.Put(last != nullptr ? DayText(last->closed) : settings.fiscalized);
  c.Put("0000");
  return kOk;
}

uint8_t Register::Impl::Fiscalize(Call& c) {
  // Fields are read in the order of the request, so the unused ones have to be read too to get at
  // those behind them. The error is looked at once, after the last field and before anything is
  // changed.
  c.Text(16);
  c.Text(16);
  const std::string reg = c.Text(10);
  const std::string inn = c.Text(12);
  c.Byte();
  c.Byte();
  if (c.error()) return c.error();
  if (day.shift_open) return kCloseShift;
  settings.registration_number = reg;
  settings.taxpayer_number = inn;
  settings.fiscalized = DayText(Today());
  BeginDocument(A("ФИСКАЛИЗАЦИЯ"));
  PrintPair(A("РЕГ. НОМЕР"), reg);
  PrintPair(A("ИНН"), inn);
  EndDocument(true);
  return kOk;
}

uint8_t Register::Impl::GetMoney(Call& c) {
  // The reader tells these sums apart by position alone, so their order is part of the answer:
  // thirteen totals, then six by payment type.
  for (int64_t v : {day.cash, day.shift.sales, day.shift.returns, day.shift.cash_in,
                    day.shift.cash_out, day.shift.discounts, day.shift.surcharges,
                    day.shift.cash_tendered, day.shift.other_tendered, day.shift.change,
                    day.shift.cancelled, day.grand_sales, day.grand_returns})
    c.PutMoney(v);
  for (int i = 0; i < 6; ++i) c.PutMoney(day.shift.by_payment[i]);
  return kOk;
}

uint8_t Register::Impl::GetNumbers(Call& c) {
  const bool at_close = options.model.counts_at_close;
  for (Counter n : options.model.numbers) {
    // The stored numbers move on when a document or receipt begins. A model that counts at the
    // close hides that until the end: while document 12 is being printed it reports 11.
    const int value = n == Counter::Shift ? day.shift_number
                      : n == Counter::Document
                          ? day.document_number - (at_close && day.in_document ? 1 : 0)
                          : day.receipt_number - (at_close && day.receipt_open ? 1 : 0);
    c.PutWord(static_cast<uint16_t>(value));
  }
  return kOk;
}

uint8_t Register::Impl::GetPaymentTotals(Call& c) {
  const uint8_t index = c.Byte();
  if (c.error()) return c.error();
  // Tested before the index is used on by_payment.
  if (index >= kPaymentTypes) return kBadPaymentIndex;
  // One sum is real; the five zeros fill the answer up to its six.
  for (int64_t v :
       {day.shift.by_payment[index], int64_t{0}, int64_t{0}, int64_t{0}, int64_t{0}, int64_t{0}})
    c.PutMoney(v);
  return kOk;
}

uint8_t Register::Impl::GetDepartmentTotals(Call& c) {
  // Departments without sales are sent as zero, so the answer has eighteen sums whatever was sold.
  // Looking up with find keeps the map free of empty entries.
  for (int dept = 1; dept <= 18; ++dept) {
    const auto it = day.shift.by_department.find(dept);
    c.PutMoney(it == day.shift.by_department.end() ? 0 : it->second);
  }
  return kOk;
}

uint8_t Register::Impl::FreeText(Call&) {
  if (day.receipt_open) return kDocumentState;
  // The document stays open when this returns. The escape flag and the partial line are reset so
  // that nothing left from an earlier free text runs into this one.
  BeginDocument("");
  wire.free_text = true;
  wire.free_text_escape = false;
  wire.free_line.clear();
  return kOk;
}

uint8_t Register::Impl::ShiftOpen(Call& c) {
  // The date and time sent are read to reach the text behind them and then dropped; the shift is
  // dated by the register's own clock.
  c.Date();
  c.Minutes();
  const std::string text = c.Rest();
  if (c.error()) return c.error();
  if (day.shift_open) return kShiftAlreadyOpen;
  day.shift_open = true;
  ++day.shift_number;
  day.shift = ShiftTotals{};
  day.shift_opened = Today();
  BeginDocument(A("ОТКРЫТИЕ СМЕНЫ"));
  // Read after BeginDocument, so that the shift's range starts with the opening document itself
  // and not with the one before it.
  day.shift_first_document = day.document_number;
  PrintPair(A("СМЕНА"), Fmt("%d", day.shift_number));
  if (!text.empty()) Print(text);
  EndDocument(true);
  return kOk;
}

// Serves both reports. The one that closes needs an open shift; the other may also be printed
// between shifts, when the totals are zero.
uint8_t Register::Impl::ShiftReport(Call& c) {
  const bool close = c.code() == cmd::kShiftClose;
  if (day.receipt_open) return kDocumentState;
  if (close && !day.shift_open) return kShiftNotOpen;
  BeginDocument(close ? A("ОТЧЕТ С ГАШЕНИЕМ") : A("ОТЧЕТ БЕЗ ГАШЕНИЯ"));
  PrintPair(A("СМЕНА"), Fmt("%d", day.shift_number));
  for (size_t i = 0; i < settings.operators.size(); ++i)
    if (!settings.operators[i].empty())
      PrintPair(Fmt("%s %d", A("КАССИР").c_str(), int(i + 1)), settings.operators[i]);
  PrintTotals(day.shift);
  if (close) {
    // Made after BeginDocument, so the last document in the record is this report.
    ShiftRecord record{day.shift_number, Today(), day.shift, day.shift_first_document,
                       day.document_number};
    day.fiscal_memory.push_back(record);
    // One record is added per closing, so dropping one is enough to stay within the limit.
    if (day.fiscal_memory.size() > kFiscalMemoryShifts) day.fiscal_memory.pop_front();
    day.shift_open = false;
    Print(Centered(A("СМЕНА ЗАКРЫТА")));
  }
  EndDocument(true);
  // Cleared last, after the totals have been printed and copied into the record.
  if (close) day.shift = ShiftTotals{};
  return kOk;
}

uint8_t Register::Impl::Cash(Call& c) {
  const bool in = c.code() == cmd::kToCash;
  const int64_t sum = c.Money();
  if (c.error()) return c.error();
  if (!day.shift_open) return kShiftNotOpen;
  if (day.receipt_open) return kDocumentState;
  // A negative sum has to be refused before the cash test below: as a payout it would pass that
  // test and add to the drawer.
  if (sum < 0) return kNegativeSum;
  if (sum > kMaxAmount) return kFieldRange;
  if (!in && sum > day.cash) return kNegativeCash;
  // Sums are in hundredths: paying 120.00 out of 500.00 takes cash from 50000 to 38000 and adds
  // 12000 to cash_out.
  day.cash += in ? sum : -sum;
  (in ? day.shift.cash_in : day.shift.cash_out) += sum;
  BeginDocument(in ? A("ВНЕСЕНИЕ") : A("ВЫПЛАТА"));
  PrintPair(A("СУММА"), "=" + FormatAmount(sum));
  PrintPair(A("В КАССЕ"), "=" + FormatAmount(day.cash));
  EndDocument(true);
  c.PutMoney(sum);
  c.PutMoney(day.cash);
  return kOk;
}

}  // namespace dax::emu
