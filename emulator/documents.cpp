// Slip documents laid out on a virtual sheet, the EKLZ and fiscal memory
// reports and the electronic journal, all printed from what the register
// recorded.
#include <algorithm>
#include <cstdio>

#include "emulator/commands.h"
#include "emulator/fiscal_text.h"
#include "emulator/register_impl.h"

namespace dax::emu {
namespace {

// Pads to two digits but does not cut: 3 gives "03" and 123 stays "123". A long label is truncated
// by the buffer.
std::string Fmt2(const char* label, int value) {
  char buffer[96];
  std::snprintf(buffer, sizeof buffer, "%s %02d", label, value);
  return buffer;
}

// Line and column count from 0. The font is read from the request, but Sheet places text by line
// and column alone.
struct Pos {
  uint16_t line = 0;
  uint16_t column = 0;
  uint8_t font = 0;
};

// Takes three fields off the request, so calls must follow the order of the request exactly.
// Inside braces, as in the push_back calls of Slip, evaluation runs left to right, which keeps
// that order.
Pos ReadPos(Call& c) {
  Pos p;
  p.line = c.Word();
  p.column = c.Word();
  p.font = c.Byte();
  return p;
}

// A piece of text waiting for its place; Slip collects these and puts none on the sheet until the
// whole request has passed its checks.
struct Placed {
  Pos pos;
  std::string text;
};

// A grid of characters that grows only as far as the lowest line and the rightmost column used, so
// untouched lines at the bottom are not printed.
class Sheet {
 public:
  explicit Sheet(uint16_t left_offset) : left_(left_offset) {}
  bool Fits(const Pos& p) const {
    // The left offset uses up columns: with an offset of 5, the last usable column is
    // kSheetColumns - 6.
    return p.line < kSheetLines && p.column + static_cast<size_t>(left_) < kSheetColumns;
  }
  // Text running past the right edge is cut, and a later piece overwrites an earlier one. Putting
  // "C" at column 3 of a row "AB" pads the gap and gives "AB C".
  void Put(const Placed& f) {
    if (!Fits(f.pos)) return;
    if (rows_.size() <= f.pos.line) rows_.resize(f.pos.line + 1u);
    std::string& row = rows_[f.pos.line];
    const size_t col = f.pos.column + static_cast<size_t>(left_);
    const std::string text = f.text.substr(0, kSheetColumns - col);
    if (row.size() < col + text.size()) row.resize(col + text.size(), ' ');
    row.replace(col, text.size(), text);
  }
  const std::vector<std::string>& rows() const { return rows_; }

 private:
  uint16_t left_;
  std::vector<std::string> rows_;
};

std::string DayDots(const Day& d) {
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "%02d.%02d.%02d", d.day % 100, d.month % 100, d.year % 100);
  return buffer;
}

}  // namespace

