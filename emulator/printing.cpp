// Documents printed to the tape as the register lays them out, the journal
// of fiscal documents behind the EKLZ reports, and the totals a sale adds to.
#include "emulator/fiscal_text.h"

namespace dax::emu {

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

}  // namespace dax::emu
