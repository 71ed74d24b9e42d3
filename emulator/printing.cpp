// Documents printed to the tape as the register lays them out, the journal
// of fiscal documents behind the EKLZ reports, and the totals a sale adds to.
#include "emulator/fiscal_text.h"

namespace dax::emu {

// Runs a document from BeginDocument to EndDocument: while day.in_document is set, a printed line
// goes to the tape and to day.doc, and a fiscal end moves day.doc into the bounded journal. The
// copy in day.doc stops at 10000 lines while the tape goes on. AddSale prints nothing: it posts a
// receipt to the shift, the grand totals and the cash.
void Register::Impl::Print(const std::string& ansi) {
  tape.Line(ansi);
  if (day.in_document && day.doc.lines.size() < 10000) day.doc.lines.push_back(ansi);
}

void Register::Impl::PrintWide(const std::string& ansi) {
  tape.Wide(ansi);
  if (day.in_document && day.doc.lines.size() < 10000) day.doc.lines.push_back(ansi);
}

void Register::Impl::PrintPair(const std::string& left, const std::string& right) {
  for (const std::string& line : Paired(left, right)) Print(line);
}

void Register::Impl::BeginDocument(const std::string& title, bool with_header) {
  // A document still open is ended as not fiscal, so its lines do not reach the journal.
  if (day.in_document) EndDocument(false);
  day.in_document = true;
  ++day.document_number;
  // Set up before the first Print, which already appends the header lines to day.doc.
  day.doc = JournalDoc{day.document_number, day.shift_number, Today(), {}};
  if (with_header)
    for (const std::string& line : settings.header)
      if (!line.empty()) Print(Centered(line));
  const LocalTime t = Now();
  PrintPair(A("ККМ ") + options.serial_number, A("ИНН ") + settings.taxpayer_number);
  PrintPair(Fmt("%s %04d", A("ДОК").c_str(), day.document_number),
            Fmt("%02d.%02d.%02d %02d:%02d", t.day, t.month, t.year % 100, t.hour, t.minute));
  if (!title.empty()) Print(Centered(title));
}

void Register::Impl::EndDocument(bool fiscal) {
  if (!day.in_document) return;
  // Send adds this to the delay of the next answer it lets out, then clears it.
  day.print_delay_ms = options.model.print_ms;
  if (fiscal)
    PrintPair(A("ЭКЛЗ ") + settings.eklz_number, Fmt("%s %08d", A("КПК").c_str(), day.doc.number));
  day.in_document = false;
  // The journal keeps the fiscal documents only, so that reports printed from
  // it never feed on themselves.
  if (fiscal) {
    // Counted before the move takes the lines out of day.doc.
    day.journal_lines += day.doc.lines.size();
    day.journal.push_back(std::move(day.doc));
    // The oldest documents go until both limits hold; one longer than kMaxJournalLines pushes
    // itself out too.
    while (day.journal.size() > kMaxJournal || day.journal_lines > kMaxJournalLines) {
      day.journal_lines -= day.journal.front().lines.size();
      day.journal.pop_front();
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
    if (t.by_payment[i] != 0) PrintPair(settings.payments[i].name, FormatAmount(t.by_payment[i]));
  PrintPair(A("СДАЧА"), FormatAmount(t.change));
  // Taken from day, not from t: the cash as it stands now, whichever totals are printed.
  PrintPair(A("В КАССЕ"), FormatAmount(day.cash));
}

void Register::Impl::AddSale(uint8_t type, int64_t total,
                             const std::array<int64_t, kPaymentTypes>& by_payment, int64_t change,
                             const std::map<int, int64_t>& by_department) {
  // Payment type 0 is the cash: 1000 tendered with 250 change puts 750 into the drawer, or takes
  // 750 out on a return.
  const int64_t cash_flow = by_payment[0] - change;
  if (type == 0) {
    day.shift.sales += total;
    day.grand_sales += total;
    ++day.shift.receipts;
    day.cash += cash_flow;
    day.shift.change += change;
    day.shift.cash_tendered += by_payment[0];
    for (int i = 0; i < kPaymentTypes; ++i) {
      day.shift.by_payment[i] += by_payment[i];
      if (i != 0) day.shift.other_tendered += by_payment[i];
    }
    for (const auto& [dept, sum] : by_department) day.shift.by_department[dept] += sum;
  } else {
    // A return leaves the shift's tenders, change and departments as they are.
    day.shift.returns += total;
    day.grand_returns += total;
    ++day.shift.return_receipts;
    day.cash -= cash_flow;
  }
}

}  // namespace dax::emu
