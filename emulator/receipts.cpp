// A receipt from its opening to its close or cancellation: items, subtotal,
// discounts and surcharges, tenders.
#include <algorithm>

#include "emulator/commands.h"
#include "emulator/fiscal_text.h"

namespace dax::emu {

// Carries a receipt through its phases: items and commissions are taken in Items, Total moves it
// to Totaled, the first Tender to Tendering, and CloseReceipt posts it through AddSale. The
// handlers share day.receipt and make their checks before they change or print anything, so a
// refused request leaves the receipt as it was. Cash and sales totals move at the close and not
// before, which lets CancelReceipt drop a partly paid receipt without undoing any payment.
uint8_t Register::Impl::OpenReceipt(Call& c) {
  const bool slip = c.code() == cmd::kStartSlipReceipt;
  uint8_t type = c.Byte();
  const std::string oper = c.Text(16);
  const std::string table = c.Text(16);
  const std::string place = c.Text(16);
  std::string account;
  if (slip) {
    account = c.Text(30);
    // Read and dropped, to bring the call to the text that follows them.
    for (int i = 0; i < 3; ++i) c.Byte();
    for (int i = 0; i < 4; ++i) c.Word();
    c.Byte();
  } else {
    c.Byte();  // copies
    account = c.Text(30);
  }
  const std::string text = c.Rest();
  // One check covers all the reads above, so nothing is changed on a request with a bad field.
  if (c.error()) return c.error();
  if (day.receipt_open) return kDocumentState;
  if (!day.shift_open) return kShiftNotOpen;
  if (type > 1) return kFieldRange;
  day.receipt = Receipt{};
  day.receipt.type = type;
  day.receipt_open = true;
  day.receipt_slip = slip;
  ++day.receipt_number;
  day.operator_name = oper;
  BeginDocument(type == 0 ? A("ПРОДАЖА") : A("ВОЗВРАТ ПРОДАЖИ"));
  // Must follow BeginDocument, which has just advanced document_number; this number, not the
  // receipt's, goes back in the answer.
  day.receipt.number = day.document_number;
  PrintPair(A("КАССИР ") + oper, Fmt("%s %d", A("СМЕНА").c_str(), day.shift_number));
  PrintPair(Fmt("%s %04d", A("ЧЕК").c_str(), day.receipt_number), slip ? A("НА БЛАНКЕ") : "");
  if (!table.empty()) Print(A("СТОЛ ") + table);
  if (!place.empty()) Print(A("МЕСТО ") + place);
  if (!account.empty()) Print(A("СЧЕТ ") + account);
  if (!text.empty()) Print(text);
  Print(std::string(Tape::kWidth, '-'));
  c.PutWord(static_cast<uint16_t>(day.receipt.number));
  return kOk;
}

// Takes an item either by department and article, with the name looked up in the catalogue, or by
// a name in the request. Both forms then share the checks, the sum and the printing. Once Total or
// Tender has moved the phase on, no more items are taken.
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
  if (!day.receipt_open || day.receipt.phase != Receipt::Phase::Items) return kDocumentState;
  if (price < 0 || quantity < 0) return kNegativeSum;
  if (quantity == 0 || price > kMaxAmount || quantity > 99999999) return kFieldRange;
  if (by_department) {
    const auto dept = settings.departments.find(department);
    if (dept == settings.departments.end()) return kNoSuchCatalogueEntry;
    name = dept->second.name;
    // Article 0 sells under the department's own name.
    if (article != 0) {
      const auto art = dept->second.articles.find(article);
      if (art == dept->second.articles.end()) return kNoSuchCatalogueEntry;
      name = art->second.name;
    }
  }
  if (day.receipt.items >= kMaxItems) return kTooManyLines;
  // Quantity is in thousandths, and half a hundredth rounds up: price 333 by quantity 1500 is
  // 499500, plus 500 and over 1000 gives 500.
  const int64_t sum = (price * quantity + 500) / 1000;
  if (day.receipt.subtotal + sum > kMaxAmount) return kCounterOverflow;
  ++day.receipt.items;
  day.receipt.subtotal += sum;
  // Kept for a Commission on the last item.
  day.receipt.last_item = sum;
  // An item given by name goes under department 0.
  day.receipt.by_department[department] += sum;
  Print(name.empty() ? A("ТОВАР") : name);
  PrintPair("  " + FormatCount(quantity) + (measure.empty() ? "" : " " + measure) + " x " +
                FormatAmount(price),
            "=" + FormatAmount(sum));
  if (!ware_code.empty()) Print(A("  КОД ") + ware_code);
  if (by_department) Print(Fmt("  %s %02d", A("ОТДЕЛ").c_str(), department));
  if (!section.empty()) Print(A("  СЕКЦИЯ ") + section);
  if (!text.empty()) Print(text);
  c.PutMoney(sum);
  c.PutMoney(day.receipt.subtotal);
  return kOk;
}