// Serves four commands in three steps: read every field in request order, check, then print and
// book. All refusals return before BeginDocument, so a refused slip prints nothing and changes no
// totals.
uint8_t Register::Impl::Slip(Call& c) {
  const int code = c.code();
  const bool plus = code == cmd::kPrintFiscalSlipPlus || code == cmd::kPrintFiscalReceiptPlus;
  const bool on_sheet = code == cmd::kPrintFiscalSlip || code == cmd::kPrintFiscalSlipPlus;
  const uint8_t type = c.Byte();
  // The plus forms carry a list of payments further on instead of this single type.
  const uint8_t pay_type = plus ? 0 : c.Byte();
  // Read only to keep the fields after them in step.
  for (int i = 0; i < 4; ++i) c.Byte();  // flip offset, page, copies across and down
  const uint16_t left_offset = c.Word();
  c.Word();  // gap between copies
  c.Byte();
  std::vector<Placed> placed;
  const LocalTime now = Now();
  char date[16], time[16];
  std::snprintf(date, sizeof date, "%02d.%02d.%02d", now.day, now.month, now.year % 100);
  std::snprintf(time, sizeof time, "%02d:%02d", now.hour, now.minute);
  char number[32];
  // One past the current document number: 41 prints as 0042.
  std::snprintf(number, sizeof number, "%s%04d", A("№").c_str(), day.document_number + 1);
  placed.push_back({ReadPos(c), options.serial_number});
  placed.push_back({ReadPos(c), number});
  Pos oper_no_pos, dep_pos, art_pos;
  int department = 0;
  int article = 0;
  if (plus) oper_no_pos = ReadPos(c);
  placed.push_back({ReadPos(c), date});
  placed.push_back({ReadPos(c), time});
  placed.push_back({ReadPos(c), A("ИНН ") + settings.taxpayer_number});
  if (plus) {
    dep_pos = ReadPos(c);
    department = c.Byte();
    art_pos = ReadPos(c);
    article = c.Byte();
  }
  const Pos oper_pos = ReadPos(c);
  const std::string oper_name = c.Text(80);
  const Pos sum_pos = ReadPos(c);
  const int64_t sum = c.Money();
  // Problems are noted in flags while reading goes on, so that a malformed request is reported as
  // such first and the other errors follow in the fixed order below.
  bool too_many = false;
  bool negative = sum < 0;
  bool bad_payment = false;
  std::vector<std::pair<int, int64_t>> sub_departments;
  std::array<int64_t, kPaymentTypes> by_payment{};
  int64_t paid = 0;
  if (plus) {
    const int subs = c.Byte();
    too_many |= subs > 16;
    // Stops at the first failed read, so a large count with no fields behind it does not spin.
    for (int i = 0; i < subs && c.error() == 0; ++i) {
      // Read in a statement of its own: the order in which function arguments are evaluated is
      // unspecified, so two reads in one call could swap.
      const int n = c.Byte();
      sub_departments.emplace_back(n, c.Money());
      negative |= sub_departments.back().second < 0;
    }
    const int pays = c.Byte();
    too_many |= pays > 6;
    for (int i = 0; i < pays && c.error() == 0; ++i) {
      const Pos p = ReadPos(c);
      const uint8_t mode = c.Byte();
      const int64_t amount = c.Money();
      // The entry's fields have all been read by now, so skipping a bad one leaves the next entry
      // in step.
      if (mode >= kPaymentTypes || settings.payments[mode].name.empty()) {
        bad_payment = true;
        continue;
      }
      negative |= amount < 0;
      by_payment[mode] += amount;
      paid += amount;
      placed.push_back({p, settings.payments[mode].name + " =" + FormatAmount(amount)});
    }
    // With no payments listed, the whole sum counts as paid in type 0, leaving no change.
    if (pays == 0) {
      by_payment[0] = sum;
      paid = sum;
    }
  } else {
    // The plain forms pay the exact sum in one type, so change comes out as 0. The range test
    // comes first because it guards the index.
    bad_payment = pay_type >= kPaymentTypes || settings.payments[pay_type].name.empty();
    if (!bad_payment) by_payment[pay_type] = sum;
    paid = sum;
  }
  const int frees = c.Byte();
  too_many |= frees > 248;
  for (int i = 0; i < frees && c.error() == 0; ++i) {
    const Pos p = ReadPos(c);
    c.Byte();  // print mode
    c.Byte();  // journal number
    placed.push_back({p, c.Text(80)});
  }
  // Field errors come before leftover fields, and both before any look at the register's state.
  if (c.error()) return c.error();
  if (c.More()) return kBadFormat;
  if (day.receipt_open) return kDocumentState;
  if (!day.shift_open) return kShiftNotOpen;
  if (type > 1) return kFieldRange;
  if (too_many) return kTooManyLines;
  if (negative) return kNegativeSum;
  if (sum > kMaxAmount) return kFieldRange;
  if (bad_payment) return kBadPayment;
  if (paid < sum) return kDocumentState;
  // Not negative after the check above: 1500 paid on 1000 gives 500.
  const int64_t change = paid - sum;
  if (type == 1) {
    // A return takes the cash paid less the change out of the drawer: 1500 in cash with 500 change
    // needs 1000, so a drawer holding 900 refuses it.
    if (day.cash - (by_payment[0] - change) < 0) return kNegativeCash;
    if (day.shift.sales - day.shift.returns - sum < 0) return kNegativeDayTotal;
  }

  placed.push_back({oper_pos, oper_name});
  placed.push_back({sum_pos, "=" + FormatAmount(sum)});
  if (plus) {
    // Numbers start at 1 and 0 means no match. With the same name set twice, the last one wins.
    int oper_number = 0;
    for (size_t i = 0; i < settings.operators.size(); ++i)
      if (!oper_name.empty() && settings.operators[i] == oper_name)
        oper_number = static_cast<int>(i + 1);
    placed.push_back({oper_no_pos, Fmt2(A("КАССИР").c_str(), oper_number)});
    placed.push_back({dep_pos, Fmt2(A("ОТД").c_str(), department)});
    // The number is the fallback; a name from the settings replaces it when both the department
    // and the article are known.
    std::string art_text = Fmt2(A("ТОВ").c_str(), article);
    const auto dept = settings.departments.find(department);
    if (dept != settings.departments.end()) {
      const auto art = dept->second.articles.find(article);
      if (art != dept->second.articles.end()) art_text = art->second.name;
    }
    placed.push_back({art_pos, art_text});
  }
  Sheet sheet(left_offset);
  // Checked for every piece before the first Put, which would silently drop one that does not fit.
  for (const Placed& f : placed)
    if (!sheet.Fits(f.pos)) return kFieldRange;
  for (const Placed& f : placed) sheet.Put(f);

  const std::string kind = type == 0 ? A("ПРОДАЖА") : A("ВОЗВРАТ ПРОДАЖИ");
  BeginDocument(on_sheet ? A("ВКЛАДНОЙ ЛИСТ: ") + kind : kind, !on_sheet);
  if (on_sheet) PrintWide(std::string(kSheetColumns / 2, '='));
  for (const std::string& row : sheet.rows()) PrintWide(row);
  if (on_sheet) PrintWide(std::string(kSheetColumns / 2, '='));
  for (const auto& [n, amount] : sub_departments)
    PrintPair(Fmt2(A("ПОДОТДЕЛ").c_str(), n), "=" + FormatAmount(amount));
  if (change > 0) PrintPair(A("СДАЧА"), "=" + FormatAmount(change));
  // The whole sum is booked to one department, 0 in the plain forms. The sub-departments are
  // printed only.
  AddSale(type, sum, by_payment, change, {{department, sum}});
  EndDocument(true);
  return kOk;
}

