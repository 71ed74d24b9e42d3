// One command's request fields read, its answer fields written.
#include "emulator/fiscal_text.h"
#include "emulator/hex.h"

namespace dax::emu {

// All readers share this cursor, so a handler must call them in the order of the request's fields.
// Past the end the failure is recorded and the reader returns zero or an empty value, which lets a
// handler read everything and test error() afterwards.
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
  // The length test also refuses a value that parses but is not written with exactly two
  // characters.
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
  // An overlong text is recorded as an error and still cut, so no more than capacity bytes are
  // converted.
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
  // Day, month, year: "221226" is 22 December 2026, and years run from 2000 to 2099. The month is
  // checked before DaysInMonth is asked about it.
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
  // Length and digits are tested before the parts are read; "0905" gives 9 * 60 + 5 = 545.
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

}  // namespace dax::emu
