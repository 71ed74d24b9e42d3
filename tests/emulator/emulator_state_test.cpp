// The emulated register's state machine: which status each command gets in
// each state, through the in-process handler with raw frames.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "emulator/client.h"
#include "emulator/emulator.h"
#include "emulator/wire.h"

namespace dax::emu {
namespace {

// A fixed time, 22 December 2026 at 09:05, keeps results independent of the day the tests run. It
// fits the shift opening used below, "221226" and "0900", written as day, month, year and then
// hour and minute.
Options FixedClock() {
  Options o;
  o.clock = [] { return LocalTime{2026, 12, 22, 9, 5, 0}; };
  return o;
}

// Pairs one register with one frame maker, so commands go through real framing and parsing but no
// socket. Send returns the whole answer for tests that look at its data, while Status reduces it
// to the number.
class Till {
 public:
  explicit Till(Options o = FixedClock()) : emu(std::move(o)) {}
  Answer Send(uint8_t code, const std::vector<std::string>& fields = {}) {
    return ParseAnswer(emu.Exchange(frames.Next(code, fields)));
  }
  int Status(uint8_t code, const std::vector<std::string>& fields = {}) {
    const Answer a = Send(code, fields);
    // An unreadable answer is reported here, but its status is still returned, so the caller's own
    // comparison runs as well.
    EXPECT_TRUE(a.ok) << "command " << std::hex << int(code);
    return a.status;
  }
  Emulator emu;
  FrameMaker frames;
};

// 55.50 * 2.000 = 111.00, the sum the exact payments below rely on; a change to price or quantity
// has to be carried over to them.
const std::vector<std::string> kItem = {"Milk", "4600001", "55.50", "2.000", "pcs", "00", "", ""};
// The leading "00" makes this a sale; the return receipts below use "01" there and are otherwise
// the same.
const std::vector<std::string> kStart = {"00", "Ivanova", "", "", "01", ""};

enum class Setup { NoSession, Session, Shift, Receipt, WithItem, Paid, Return };

// Each state is reached by real commands, building on the one before: session, shift, receipt,
// item, payment. The function returns as soon as the wanted state stands. A failed assertion
// leaves this function but not the calling test.
void Prepare(Till& t, Setup s) {
  if (s == Setup::NoSession) return;
  ASSERT_EQ(t.Status(0x01), 0);
  if (s == Setup::Session) return;
  ASSERT_EQ(t.Status(0x02, {"221226", "0900"}), 0);
  if (s == Setup::Shift) return;
  // A return branches off before the sale receipt is started, since the type is fixed by the start
  // command. It ends with the receipt paid but not closed, so that closing it is left to the test.
  if (s == Setup::Return) {
    ASSERT_EQ(t.Status(0x10, {"01", "Ivanova", "", "", "01", ""}), 0);
    ASSERT_EQ(t.Status(0x11, kItem), 0);
    ASSERT_EQ(t.Status(0x13, {"00", "111.00", ""}), 0);
    return;
  }
  ASSERT_EQ(t.Status(0x10, kStart), 0);
  if (s == Setup::Receipt) return;
  ASSERT_EQ(t.Status(0x11, kItem), 0);  // 111.00
  if (s == Setup::WithItem) return;
  // Cash for exactly the 111.00 due, so nothing remains to pay and the receipt is ready to close.
  ASSERT_EQ(t.Status(0x13, {"00", "111.00", ""}), 0);
}

struct Case {
  Setup setup;
  uint8_t code;
  std::vector<std::string> fields;
  int status;
  const char* what;
};

// Each row is one command sent to a fresh register in the given state. Rows that share a command
// show what decides the answer: 0x31 gives 37 without a shift, 0 in an open one and 13 inside a
// receipt. Amounts are set against the 111.00 item, so a card tender of 200.00 is too much (11),
// as is a discount of 200.00 (17).
const Case kCases[] = {
    {Setup::NoSession, 0x30, {}, 7, "X report before the session"},
    {Setup::NoSession, 0x43, {}, 7, "clock before the session"},
    {Setup::NoSession, 0x02, {"221226", "0900"}, 7, "shift before the session"},
    {Setup::NoSession, 0x01, {}, 0, "the session itself"},
    {Setup::Session, 0x01, {}, 0, "a second session start"},
    {Setup::Session, 0x02, {"221226", "0900"}, 0, "shift opens"},
    {Setup::Session, 0x02, {"321226", "0900"}, 3, "shift with a bad date"},
    {Setup::Session, 0x31, {}, 37, "Z report without a shift"},
    {Setup::Session, 0x30, {}, 0, "X report without a shift"},
    {Setup::Session, 0x10, kStart, 37, "receipt without a shift"},
    {Setup::Session, 0x32, {"1.00"}, 37, "cash in without a shift"},
    {Setup::Session, 0x11, kItem, 13, "item without a receipt"},
    {Setup::Session, 0x14, {}, 13, "close without a receipt"},
    {Setup::Session, 0x17, {}, 13, "cancel without a receipt"},
    {Setup::Session, 0x41, {"A", "B", "C", "D"}, 0, "header with the shift closed"},
    {Setup::Session, 0x42, {"010227", "1230"}, 0, "clock with the shift closed"},
    {Setup::Session, 0x42, {"300227", "1230"}, 3, "clock to 30 February"},
    {Setup::Shift, 0x02, {"221226", "0900"}, 41, "shift opened twice"},
    {Setup::Shift, 0x10, kStart, 0, "receipt starts"},
    {Setup::Shift, 0x10, {"05", "Ivanova", "", "", "01", ""}, 12, "unknown receipt type"},
    {Setup::Shift, 0x32, {"1.00"}, 0, "cash in"},
    {Setup::Shift, 0x32, {"-1.00"}, 17, "negative cash in"},
    {Setup::Shift, 0x32, {"1,00"}, 2, "amount not in the register's form"},
    {Setup::Shift, 0x33, {"1.00"}, 18, "cash out of an empty drawer"},
    {Setup::Shift, 0x41, {"A", "B", "C", "D"}, 21, "header while the shift is open"},
    {Setup::Shift,
     0x4A,
     {"04", "BONUS", "00", "00", "00", "00", ""},
     21,
     "payment type in a shift"},
    {Setup::Shift, 0x42, {"010227", "1230"}, 21, "clock while the shift is open"},
    {Setup::Shift, 0x12, {}, 13, "total without a receipt"},
    {Setup::Shift, 0x31, {}, 0, "Z report"},
    {Setup::Receipt, 0x10, kStart, 13, "second receipt start"},
    {Setup::Receipt, 0x13, {"00", "1.00", ""}, 13, "tender before any item"},
    {Setup::Receipt, 0x14, {}, 13, "close of an empty receipt"},
    {Setup::Receipt, 0x16, {}, 13, "subtotal of an empty receipt"},
    {Setup::Receipt, 0x31, {}, 13, "Z report inside a receipt"},
    {Setup::Receipt, 0x32, {"1.00"}, 13, "cash in inside a receipt"},
    {Setup::Receipt, 0x70, {}, 13, "free text inside a receipt"},
    {Setup::Receipt, 0x21, kItem, 13, "item of the other receipt family"},
    {Setup::Receipt, 0x11, kItem, 0, "item"},
    {Setup::Receipt, 0x11, {"Milk", "", "-1.00", "1.000", "", "00", "", ""}, 17, "negative price"},
    {Setup::Receipt,
     0x11,
     {"Milk", "", "1.00", "-1.000", "", "00", "", ""},
     17,
     "negative quantity"},
    {Setup::Receipt, 0x11, {"Milk", "", "1.00", "0", "", "00", "", ""}, 12, "zero quantity"},
    {Setup::Receipt, 0x11, {"Milk", "", "1.00"}, 1, "item with fields missing"},
    {Setup::Receipt,
     0x18,
     {"05", "00", "1.00", "1.000", "", "", ""},
     47,
     "item of a missing department"},
    {Setup::Receipt, 0x17, {}, 0, "cancel"},
    {Setup::WithItem, 0x13, {"00", "50.00", ""}, 0, "part payment"},
    {Setup::WithItem, 0x13, {"09", "50.00", ""}, 32, "undefined payment type"},
    {Setup::WithItem, 0x13, {"01", "200.00", ""}, 11, "card paying more than due"},
    {Setup::WithItem, 0x13, {"00", "-1.00", ""}, 17, "negative tender"},
    {Setup::WithItem, 0x14, {}, 13, "close before it is paid"},
    {Setup::WithItem, 0x15, {"00", "0", "200.00", ""}, 17, "discount beyond the sum"},
    {Setup::WithItem, 0x15, {"04", "10.000", "0.00", ""}, 12, "unknown commission kind"},
    {Setup::WithItem, 0x15, {"00", "-10.000", "0.00", ""}, 17, "negative percentage"},
    {Setup::WithItem, 0x16, {}, 0, "subtotal"},
    {Setup::WithItem, 0x12, {}, 0, "total"},
    {Setup::Paid, 0x11, kItem, 13, "item after payment"},
    {Setup::Paid, 0x15, {"00", "10.000", "0.00", ""}, 13, "discount after payment"},
    {Setup::Paid, 0x13, {"00", "1.00", ""}, 13, "tender when nothing is due"},
    {Setup::Paid, 0x14, {}, 0, "close"},
    {Setup::Return, 0x14, {}, 18, "return paid from an empty drawer"},
};

TEST(EmulatorStateTest, StatusOfEachCommandInEachState) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    // A new register for each row, because commands that succeed change the state and would
    // otherwise affect the rows after them.
    Till t;
    Prepare(t, c.setup);
    EXPECT_EQ(t.Status(c.code, c.fields), c.status);
  }
}