// Prints the recorded lines as they are, then a dotted line to separate documents.
void Register::Impl::Reprint(const JournalDoc& d) {
  for (const std::string& line : d.lines) PrintWide(line);
  PrintWide(std::string(Tape::kWidth, '.'));
}

// Adds up the given shifts, printing each one only when full. The sums go back through the
// references, because FiscalMemoryReport also puts them in its answer.
void Register::Impl::PrintShiftRange(const std::vector<const ShiftRecord*>& records, bool full,
                                     int64_t& sales, int64_t& returns) {
  sales = 0;
  returns = 0;
  for (const ShiftRecord* r : records) {
    sales += r->totals.sales;
    returns += r->totals.returns;
    // Placed after the sums, so a short report still totals every shift.
    if (!full) continue;
    PrintPair(Fmt2(A("СМЕНА").c_str(), r->number), DayDots(r->closed));
    PrintPair(A("  ПРОДАЖИ"), FormatAmount(r->totals.sales));
    PrintPair(A("  ВОЗВРАТЫ"), FormatAmount(r->totals.returns));
  }
  if (records.empty()) Print(Centered(A("НЕТ ДАННЫХ")));
  PrintPair(A("ИТОГО ПРОДАЖИ"), FormatAmount(sales));
  PrintPair(A("ИТОГО ВОЗВРАТЫ"), FormatAmount(returns));
}

