/*
 * Turns the text of a trace file back into Record values. ReadTrace goes line by line and hands
 * each one that is neither empty nor a comment to ParseRecord, which reads the stamp, chooses the
 * kind by the next word and passes the hex of byte records to ParseBytes. The first line that does
 * not parse ends the reading.
 */
#include "core/trace_records.h"

#include <sstream>

namespace dax::trace {
namespace {

bool Digits(std::string_view text, size_t at, size_t count, int64_t& value) {
  if (at + count > text.size()) return false;
  value = 0;
  for (size_t i = at; i < at + count; ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
    value = value * 10 + (text[i] - '0');
  }
  return true;
}

// Days from 1970-01-01 to a civil date (proleptic Gregorian).
int64_t DaysFromCivil(int64_t y, int64_t m, int64_t d) {
  // The year is counted from March, so that a leap day falls at its end: January 1970 belongs to
  // year 1969.
  y -= m <= 2 ? 1 : 0;
  // Division truncates towards zero, so the -399 makes a negative year round down to its era.
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yoe = y - era * 400;
  // 1 March gives day 0 and 29 February day 365.
  const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // An era of 400 years has 146097 days. For 1970-01-01, era 4 gives 584388 and doe is 135080,
  // together 719468, so the result is 0.
  return era * 146097 + doe - 719468;
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// "02 ** 32 ... | text": the hex up to the bar.
bool ParseBytes(std::string_view text, Record& r) {
  size_t at = 0;
  while (at < text.size()) {
    if (text[at] == ' ') {
      ++at;
      continue;
    }
    if (text[at] == '|') return true;
    // Each item must be exactly two characters, followed by a space or the end; "2" and "023" are
    // both refused.
    if (at + 2 > text.size() || (at + 2 < text.size() && text[at + 2] != ' ')) return false;
    if (text[at] == '*' && text[at + 1] == '*') {
      // The flag tells a masked byte from a real asterisk, which arrives as 2A: "02 ** 32" gives
      // the flags false, true, false.
      r.bytes.push_back('*');
      r.hidden.push_back(true);
    } else {
      const int hi = HexValue(text[at]), lo = HexValue(text[at + 1]);
      if (hi < 0 || lo < 0) return false;
      r.bytes.push_back(static_cast<char>(hi * 16 + lo));
      r.hidden.push_back(false);
    }
    at += 2;
  }
  return true;
}

bool ParseRecord(std::string_view line, Record& r) {
  const size_t space = line.find(' ');
  if (space == std::string_view::npos || !ParseStamp(line.substr(0, space), r.micros)) return false;
  std::string_view rest = line.substr(space + 1);
  const size_t word_end = rest.find(' ');
  const std::string_view word = rest.substr(0, word_end);
  // Without the test, npos + 1 would wrap to 0 and the word itself would be taken for what follows
  // it.
  const std::string_view after =
      word_end == std::string_view::npos ? std::string_view() : rest.substr(word_end + 1);
  if (word == "out" || word == "in") {
    r.kind = word == "out" ? Record::Kind::Out : Record::Kind::In;
    const size_t link_end = after.find(' ');
    const std::string_view link = after.substr(0, link_end);
    if (link != "tcp" && link != "serial") return false;
    r.tcp = link == "tcp";
    // A line with no bytes before the bar, such as "in tcp | x", is refused.
    return link_end != std::string_view::npos && ParseBytes(after.substr(link_end + 1), r) &&
           !r.bytes.empty();
  }
  if (word == "tcp") {
    if (after == "close") {
      r.kind = Record::Kind::TcpClose;
      return true;
    }
    if (after.substr(0, 5) != "open ") return false;
    r.kind = Record::Kind::TcpOpen;
    r.name = std::string(after.substr(5));
    return true;
  }
  if (word == "call" || word == "done") {
    r.kind = word == "call" ? Record::Kind::Call : Record::Kind::Done;
    const size_t name_end = after.find(' ');
    r.name = std::string(after.substr(0, name_end));
    if (name_end != std::string_view::npos) r.detail = std::string(after.substr(name_end + 1));
    return !r.name.empty();
  }
  return false;
}

}  // namespace

// The length is tested first, which keeps the fixed positions after it within the text.
bool ParseStamp(std::string_view text, int64_t& micros) {
  // 2026-12-23T20:01:02.123456Z
  if (text.size() != 27 || text[4] != '-' || text[7] != '-' || text[10] != 'T' || text[13] != ':' ||
      text[16] != ':' || text[19] != '.' || text[26] != 'Z')
    return false;
  int64_t y, mo, d, h, mi, s, us;
  if (!Digits(text, 0, 4, y) || !Digits(text, 5, 2, mo) || !Digits(text, 8, 2, d) ||
      !Digits(text, 11, 2, h) || !Digits(text, 14, 2, mi) || !Digits(text, 17, 2, s) ||
      !Digits(text, 20, 6, us))
    return false;
  if (mo < 1 || mo > 12 || d < 1 || d > 31 || h > 23 || mi > 59 || s > 60) return false;
  // Second 60 is let through for a leap second and runs into the next minute. One minute and
  // 2.000003 seconds after the epoch gives 62, then 62000003.
  micros = ((DaysFromCivil(y, mo, d) * 24 + h) * 60 + mi) * 60 + s;
  micros = micros * 1000000 + us;
  return true;
}

// Records are appended, and those read before a bad line stay in the vector.
bool ReadTrace(std::istream& in, std::vector<Record>& records, std::string& error) {
  int number = 0;
  for (std::string line; std::getline(in, line);) {
    // Skipped lines count too, so the number is the one an editor shows.
    ++number;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line[0] == '#') continue;
    Record r;
    r.line = number;
    if (!ParseRecord(line, r)) {
      error = "line " + std::to_string(number) + " is no trace record";
      return false;
    }
    records.push_back(std::move(r));
  }
  return true;
}

}  // namespace dax::trace