TEST(EmulatorStateTest, RefusedStepsChangeNothing) {
  Till t;
  Prepare(t, Setup::WithItem);
  ASSERT_EQ(t.Status(0x13, {"01", "200.00", ""}), 11);
  ASSERT_EQ(t.Status(0x15, {"00", "0", "200.00", ""}), 17);
  // If the refused card payment or discount had left a trace, 111.00 would no longer settle the
  // receipt exactly and the two amounts returned would not both be "0.00".
  const Answer tender = t.Send(0x13, {"00", "111.00", ""});
  ASSERT_EQ(tender.status, 0);
  EXPECT_EQ(tender.Data(), (std::vector<std::string>{"0.00", "0.00"}));
}

TEST(EmulatorStateTest, ReturnNeedsCashAndSales) {
  Till t;
  Prepare(t, Setup::Return);
  // Nothing has been sold at this point either, yet the answer is 18: the cash in the drawer is
  // checked before the shift's sales.
  ASSERT_EQ(t.Status(0x14), 18);
  // A receipt that is already paid can still be cancelled after its close was refused, which frees
  // the register for the cash-in.
  ASSERT_EQ(t.Status(0x17), 0);
  // 500.00 covers the 111.00 to be paid back, so the second attempt gets past the cash check and
  // meets the next one.
  ASSERT_EQ(t.Status(0x32, {"500.00"}), 0);
  ASSERT_EQ(t.Status(0x10, {"01", "Ivanova", "", "", "01", ""}), 0);
  ASSERT_EQ(t.Status(0x11, kItem), 0);
  ASSERT_EQ(t.Status(0x13, {"00", "111.00", ""}), 0);
  EXPECT_EQ(t.Status(0x14), 19);  // nothing sold yet in this shift
}

TEST(EmulatorStateTest, ShiftAndSessionLiveOnAfterRefusals) {
  Till t;
  Prepare(t, Setup::Shift);
  // 0x50 is not in the command list, and an unknown command gets status 6 without disturbing the
  // open shift.
  EXPECT_EQ(t.Status(0x50), 6);
  EXPECT_EQ(t.Status(0x02, {"221226", "0900"}), 41);
  const Snapshot s = t.emu.State();
  EXPECT_TRUE(s.session);
  EXPECT_TRUE(s.shift_open);
  // The refused second opening must not advance the counter, so this is still the first shift.
  EXPECT_EQ(s.shift_number, 1);
}

}  // namespace
}  // namespace dax::emu
