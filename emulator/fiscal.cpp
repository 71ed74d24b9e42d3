// The register's fiscal behaviour: session, shift, receipts, cash, reports,
// settings, catalogue, slip documents and the journal behind the EKLZ
// reports. Every document is printed to the tape as the register lays it out.
#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <set>

#include "emulator/commands.h"
#include "emulator/hex.h"
#include "emulator/register_impl.h"

namespace dax::emu {
namespace {

// Literals are written in UTF-8 here; the register works in windows-1251.
std::string A(std::string_view utf8) {
  return Utf8ToAnsi(utf8);
}

std::string Fmt(const char* format, ...) {
  char buffer[128];
  va_list args;
  va_start(args, format);
  std::vsnprintf(buffer, sizeof buffer, format, args);
  va_end(args);
  return buffer;
}

bool AllDigits(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

int Number(std::string_view s) {
  int v = 0;
  for (char c : s) v = v * 10 + (c - '0');
  return v;
}

int DaysInMonth(int year, int month) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return month == 2 && leap ? 29 : kDays[month - 1];
}

std::string DayText(const Day& d) {
  return Fmt("%02d%02d%02d", d.day, d.month, d.year % 100);
}

// Decimal text with at most `decimals` digits after ".", scaled to an
// integer; false on anything else.
bool ParseDecimal(std::string_view s, int decimals, int64_t& value) {
  bool negative = false;
  if (!s.empty() && s[0] == '-') {
    negative = true;
    s.remove_prefix(1);
  }
  const size_t dot = s.find('.');
  const std::string_view whole = s.substr(0, dot);
  const std::string_view fraction = dot == std::string_view::npos ? "" : s.substr(dot + 1);
  if ((whole.empty() && fraction.empty()) || whole.size() > 12 ||
      fraction.size() > static_cast<size_t>(decimals) || !AllDigits(whole) || !AllDigits(fraction))
    return false;
  int64_t v = 0;
  for (char c : whole) v = v * 10 + (c - '0');
  for (int i = 0; i < decimals; ++i)
    v = v * 10 + (static_cast<size_t>(i) < fraction.size() ? fraction[i] - '0' : 0);
  value = negative ? -v : v;
  return true;
}

std::string Scaled(int64_t v, int decimals) {
  const bool negative = v < 0;
  const uint64_t magnitude = negative ? 0 - static_cast<uint64_t>(v) : static_cast<uint64_t>(v);
  uint64_t scale = 1;
  for (int i = 0; i < decimals; ++i) scale *= 10;
  std::string text = std::to_string(magnitude / scale);
  std::string frac = std::to_string(magnitude % scale);
  text += "." + std::string(decimals - frac.size(), '0') + frac;
  return negative ? "-" + text : text;
}

}  // namespace

std::string FormatAmount(int64_t hundredths) {
  return Scaled(hundredths, 2);
}
std::string FormatCount(int64_t thousandths) {
  return Scaled(thousandths, 3);
}

// ---- Call --------------------------------------------------------------

const std::string* Call::Next() {
  if (next_ >= request_.fields.size()) {
    Fail(kBadFormat);
    return nullptr;
  }
  return &request_.fields[next_++];
}

uint8_t Call::Byte() {
  const std::string* f = Next();
  if (f == nullptr) return 0;
  const std::optional<uint8_t> v = ReadHexByte(*f);
  if (!v || f->size() != 2) Fail(kBadField);
  return v.value_or(0);
}

uint16_t Call::Word() {
  const std::string* f = Next();
  if (f == nullptr) return 0;
  const std::optional<uint16_t> v = ReadHexWord(*f);
  if (!v || f->size() != 4) Fail(kBadField);
  return v.value_or(0);
}

std::string Call::Text(size_t capacity) {
  const std::string* f = Next();
  if (f == nullptr) return {};
  if (f->size() > capacity) Fail(kTextLength);
  return ToAnsi(std::string_view(*f).substr(0, capacity), charset_);
}

int64_t Call::Money() {
  const std::string* f = Next();
  int64_t v = 0;
  if (f != nullptr && !ParseDecimal(*f, 2, v)) Fail(kBadField);
  return v;
}

int64_t Call::Quantity() {
  const std::string* f = Next();
  int64_t v = 0;
  if (f != nullptr && !ParseDecimal(*f, 3, v)) Fail(kBadField);
  return v;
}

Day Call::Date() {
  const std::string* f = Next();
  if (f == nullptr) return {};
  if (f->size() != 6 || !AllDigits(*f)) {
    Fail(kBadTime);
    return {};
  }
  Day d{2000 + Number(f->substr(4, 2)), Number(f->substr(2, 2)), Number(f->substr(0, 2))};
  if (d.month < 1 || d.month > 12 || d.day < 1 || d.day > DaysInMonth(d.year, d.month)) {
    Fail(kBadTime);
    return {};
  }
  return d;
}

int Call::Minutes() {
  const std::string* f = Next();
  if (f == nullptr) return 0;
  if (f->size() != 4 || !AllDigits(*f) || Number(f->substr(0, 2)) > 23 ||
      Number(f->substr(2, 2)) > 59) {
    Fail(kBadTime);
    return 0;
  }
  return Number(f->substr(0, 2)) * 60 + Number(f->substr(2, 2));
}

std::string Call::Rest() {
  std::string text;
  while (next_ < request_.fields.size()) {
    if (!text.empty()) text.push_back(kFS);
    text.append(request_.fields[next_++]);
  }
  return ToAnsi(text, charset_);
}

void Call::PutByte(uint8_t v) {
  std::string s;
  PutHexByte(s, v);
  out_.push_back(s);
}

void Call::PutWord(uint16_t v) {
  std::string s;
  PutHexWord(s, v);
  out_.push_back(s);
}

void Call::PutMoney(int64_t v) {
  out_.push_back(FormatAmount(v));
}

// ---- The register's state and documents -----------------------------------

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

void Register::Impl::Print(const std::string& ansi) {
  tape.Line(ansi);
  if (in_document && doc.lines.size() < 10000) doc.lines.push_back(ansi);
}

void Register::Impl::PrintWide(const std::string& ansi) {
  tape.Wide(ansi);
  if (in_document && doc.lines.size() < 10000) doc.lines.push_back(ansi);
}

void Register::Impl::PrintPair(const std::string& left, const std::string& right) {
  for (const std::string& line : Paired(left, right)) Print(line);
}

void Register::Impl::BeginDocument(const std::string& title, bool with_header) {
  if (in_document) EndDocument(false);
  in_document = true;
  ++document_number;
  doc = JournalDoc{document_number, shift_number, Today(), {}};
  if (with_header)
    for (const std::string& line : header)
      if (!line.empty()) Print(Centered(line));
  const LocalTime t = Now();
  PrintPair(A("ККМ ") + options.serial_number, A("ИНН ") + taxpayer_number);
  PrintPair(Fmt("%s %04d", A("ДОК").c_str(), document_number),
            Fmt("%02d.%02d.%02d %02d:%02d", t.day, t.month, t.year % 100, t.hour, t.minute));
  if (!title.empty()) Print(Centered(title));
}

void Register::Impl::EndDocument(bool fiscal) {
  if (!in_document) return;
  print_delay_ms = options.model.print_ms;
  if (fiscal) PrintPair(A("ЭКЛЗ ") + eklz_number, Fmt("%s %08d", A("КПК").c_str(), doc.number));
  in_document = false;
  // The journal keeps the fiscal documents only, so that reports printed from
  // it never feed on themselves.
  if (fiscal) {
    journal_lines += doc.lines.size();
    journal.push_back(std::move(doc));
    while (journal.size() > kMaxJournal || journal_lines > kMaxJournalLines) {
      journal_lines -= journal.front().lines.size();
      journal.pop_front();
    }
  }
  tape.Cut();
}

void Register::Impl::PrintTotals(const ShiftTotals& t) {
  PrintPair(A("ПРОДАЖИ"), Fmt("%d/", t.receipts) + FormatAmount(t.sales));
  PrintPair(A("ВОЗВРАТЫ"), Fmt("%d/", t.return_receipts) + FormatAmount(t.returns));
  PrintPair(A("АННУЛИРОВАНО"), Fmt("%d/", t.cancelled_receipts) + FormatAmount(t.cancelled));
  PrintPair(A("СКИДКИ"), FormatAmount(t.discounts));
  PrintPair(A("НАДБАВКИ"), FormatAmount(t.surcharges));
  PrintPair(A("ВНЕСЕНО"), FormatAmount(t.cash_in));
  PrintPair(A("ВЫПЛАЧЕНО"), FormatAmount(t.cash_out));
  for (int i = 0; i < kPaymentTypes; ++i)
    if (t.by_payment[i] != 0) PrintPair(payments[i].name, FormatAmount(t.by_payment[i]));
  PrintPair(A("СДАЧА"), FormatAmount(t.change));
  PrintPair(A("В КАССЕ"), FormatAmount(cash));
}

void Register::Impl::AddSale(uint8_t type, int64_t total,
                             const std::array<int64_t, kPaymentTypes>& by_payment, int64_t change,
                             const std::map<int, int64_t>& by_department) {
  const int64_t cash_flow = by_payment[0] - change;
  if (type == 0) {
    shift.sales += total;
    grand_sales += total;
    ++shift.receipts;
    cash += cash_flow;
    shift.change += change;
    shift.cash_tendered += by_payment[0];
    for (int i = 0; i < kPaymentTypes; ++i) {
      shift.by_payment[i] += by_payment[i];
      if (i != 0) shift.other_tendered += by_payment[i];
    }
    for (const auto& [dept, sum] : by_department) shift.by_department[dept] += sum;
  } else {
    shift.returns += total;
    grand_returns += total;
    ++shift.return_receipts;
    cash -= cash_flow;
  }
}

// ---- Commands ---------------------------------------------------------------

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

uint8_t Register::Impl::SetPassword(Call& c) {
  const std::string next = c.Text(4);
  if (c.error()) return c.error();
  password = next;
  return kOk;
}

uint8_t Register::Impl::SetHeader(Call& c) {
  const bool four = c.code() == cmd::kSetHeader;
  std::array<std::string, 6> text;
  for (size_t i = 0; i < (four ? 4u : 6u); ++i) text[i] = c.Text(four ? 38 : 40);
  if (c.error()) return c.error();
  if (shift_open) return kCloseShift;
  header = text;
  return kOk;
}

uint8_t Register::Impl::SetDate(Call& c) {
  const Day d = c.Date();
  const int minutes = c.Minutes();
  if (c.error()) return kBadTime;
  if (shift_open) return kCloseShift;
  const LocalTime target{d.year, d.month, d.day, minutes / 60, minutes % 60, 0};
  const LocalTime pc = options.clock ? options.clock() : PcLocalTime();
  clock_offset = ToSeconds(target) - ToSeconds(pc);
  return kOk;
}

uint8_t Register::Impl::GetDate(Call& c) {
  const LocalTime t = Now();
  c.Put(Fmt("%02d%02d%02d", t.day, t.month, t.year % 100));
  c.Put(Fmt("%02d%02d", t.hour, t.minute));
  return kOk;
}

uint8_t Register::Impl::SetPrinterParams(Call& c) {
  std::array<uint16_t, 3> p{c.Byte(), c.Byte(), c.Word()};
  if (c.error()) return c.error();
  printer_params = p;
  return kOk;
}

uint8_t Register::Impl::GetPrinterParams(Call& c) {
  c.PutByte(static_cast<uint8_t>(printer_params[0]));
  c.PutByte(static_cast<uint8_t>(printer_params[1]));
  c.PutWord(printer_params[2]);
  return kOk;
}

uint8_t Register::Impl::SetTail(Call& c) {
  std::array<std::string, 4> text;
  for (std::string& line : text) line = c.Text(40);
  if (c.error()) return c.error();
  if (receipt_open) return kDocumentState;
  tail = text;
  return kOk;
}

uint8_t Register::Impl::SetOperatorNames(Call& c) {
  // Three names or six, told apart by the number of fields.
  const size_t count = c.Left();
  if (count != 3 && count != 6) return kBadFormat;
  std::array<std::string, 6> names = operators;
  for (size_t i = 0; i < count; ++i) names[i] = c.Text(15);
  if (c.error()) return c.error();
  operators = names;
  return kOk;
}

uint8_t Register::Impl::SetPayment(Call& c) {
  const uint8_t index = c.Byte();
  PaymentType p;
  p.name = c.Text(19);
  p.second_line = c.Byte();
  p.change = c.Byte();
  p.currency = c.Byte();
  p.permitted = c.Byte();
  p.cross_course = c.Text(19);
  if (c.error()) return c.error();
  if (index >= kPaymentTypes) return kBadPaymentIndex;
  if (p.second_line > 1 || p.change > 1) return kFieldRange;
  if (shift_open) return kCloseShift;
  payments[index] = p;
  return kOk;
}

uint8_t Register::Impl::GetPayment(Call& c) {
  const uint8_t index = c.Byte();
  if (c.error()) return c.error();
  if (index >= kPaymentTypes) return kBadPaymentIndex;
  const PaymentType& p = payments[index];
  c.PutByte(index);
  c.Put(p.name);
  c.PutByte(p.second_line);
  c.PutByte(p.change);
  c.PutByte(p.currency);
  c.PutByte(p.permitted);
  c.Put(p.cross_course);
  return kOk;
}

uint8_t Register::Impl::SetDocParams(Call& c) {
  std::array<uint16_t, 3> p{c.Word(), c.Word(), c.Word()};
  if (c.error()) return c.error();
  doc_params = p;
  return kOk;
}

uint8_t Register::Impl::GetDocParams(Call& c) {
  for (uint16_t v : doc_params) c.PutWord(v);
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

uint8_t Register::Impl::ServiceWrite(Call& c) {
  c.Byte();
  const uint8_t length = c.Byte();
  for (int i = 0; i < length; ++i) c.Byte();
  if (c.error()) return c.error();
  return c.Left() == 0 ? kOk : kBadFormat;
}

uint8_t Register::Impl::ServiceRead(Call& c) {
  c.Byte();
  c.Byte();
  if (c.error()) return c.error();
  c.PutByte(0);
  return kOk;
}

uint8_t Register::Impl::GetVersions(Call& c) {
  for (const char* f : {"01", "01", "0100", "0100", "0100", "010126", "010126", "010126"}) c.Put(f);
  return kOk;
}

uint8_t Register::Impl::SetOptionRecord(Call& c) {
  const uint8_t index = c.Byte();
  std::array<std::string, 4> record{"", c.Text(4), "", ""};
  std::string b1, b2;
  PutHexByte(b1, c.Byte());
  PutHexByte(b2, c.Byte());
  if (c.error()) return c.error();
  record[2] = b1;
  record[3] = b2;
  option_records[index] = record;
  return kOk;
}

uint8_t Register::Impl::GetOptionRecord(Call& c) {
  const uint8_t index = c.Byte();
  if (c.error()) return c.error();
  const auto it = option_records.find(index);
  c.PutByte(index);
  c.Put(it == option_records.end() ? "0000" : it->second[1]);
  c.Put(it == option_records.end() ? "00" : it->second[2]);
  c.Put(it == option_records.end() ? "00" : it->second[3]);
  return kOk;
}

uint8_t Register::Impl::SetSerialNumber(Call& c) {
  const std::string serial = c.Text(11);
  if (c.error()) return c.error();
  if (shift_open) return kCloseShift;
  options.serial_number = serial;
  return kOk;
}

uint8_t Register::Impl::SetPortParams(Call& c) {
  std::array<std::string, 7> p;
  p[0] = c.Text(6);
  for (int i = 1; i <= 5; ++i)
    if (i == 3) {
      p[i] = c.Text(1);
    } else {
      std::string hex;
      PutHexByte(hex, c.Byte());
      p[i] = hex;
    }
  if (c.error()) return c.error();
  port_params = p;
  return kOk;
}

uint8_t Register::Impl::GetPortParams(Call& c) {
  c.Put("DRAVELT-01");
  for (int i = 0; i < 6; ++i) c.Put(port_params[i]);
  return kOk;
}

uint8_t Register::Impl::GetSerialNumber(Call& c) {
  c.Put(options.serial_number);
  return kOk;
}

uint8_t Register::Impl::GetFiscalNumbers(Call& c) {
  c.Put(options.serial_number);
  c.Put(registration_number);
  c.Put(taxpayer_number);
  c.Put(fiscalized);
  c.Put(eklz_number);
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

// ---- Receipts ---------------------------------------------------------------

uint8_t Register::Impl::OpenReceipt(Call& c) {
  const bool slip = c.code() == cmd::kStartSlipReceipt;
  uint8_t type = c.Byte();
  const std::string oper = c.Text(16);
  const std::string table = c.Text(16);
  const std::string place = c.Text(16);
  std::string account;
  if (slip) {
    account = c.Text(30);
    for (int i = 0; i < 3; ++i) c.Byte();
    for (int i = 0; i < 4; ++i) c.Word();
    c.Byte();
  } else {
    c.Byte();  // copies
    account = c.Text(30);
  }
  const std::string text = c.Rest();
  if (c.error()) return c.error();
  if (receipt_open) return kDocumentState;
  if (!shift_open) return kShiftNotOpen;
  if (type > 1) return kFieldRange;
  receipt = Receipt{};
  receipt.type = type;
  receipt_open = true;
  receipt_slip = slip;
  ++receipt_number;
  operator_name = oper;
  BeginDocument(type == 0 ? A("ПРОДАЖА") : A("ВОЗВРАТ ПРОДАЖИ"));
  receipt.number = document_number;
  PrintPair(A("КАССИР ") + oper, Fmt("%s %d", A("СМЕНА").c_str(), shift_number));
  PrintPair(Fmt("%s %04d", A("ЧЕК").c_str(), receipt_number), slip ? A("НА БЛАНКЕ") : "");
  if (!table.empty()) Print(A("СТОЛ ") + table);
  if (!place.empty()) Print(A("МЕСТО ") + place);
  if (!account.empty()) Print(A("СЧЕТ ") + account);
  if (!text.empty()) Print(text);
  Print(std::string(Tape::kWidth, '-'));
  c.PutWord(static_cast<uint16_t>(receipt.number));
  return kOk;
}

uint8_t Register::Impl::Item(Call& c) {
  const bool by_department = c.code() == cmd::kItemDepReceipt;
  std::string name, ware_code, measure, section;
  int department = 0;
  int article = 0;
  int64_t price = 0, quantity = 0;
  if (by_department) {
    department = c.Byte();
    article = c.Byte();
    price = c.Money();
    quantity = c.Quantity();
    measure = c.Text(3);
    ware_code = c.Text(20);
  } else {
    name = c.Text(40);
    ware_code = c.Text(20);
    price = c.Money();
    quantity = c.Quantity();
    measure = c.Text(3);
    c.Byte();  // kind of ware
    section = c.Text(20);
  }
  const std::string text = c.Rest();
  if (c.error()) return c.error();
  if (!receipt_open || receipt.phase != Receipt::Phase::Items) return kDocumentState;
  if (price < 0 || quantity < 0) return kNegativeSum;
  if (quantity == 0 || price > kMaxAmount || quantity > 99999999) return kFieldRange;
  if (by_department) {
    const auto dept = departments.find(department);
    if (dept == departments.end()) return kNoSuchCatalogueEntry;
    name = dept->second.name;
    if (article != 0) {
      const auto art = dept->second.articles.find(article);
      if (art == dept->second.articles.end()) return kNoSuchCatalogueEntry;
      name = art->second.name;
    }
  }
  if (receipt.items >= kMaxItems) return kTooManyLines;
  const int64_t sum = (price * quantity + 500) / 1000;
  if (receipt.subtotal + sum > kMaxAmount) return kCounterOverflow;
  ++receipt.items;
  receipt.subtotal += sum;
  receipt.last_item = sum;
  receipt.by_department[department] += sum;
  Print(name.empty() ? A("ТОВАР") : name);
  PrintPair("  " + FormatCount(quantity) + (measure.empty() ? "" : " " + measure) + " x " +
                FormatAmount(price),
            "=" + FormatAmount(sum));
  if (!ware_code.empty()) Print(A("  КОД ") + ware_code);
  if (by_department) Print(Fmt("  %s %02d", A("ОТДЕЛ").c_str(), department));
  if (!section.empty()) Print(A("  СЕКЦИЯ ") + section);
  if (!text.empty()) Print(text);
  c.PutMoney(sum);
  c.PutMoney(receipt.subtotal);
  return kOk;
}

uint8_t Register::Impl::SubTotal(Call& c) {
  const std::string text = c.Rest();
  if (!receipt_open || receipt.items == 0 || receipt.phase == Receipt::Phase::Tendering)
    return kDocumentState;
  PrintPair(A("ПОДИТОГ"), "=" + FormatAmount(receipt.subtotal));
  if (!text.empty()) Print(text);
  c.PutMoney(receipt.subtotal);
  return kOk;
}

uint8_t Register::Impl::Total(Call& c) {
  const std::string text = c.Rest();
  if (!receipt_open || receipt.items == 0) return kDocumentState;
  if (receipt.phase == Receipt::Phase::Items) {
    receipt.phase = Receipt::Phase::Totaled;
    Print(std::string(Tape::kWidth, '-'));
    PrintPair(A("ИТОГ"), "=" + FormatAmount(receipt.subtotal));
  }
  if (!text.empty()) Print(text);
  c.PutMoney(receipt.subtotal);
  return kOk;
}

uint8_t Register::Impl::Commission(Call& c) {
  const uint8_t kind = c.Byte();
  const int64_t percent = c.Quantity();
  const int64_t sum = c.Money();
  const std::string text = c.Rest();
  if (c.error()) return c.error();
  if (!receipt_open || receipt.items == 0 || receipt.phase != Receipt::Phase::Items)
    return kDocumentState;
  // Bit 0: surcharge rather than discount; bit 1: on the last item rather
  // than on the subtotal.
  if (kind > 3) return kFieldRange;
  if (percent < 0 || sum < 0) return kNegativeSum;
  if ((percent == 0 && sum == 0) || percent > 100000 || sum > kMaxAmount) return kFieldRange;
  const bool on_item = (kind & 2) != 0;
  const bool discount = (kind & 1) == 0;
  const int64_t base = on_item ? receipt.last_item : receipt.subtotal;
  const int64_t amount = sum > 0 ? sum : (base * percent + 50000) / 100000;
  if (discount && amount > base) return kNegativeSum;
  if (!discount && receipt.subtotal + amount > kMaxAmount) return kCounterOverflow;
  const int64_t signed_amount = discount ? -amount : amount;
  receipt.subtotal += signed_amount;
  if (on_item) receipt.last_item += signed_amount;
  (discount ? receipt.discounts : receipt.surcharges) += amount;
  std::string label = discount ? A("СКИДКА") : A("НАДБАВКА");
  if (sum == 0) label += " " + FormatCount(percent) + "%";
  PrintPair(label, (discount ? "-" : "+") + FormatAmount(amount));
  if (!text.empty()) Print(text);
  c.PutMoney(amount);
  c.PutMoney(base);
  c.PutMoney(receipt.subtotal);
  return kOk;
}

uint8_t Register::Impl::Tender(Call& c) {
  const uint8_t type = c.Byte();
  const int64_t sum = c.Money();
  const std::string card = c.Text(40);
  const std::string text = c.Rest();
  if (c.error()) return c.error();
  if (!receipt_open || receipt.items == 0) return kDocumentState;
  const int64_t remaining = receipt.subtotal - receipt.tendered;
  if (remaining <= 0) return kDocumentState;
  if (type >= kPaymentTypes || payments[type].name.empty()) return kBadPayment;
  const uint8_t permitted = payments[type].permitted;
  if (permitted != 0 && (permitted & (1u << receipt.type)) == 0) return kBadPayment;
  if (sum < 0) return kNegativeSum;
  if (sum == 0 || sum > kMaxAmount) return kFieldRange;
  if (sum > remaining && payments[type].change == 0) return kBadOperation;
  if (receipt.phase != Receipt::Phase::Tendering) {
    if (receipt.phase == Receipt::Phase::Items) {
      Print(std::string(Tape::kWidth, '-'));
      PrintPair(A("ИТОГ"), "=" + FormatAmount(receipt.subtotal));
    }
    receipt.phase = Receipt::Phase::Tendering;
  }
  receipt.tendered += sum;
  receipt.by_payment[type] += sum;
  PrintPair(payments[type].name, "=" + FormatAmount(sum));
  if (!card.empty()) Print("  " + card);
  if (!text.empty()) Print(text);
  c.PutMoney(std::max<int64_t>(0, receipt.subtotal - receipt.tendered));
  c.PutMoney(std::max<int64_t>(0, receipt.tendered - receipt.subtotal));
  return kOk;
}

uint8_t Register::Impl::CloseReceipt(Call&) {
  if (!receipt_open || receipt.items == 0 || receipt.tendered < receipt.subtotal)
    return kDocumentState;
  const int64_t change = receipt.tendered - receipt.subtotal;
  if (receipt.type == 1) {
    if (cash - (receipt.by_payment[0] - change) < 0) return kNegativeCash;
    if (shift.sales - shift.returns - receipt.subtotal < 0) return kNegativeDayTotal;
  }
  if (receipt.phase == Receipt::Phase::Items) {
    Print(std::string(Tape::kWidth, '-'));
    PrintPair(A("ИТОГ"), "=" + FormatAmount(receipt.subtotal));
  }
  if (change > 0) PrintPair(A("СДАЧА"), "=" + FormatAmount(change));
  for (const std::string& line : tail)
    if (!line.empty()) Print(Centered(line));
  shift.discounts += receipt.discounts;
  shift.surcharges += receipt.surcharges;
  AddSale(receipt.type, receipt.subtotal, receipt.by_payment, change, receipt.by_department);
  receipt_open = false;
  EndDocument(true);
  return kOk;
}

uint8_t Register::Impl::CancelReceipt(Call&) {
  if (!receipt_open) return kDocumentState;
  Print(std::string(Tape::kWidth, '-'));
  PrintPair(A("ЧЕК АННУЛИРОВАН"), "=" + FormatAmount(receipt.subtotal));
  shift.cancelled += receipt.subtotal;
  ++shift.cancelled_receipts;
  receipt_open = false;
  // Counted at the close, a receipt that never closed was never counted.
  if (options.model.counts_at_close) --receipt_number;
  EndDocument(true);
  return kOk;
}

// ---- Catalogue --------------------------------------------------------------

uint8_t Register::Impl::SetDepartments(Call& c) {
  if (c.Left() % 2 != 0) return kBadFormat;
  std::map<int, Department> next;
  bool duplicate = false;
  while (c.More()) {
    const int number = c.Byte();
    const std::string name = c.Text(10);
    if (!next.emplace(number, Department{name, {}}).second) duplicate = true;
  }
  if (c.error()) return c.error();
  if (duplicate) return kCatalogueExists;
  if (next.size() > kMaxDepartments) return kNoRoomForArticle;
  for (const auto& [number, dept] : departments) {
    const auto kept = next.find(number);
    if (kept == next.end()) {
      if (!dept.articles.empty()) return kDepartmentHasArticles;
    } else {
      kept->second.articles = dept.articles;
    }
  }
  departments = std::move(next);
  return kOk;
}

uint8_t Register::Impl::GetDepartments(Call& c) {
  for (const auto& [number, dept] : departments) {
    c.PutByte(static_cast<uint8_t>(number));
    c.Put(dept.name);
  }
  return kOk;
}

uint8_t Register::Impl::SetArticles(Call& c) {
  const int number = c.Byte();
  if (c.error() || c.Left() % 3 != 0) return c.error() != 0 ? c.error() : uint8_t{kBadFormat};
  std::map<int, Article> next;
  bool duplicate = false;
  while (c.More()) {
    const int art = c.Byte();
    Article a;
    a.flag = c.Byte();
    a.name = c.Text(10);
    if (!next.emplace(art, a).second) duplicate = true;
  }
  if (c.error()) return c.error();
  const auto dept = departments.find(number);
  if (dept == departments.end()) return kNoSuchCatalogueEntry;
  if (duplicate) return kCatalogueExists;
  if (next.size() > kMaxArticles) return kNoRoomForArticle;
  dept->second.articles = std::move(next);
  return kOk;
}

uint8_t Register::Impl::GetArticles(Call& c) {
  const int number = c.Byte();
  if (c.error()) return c.error();
  const auto dept = departments.find(number);
  if (dept == departments.end()) return kNoSuchCatalogueEntry;
  for (const auto& [art, a] : dept->second.articles) {
    c.PutByte(static_cast<uint8_t>(art));
    c.PutByte(a.flag);
    c.Put(a.name);
  }
  return kOk;
}

}  // namespace dax::emu
