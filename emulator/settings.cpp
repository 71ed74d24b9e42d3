// The register's settings: password, header and tail, clock, printer, payment
// types, document and port parameters, option records, serial and fiscal numbers.
#include "emulator/commands.h"
#include "emulator/fiscal_text.h"
#include "emulator/hex.h"

namespace dax::emu {

uint8_t Register::Impl::SetPassword(Call& c) {
  const std::string next = c.Text(4);
  if (c.error()) return c.error();
  wire.password = next;
  return kOk;
}

// The handler serves two codes: one sends four lines of up to 38 characters, the other six of up
// to 40. Lines are gathered in a local array, so a bad field or an open shift leaves the old
// header whole.
uint8_t Register::Impl::SetHeader(Call& c) {
  const bool four = c.code() == cmd::kSetHeader;
  std::array<std::string, 6> text;
  for (size_t i = 0; i < (four ? 4u : 6u); ++i) text[i] = c.Text(four ? 38 : 40);
  if (c.error()) return c.error();
  if (day.shift_open) return kCloseShift;
  // All six lines are replaced, so the four-line form blanks the last two.
  settings.header = text;
  return kOk;
}

uint8_t Register::Impl::SetDate(Call& c) {
  const Day d = c.Date();
  const int minutes = c.Minutes();
  // Whatever the field error was, the answer is the time status.
  if (c.error()) return kBadTime;
  if (day.shift_open) return kCloseShift;
  const LocalTime target{d.year, d.month, d.day, minutes / 60, minutes % 60, 0};
  const LocalTime pc = options.clock ? options.clock() : PcLocalTime();
  // Only the difference from the PC's clock is kept, so the register's time goes on running. With
  // the PC at 10:00:20, setting 10:05 stores 280, as the target's seconds are zero.
  day.clock_offset = ToSeconds(target) - ToSeconds(pc);
  return kOk;
}

// Answers in the form SetDate reads: 5 March 2026, 09:07 gives "050326" and "0907".
uint8_t Register::Impl::GetDate(Call& c) {
  const LocalTime t = Now();
  c.Put(Fmt("%02d%02d%02d", t.day, t.month, t.year % 100));
  c.Put(Fmt("%02d%02d", t.hour, t.minute));
  return kOk;
}

uint8_t Register::Impl::SetPrinterParams(Call& c) {
  // Braces evaluate their items left to right, so the fields are read in wire order; a plain
  // function call would not promise that.
  std::array<uint16_t, 3> p{c.Byte(), c.Byte(), c.Word()};
  if (c.error()) return c.error();
  settings.printer_params = p;
  return kOk;
}

uint8_t Register::Impl::GetPrinterParams(Call& c) {
  // SetPrinterParams fills the first two slots from single bytes, so narrowing them back loses
  // nothing.
  c.PutByte(static_cast<uint8_t>(settings.printer_params[0]));
  c.PutByte(static_cast<uint8_t>(settings.printer_params[1]));
  c.PutWord(settings.printer_params[2]);
  return kOk;
}

uint8_t Register::Impl::SetTail(Call& c) {
  std::array<std::string, 4> text;
  for (std::string& line : text) line = c.Text(40);
  if (c.error()) return c.error();
  // Unlike the header, the tail may change during a shift, but not while a receipt is open.
  if (day.receipt_open) return kDocumentState;
  settings.tail = text;
  return kOk;
}

uint8_t Register::Impl::SetOperatorNames(Call& c) {
  // Three names or six, told apart by the number of fields.
  const size_t count = c.Left();
  if (count != 3 && count != 6) return kBadFormat;
  // Starting from the current names lets the three-name form leave the last three as they were.
  std::array<std::string, 6> names = settings.operators;
  for (size_t i = 0; i < count; ++i) names[i] = c.Text(15);
  if (c.error()) return c.error();
  settings.operators = names;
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
  // The index must be 0 to 15 before it reaches the array below.
  if (index >= kPaymentTypes) return kBadPaymentIndex;
  if (p.second_line > 1 || p.change > 1) return kFieldRange;
  if (day.shift_open) return kCloseShift;
  settings.payments[index] = p;
  return kOk;
}

uint8_t Register::Impl::GetPayment(Call& c) {
  const uint8_t index = c.Byte();
  if (c.error()) return c.error();
  if (index >= kPaymentTypes) return kBadPaymentIndex;
  const PaymentType& p = settings.payments[index];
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
  settings.doc_params = p;
  return kOk;
}

uint8_t Register::Impl::GetDocParams(Call& c) {
  for (uint16_t v : settings.doc_params) c.PutWord(v);
  return kOk;
}

// The second byte gives how many data bytes follow; they are read and dropped. A length of 3 needs
// five fields in all, and leftover fields make the format wrong.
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
  // Slot 0 stays empty, since the index is the map key; GetOptionRecord answers from slots 1 to 3.
  std::array<std::string, 4> record{"", c.Text(4), "", ""};
  std::string b1, b2;
  PutHexByte(b1, c.Byte());
  PutHexByte(b2, c.Byte());
  if (c.error()) return c.error();
  record[2] = b1;
  record[3] = b2;
  settings.option_records[index] = record;
  return kOk;
}

uint8_t Register::Impl::GetOptionRecord(Call& c) {
  const uint8_t index = c.Byte();
  if (c.error()) return c.error();
  // An index never written is answered with zeros rather than an error, and find does not create
  // an entry for it.
  const auto it = settings.option_records.find(index);
  c.PutByte(index);
  c.Put(it == settings.option_records.end() ? "0000" : it->second[1]);
  c.Put(it == settings.option_records.end() ? "00" : it->second[2]);
  c.Put(it == settings.option_records.end() ? "00" : it->second[3]);
  return kOk;
}

uint8_t Register::Impl::SetSerialNumber(Call& c) {
  const std::string serial = c.Text(11);
  if (c.error()) return c.error();
  if (day.shift_open) return kCloseShift;
  // The number lives in the options, where GetSerialNumber and GetFiscalNumbers both read it.
  options.serial_number = serial;
  return kOk;
}

uint8_t Register::Impl::SetPortParams(Call& c) {
  std::array<std::string, 7> p;
  p[0] = c.Text(6);
  // The third of these fields is a one-character text; the others arrive as bytes and are kept as
  // hex text, ready for GetPortParams to send back.
  for (int i = 1; i <= 5; ++i)
    if (i == 3) {
      p[i] = c.Text(1);
    } else {
      std::string hex;
      PutHexByte(hex, c.Byte());
      p[i] = hex;
    }
  if (c.error()) return c.error();
  settings.port_params = p;
  return kOk;
}

uint8_t Register::Impl::GetPortParams(Call& c) {
  c.Put("DRAVELT-01");
  for (int i = 0; i < 6; ++i) c.Put(settings.port_params[i]);
  return kOk;
}

uint8_t Register::Impl::GetSerialNumber(Call& c) {
  c.Put(options.serial_number);
  return kOk;
}

uint8_t Register::Impl::GetFiscalNumbers(Call& c) {
  c.Put(options.serial_number);
  c.Put(settings.registration_number);
  c.Put(settings.taxpayer_number);
  c.Put(settings.fiscalized);
  c.Put(settings.eklz_number);
  return kOk;
}

}  // namespace dax::emu