// Allowed before and after Total but not once tendering has begun; it leaves the phase alone, so
// items can still follow.
uint8_t Register::Impl::SubTotal(Call& c) {
  const std::string text = c.Rest();
  if (!day.receipt_open || day.receipt.items == 0 || day.receipt.phase == Receipt::Phase::Tendering)
    return kDocumentState;
  PrintPair(A("ПОДИТОГ"), "=" + FormatAmount(day.receipt.subtotal));
  if (!text.empty()) Print(text);
  c.PutMoney(day.receipt.subtotal);
  return kOk;
}

uint8_t Register::Impl::Total(Call& c) {
  const std::string text = c.Rest();
  if (!day.receipt_open || day.receipt.items == 0) return kDocumentState;
  // The total line is printed on the first call alone; a repeat prints just its text and returns
  // the same sum.
  if (day.receipt.phase == Receipt::Phase::Items) {
    day.receipt.phase = Receipt::Phase::Totaled;
    Print(std::string(Tape::kWidth, '-'));
    PrintPair(A("ИТОГ"), "=" + FormatAmount(day.receipt.subtotal));
  }
  if (!text.empty()) Print(text);
  c.PutMoney(day.receipt.subtotal);
  return kOk;
}

// Applies a discount or surcharge, given as a sum or as a percentage, to the last item or to the
// subtotal.
uint8_t Register::Impl::Commission(Call& c) {
  const uint8_t kind = c.Byte();
  const int64_t percent = c.Quantity();
  const int64_t sum = c.Money();
  const std::string text = c.Rest();
  if (c.error()) return c.error();
  if (!day.receipt_open || day.receipt.items == 0 || day.receipt.phase != Receipt::Phase::Items)
    return kDocumentState;
  // Bit 0: surcharge rather than discount; bit 1: on the last item rather
  // than on the subtotal.
  if (kind > 3) return kFieldRange;
  if (percent < 0 || sum < 0) return kNegativeSum;
  // One of the two must be given; 100000 is 100 percent.
  if ((percent == 0 && sum == 0) || percent > 100000 || sum > kMaxAmount) return kFieldRange;
  const bool on_item = (kind & 2) != 0;
  const bool discount = (kind & 1) == 0;
  const int64_t base = on_item ? day.receipt.last_item : day.receipt.subtotal;
  // A sum given outright wins over the percentage. Percent is in thousandths: 10000 on a base of
  // 1999 is 19990000, plus 50000 and over 100000 gives 200.
  const int64_t amount = sum > 0 ? sum : (base * percent + 50000) / 100000;
  if (discount && amount > base) return kNegativeSum;
  if (!discount && day.receipt.subtotal + amount > kMaxAmount) return kCounterOverflow;
  const int64_t signed_amount = discount ? -amount : amount;
  day.receipt.subtotal += signed_amount;
  // A second commission on the same item works on the changed sum: 2000 less 10 percent is 1800,
  // and 10 percent more takes off 180, not 200.
  if (on_item) day.receipt.last_item += signed_amount;
  (discount ? day.receipt.discounts : day.receipt.surcharges) += amount;
  std::string label = discount ? A("СКИДКА") : A("НАДБАВКА");
  if (sum == 0) label += " " + FormatCount(percent) + "%";
  PrintPair(label, (discount ? "-" : "+") + FormatAmount(amount));
  if (!text.empty()) Print(text);
  c.PutMoney(amount);
  c.PutMoney(base);
  c.PutMoney(day.receipt.subtotal);
  return kOk;
}

