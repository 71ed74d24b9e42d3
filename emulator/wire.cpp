/*
 * Requests and answers share one shape: STX, a header, fields each closed by FS, then ETX and four
 * hex digits of the sum. Both builders end in FinishFrame, and both parsers check the sum with
 * SumThroughEtx. A parser that fails still returns what it has read, so error or ok must be looked
 * at first. Fields are copied without escaping, so an FS inside one would split it.
 */
#include "emulator/wire.h"

#include "emulator/hex.h"

namespace dax::emu {
namespace {

// The sum must be taken the way the peer takes it: bytes from STX through
// the first ETX.
uint16_t SumThroughEtx(std::string_view frame, size_t etx) {
  return FrameSum(frame.substr(0, etx + 1));
}

std::string FinishFrame(std::string text) {
  // ETX goes in before the sum is taken, because the sum covers it.
  text.push_back(kETX);
  PutHexWord(text, FrameSum(text));
  return text;
}

void ParseHeader(std::string_view header, Request& r, FrameError& error) {
  if (header.size() < 3 || header.size() > 7) {
    error = FrameError::Format;
    return;
  }
  // The header is read from its end, since only the password varies in length: "000051a" gives
  // password "0000", identifier '5' and code 0x1A, while "51a" gives an empty password.
  const std::string_view code = header.substr(header.size() - 2);
  r.packet_id = header[header.size() - 3];
  r.password = std::string(header.substr(0, header.size() - 3));
  // A code that is not hex is no format error here: code stays -1 and code_text "00", for the
  // caller to judge.
  if (IsHexDigit(code[0]) && IsHexDigit(code[1])) {
    r.code_text = std::string(code);
    for (char& c : r.code_text)
      if (c >= 'a' && c <= 'f') c = static_cast<char>(c - 'a' + 'A');
    r.code = *ReadHexByte(code);
  }
  if (r.packet_id < '1' || r.packet_id > '9') error = FrameError::Format;
}

}  // namespace

ParsedFrame ParseRequest(std::string_view frame) {
  ParsedFrame out;
  Request& r = out.request;
  // Six bytes are the least that hold STX, one body byte, ETX and the sum. ETX is looked for at
  // its place from the end, not searched for.
  if (frame.size() < 6 || frame[0] != kSTX || frame[frame.size() - 5] != kETX) {
    out.error = FrameError::Format;
    return out;
  }
  const size_t etx = frame.size() - 5;
  const std::string_view body = frame.substr(1, etx - 1);
  const size_t first_fs = body.find(kFS);
  FrameError format = FrameError::None;
  if (first_fs == std::string_view::npos) {
    format = FrameError::Format;
    // The frame is already refused, but up to seven bytes are still tried as a header so that an
    // answer can carry the identifier and code.
    ParseHeader(body.substr(0, 7), r, format);
    format = FrameError::Format;
  } else {
    ParseHeader(body.substr(0, first_fs), r, format);
    size_t start = first_fs + 1;
    while (start < body.size()) {
      const size_t fs = body.find(kFS, start);
      if (fs == std::string_view::npos) {
        format = FrameError::Format;  // text after the last separator
        break;
      }
      // Two separators in a row give an empty field, which keeps the later fields in their
      // positions.
      r.fields.emplace_back(body.substr(start, fs - start));
      start = fs + 1;
    }
  }
  const std::optional<uint16_t> sum = ReadHexWord(frame.substr(etx + 1));
  // A wrong sum outranks a format error, since damaged bytes can cause either.
  if (!sum || *sum != SumThroughEtx(frame, etx))
    out.error = FrameError::Checksum;
  else
    out.error = format;
  return out;
}

std::string BuildAnswer(char packet_id, std::string_view code_text, uint8_t status, uint8_t field2,
                        uint16_t field4, const std::vector<std::string>& fields) {
  std::string text;
  size_t size = 24;
  for (const std::string& f : fields) size += f.size() + 1;
  text.reserve(size);
  text.push_back(kSTX);
  text.push_back(packet_id);
  text.append(code_text.substr(0, 2));
  text.push_back(kFS);
  text.append("0000");
  text.push_back(kFS);
  PutHexByte(text, field2);
  text.push_back(kFS);
  // Status is one byte sent as four digits, so its first two are 00; ParseAnswer masks it back.
  PutHexWord(text, status);
  text.push_back(kFS);
  PutHexWord(text, field4);
  text.push_back(kFS);
  for (const std::string& f : fields) {
    text.append(f);
    text.push_back(kFS);
  }
  return FinishFrame(std::move(text));
}

std::string BuildRequest(std::string_view password, char packet_id, uint8_t code,
                         const std::vector<std::string>& fields) {
  std::string text;
  text.push_back(kSTX);
  // More than four password bytes would push the header past the seven that ParseHeader accepts.
  text.append(password.substr(0, 4));
  text.push_back(packet_id);
  PutHexByte(text, code);
  text.push_back(kFS);
  for (const std::string& f : fields) {
    text.append(f);
    text.push_back(kFS);
  }
  return FinishFrame(std::move(text));
}

std::string ChecksumText(std::string_view through_etx) {
  // Everything given is summed, so the text must already end at its ETX.
  std::string out;
  PutHexWord(out, FrameSum(through_etx));
  return out;
}

std::vector<std::string> Answer::Data() const {
  // The first four fields are the fixed ones; without this check begin() + 4 could pass the end.
  if (fields.size() <= 4) return {};
  return {fields.begin() + 4, fields.end()};
}

Answer ParseAnswer(std::string_view frame) {
  Answer a;
  // The first ETX ends the answer, and bytes after its four digits are ignored.
  const size_t etx = frame.find(kETX);
  if (frame.size() < 2 || frame[0] != kSTX || etx == std::string_view::npos ||
      frame.size() < etx + 5)
    return a;
  a.packet_id = frame[1];
  size_t fs = frame.find(kFS);
  if (fs == std::string_view::npos || fs > etx) return a;
  a.code_text = std::string(frame.substr(2, fs - 2));
  while (true) {
    const size_t next = frame.find(kFS, fs + 1);
    // Text between the last FS and ETX is dropped.
    if (next == std::string_view::npos || next > etx) break;
    a.fields.emplace_back(frame.substr(fs + 1, next - fs - 1));
    fs = next;
  }
  const std::optional<uint16_t> sum = ReadHexWord(frame.substr(etx + 1, 4));
  if (a.fields.size() < 4 || !sum || *sum != SumThroughEtx(frame, etx)) return a;
  const std::optional<uint16_t> status = ReadHexWord(a.fields[2]);
  if (!status) return a;
  a.status = *status & 0xFF;
  a.ok = true;
  return a;
}

}  // namespace dax::emu