// The switch finishes the reports on one subject; the two range reports leave it by default and
// share the code below.
uint8_t Register::Impl::EklzReport(Call& c) {
  const int code = c.code();
  std::vector<const JournalDoc*> docs;
  switch (code) {
    case cmd::kEklzActivation:
      BeginDocument(A("ОТЧЕТ АКТИВИЗАЦИИ ЭКЛЗ"));
      PrintPair(A("ЭКЛЗ"), settings.eklz_number);
      PrintPair(A("РЕГ. НОМЕР"), settings.registration_number);
      PrintPair(A("ИНН"), settings.taxpayer_number);
      PrintPair(A("АКТИВИЗАЦИЯ"), settings.fiscalized);
      EndDocument(false);
      return kOk;
    case cmd::kEklzJournal: {
      const int n = c.Word();
      if (c.error()) return c.error();
      // Collected before BeginDocument, so the report being printed cannot include itself.
      for (const JournalDoc& d : day.journal)
        if (d.shift == n) docs.push_back(&d);
      if (docs.empty()) return kNoEklzData;
      BeginDocument(A("КОНТРОЛЬНАЯ ЛЕНТА ЭКЛЗ"));
      PrintPair(A("СМЕНА"), std::to_string(n));
      for (const JournalDoc* d : docs) Reprint(*d);
      EndDocument(false);
      return kOk;
    }
    case cmd::kEklzShiftTotals: {
      const int n = c.Word();
      if (c.error()) return c.error();
      // The open shift is taken first, but a closed record with the same number replaces it.
      const ShiftTotals* totals = day.shift_open && n == day.shift_number ? &day.shift : nullptr;
      for (const ShiftRecord& r : day.fiscal_memory)
        if (r.number == n) totals = &r.totals;
      if (totals == nullptr) return kNoEklzData;
      // Keeps the figures as they stood before the report's own document began.
      const ShiftTotals copy = *totals;
      BeginDocument(A("ИТОГИ СМЕНЫ ЭКЛЗ"));
      PrintPair(A("СМЕНА"), std::to_string(n));
      PrintTotals(copy);
      EndDocument(false);
      return kOk;
    }
    case cmd::kEklzDocumentByKpk: {
      const std::string kpk = c.Text(8);
      if (c.error()) return c.error();
      // At least one character and digits only, so stoi always finds a number; leading zeros do
      // not matter, as "0042" gives 42.
      if (kpk.empty() ||
          !std::all_of(kpk.begin(), kpk.end(), [](char ch) { return ch >= '0' && ch <= '9'; }))
        return kBadField;
      const int n = std::stoi(kpk);
      for (const JournalDoc& d : day.journal)
        if (d.number == n) docs.push_back(&d);
      if (docs.empty()) return kNoEklzData;
      BeginDocument(A("ДОКУМЕНТ ПО НОМЕРУ КПК"));
      Reprint(*docs.front());
      EndDocument(false);
      return kOk;
    }
    default:
      break;
  }
  // By dates or by shift numbers; kinds 4 and 6 are full, 5 and 7 short.
  const uint8_t kind = c.Byte();
  std::vector<const ShiftRecord*> records;
  if (code == cmd::kEklzShiftsByDate) {
    const Day from = c.Date();
    const Day to = c.Date();
    c.Byte();
    // A bad date has its own code in this report; other field errors pass through unchanged.
    if (c.error()) return c.error() == kBadTime ? uint8_t{kBadEklzDate} : c.error();
    if (kind != 4 && kind != 5) return kFieldRange;
    for (const ShiftRecord& r : day.fiscal_memory)
      if (from <= r.closed && r.closed <= to) records.push_back(&r);
  } else {
    const int from = c.Word();
    const int to = c.Word();
    c.Byte();
    if (c.error()) return c.error();
    // Reversed shift numbers are a range error here, whereas reversed dates match no shift and end
    // in kNoEklzData.
    if ((kind != 6 && kind != 7) || from > to) return kFieldRange;
    for (const ShiftRecord& r : day.fiscal_memory)
      if (r.number >= from && r.number <= to) records.push_back(&r);
  }
  if (records.empty()) return kNoEklzData;
  const bool full = kind == 4 || kind == 6;
  BeginDocument(full ? A("ПОЛНЫЙ ОТЧЕТ ЭКЛЗ") : A("КРАТКИЙ ОТЧЕТ ЭКЛЗ"));
  int64_t sales = 0, returns = 0;
  PrintShiftRange(records, full, sales, returns);
  EndDocument(false);
  return kOk;
}

// Selects closed shifts by date or number, both ends included. An empty selection still prints a
// report with zero totals, where EklzReport refuses.
uint8_t Register::Impl::FiscalMemoryReport(Call& c) {
  const int code = c.code();
  c.Text(16);  // the tax inspector's password
  std::vector<const ShiftRecord*> records;
  if (code == cmd::kFiscalReportFullByDate || code == cmd::kFiscalReportShortByDate) {
    const Day from = c.Date();
    const Day to = c.Date();
    if (c.error()) return c.error();
    for (const ShiftRecord& r : day.fiscal_memory)
      if (from <= r.closed && r.closed <= to) records.push_back(&r);
  } else {
    const int from = c.Word();
    const int to = c.Word();
    if (c.error()) return c.error();
    for (const ShiftRecord& r : day.fiscal_memory)
      if (r.number >= from && r.number <= to) records.push_back(&r);
  }
  const bool full = code == cmd::kFiscalReportFullByDate || code == cmd::kFiscalReportFullByShift;
  BeginDocument(full ? A("ПОЛНЫЙ ФИСКАЛЬНЫЙ ОТЧЕТ") : A("КРАТКИЙ ФИСКАЛЬНЫЙ ОТЧЕТ"));
  int64_t sales = 0, returns = 0;
  PrintShiftRange(records, full, sales, returns);
  EndDocument(false);
  // The answer carries sales first, then returns.
  c.PutMoney(sales);
  c.PutMoney(returns);
  return kOk;
}

// Reprints the documents of the current shift number without asking whether the shift is open.
// With none recorded it prints a notice and still succeeds.
uint8_t Register::Impl::PrintEjournal(Call&) {
  std::vector<const JournalDoc*> docs;
  for (const JournalDoc& d : day.journal)
    if (d.shift == day.shift_number) docs.push_back(&d);
  BeginDocument(A("ЭЛЕКТРОННЫЙ ЖУРНАЛ"));
  PrintPair(A("СМЕНА"), std::to_string(day.shift_number));
  for (const JournalDoc* d : docs) Reprint(*d);
  if (docs.empty()) Print(Centered(A("НЕТ ДАННЫХ")));
  EndDocument(false);
  return kOk;
}

}  // namespace dax::emu