// Takes one payment; several, of different types, may add up to the subtotal. The first one fixes
// the total, printing it if Total was not called.
uint8_t Register::Impl::Tender(Call& c) {
  const uint8_t type = c.Byte();
  const int64_t sum = c.Money();
  const std::string card = c.Text(40);
  const std::string text = c.Rest();
  if (c.error()) return c.error();
  if (!day.receipt_open || day.receipt.items == 0) return kDocumentState;
  const int64_t remaining = day.receipt.subtotal - day.receipt.tendered;
  // Nothing is left to pay, either because the receipt is covered or because its subtotal is zero;
  // CloseReceipt is the next step.
  if (remaining <= 0) return kDocumentState;
  if (type >= kPaymentTypes || settings.payments[type].name.empty()) return kBadPayment;
  const uint8_t permitted = settings.payments[type].permitted;
  // A mask by receipt type, 0 permitting both: bit 0 is for sales, bit 1 for returns, so a mask of
  // 1 refuses this payment on a return.
  if (permitted != 0 && (permitted & (1u << day.receipt.type)) == 0) return kBadPayment;
  if (sum < 0) return kNegativeSum;
  if (sum == 0 || sum > kMaxAmount) return kFieldRange;
  // Paying more than is due needs a payment type that gives change.
  if (sum > remaining && settings.payments[type].change == 0) return kBadOperation;
  if (day.receipt.phase != Receipt::Phase::Tendering) {
    if (day.receipt.phase == Receipt::Phase::Items) {
      Print(std::string(Tape::kWidth, '-'));
      PrintPair(A("ИТОГ"), "=" + FormatAmount(day.receipt.subtotal));
    }
    day.receipt.phase = Receipt::Phase::Tendering;
  }
  day.receipt.tendered += sum;
  day.receipt.by_payment[type] += sum;
  PrintPair(settings.payments[type].name, "=" + FormatAmount(sum));
  if (!card.empty()) Print("  " + card);
  if (!text.empty()) Print(text);
  // What is still due, then the change: 700 tendered against 500 answers 0 and 200.
  c.PutMoney(std::max<int64_t>(0, day.receipt.subtotal - day.receipt.tendered));
  c.PutMoney(std::max<int64_t>(0, day.receipt.tendered - day.receipt.subtotal));
  return kOk;
}

uint8_t Register::Impl::CloseReceipt(Call&) {
  if (!day.receipt_open || day.receipt.items == 0 || day.receipt.tendered < day.receipt.subtotal)
    return kDocumentState;
  const int64_t change = day.receipt.tendered - day.receipt.subtotal;
  // A return must not take more cash than the drawer holds, nor bring the shift's sales less
  // returns below zero. Both are checked before anything is printed: with 1000 in cash, paying
  // back 1200 less 100 change would leave -100 and is refused.
  if (day.receipt.type == 1) {
    if (day.cash - (day.receipt.by_payment[0] - change) < 0) return kNegativeCash;
    if (day.shift.sales - day.shift.returns - day.receipt.subtotal < 0) return kNegativeDayTotal;
  }
  // Still in Items here means that no tender was taken, which passes the check above only when
  // there was nothing to pay.
  if (day.receipt.phase == Receipt::Phase::Items) {
    Print(std::string(Tape::kWidth, '-'));
    PrintPair(A("ИТОГ"), "=" + FormatAmount(day.receipt.subtotal));
  }
  if (change > 0) PrintPair(A("СДАЧА"), "=" + FormatAmount(change));
  for (const std::string& line : settings.tail)
    if (!line.empty()) Print(Centered(line));
  // Added here because AddSale is not given them; they count for sales and returns alike.
  day.shift.discounts += day.receipt.discounts;
  day.shift.surcharges += day.receipt.surcharges;
  AddSale(day.receipt.type, day.receipt.subtotal, day.receipt.by_payment, change,
          day.receipt.by_department);
  day.receipt_open = false;
  EndDocument(true);
  return kOk;
}

uint8_t Register::Impl::CancelReceipt(Call&) {
  if (!day.receipt_open) return kDocumentState;
  Print(std::string(Tape::kWidth, '-'));
  PrintPair(A("ЧЕК АННУЛИРОВАН"), "=" + FormatAmount(day.receipt.subtotal));
  // Goes to the cancelled totals alone, without AddSale.
  day.shift.cancelled += day.receipt.subtotal;
  ++day.shift.cancelled_receipts;
  day.receipt_open = false;
  // Counted at the close, a receipt that never closed was never counted.
  if (options.model.counts_at_close) --day.receipt_number;
  // A cancelled receipt enters the journal like a closed one.
  EndDocument(true);
  return kOk;
}

}  // namespace dax::emu
