// Free-text documents: command 0x70 switches the register to taking raw
// text until the end mark ESC ESC, after which it answers with a frame.
#include <span>

#include "api/device_io.h"
#include "api/func.h"
#include "api/method_guard.h"
#include "core/commands.h"
#include "link/exchange.h"
#include "platform/code_pages.h"

namespace dax {
namespace {

constexpr uint8_t kEndMark[] = {0x1B, 0x1B};
constexpr uint8_t kLineEnd[] = {0x0D, 0x0A};
// A chunk is the document's last when the bytes that go out end with the end
// mark, or with the end mark and one byte more. The converted bytes are tested,
// not the UTF-16 text: a unit 0x1B1B would convert to '?', so the register
// would never see an end mark and never answer. Only the chunk's own bytes are
// looked at.
bool IsFinalChunk(std::span<const uint8_t> bytes) {
  const auto mark_at = [&](size_t from_end) {
    return bytes.size() >= from_end && bytes[bytes.size() - from_end] == kEndMark[0] &&
           bytes[bytes.size() - from_end + 1] == kEndMark[1];
  };
  return mark_at(2) || mark_at(3);
}

// Sends a chunk of the open document: the last one by exchange, which awaits
// the register's answer and ends the document, any other by a plain write.
// An end mark that never left ends nothing: the register still takes text,
// and CloseFDoc must be able to send the mark again.
int32_t SendChunk(DriverState& s, std::span<const uint8_t> bytes, bool final_chunk) {
  if (final_chunk) {
    if (TransactFreeText(s, bytes.data(), static_cast<int32_t>(bytes.size())))
      s.FreeDocOpen = false;
  } else {
    WriteWithoutAnswer(s, bytes);
  }
  return s.LastError;
}

// The checks and the conversion shared by the chunk methods; the chunk is
// the first len bytes of the text in the ANSI code page, or in the OEM one.
// Tells the caller whether it was the document's last.
int32_t PrintChunk(BSTR information, LONG len, bool oem, bool* final_chunk = nullptr) {
  DriverState& s = Driver();
  if (final_chunk != nullptr) *final_chunk = false;
  if (!s.FreeDocOpen) return s.LastError = result::kDocNotOpen;
  if (!CheckLength(s, len)) return s.LastError;
  const std::span<uint8_t> bytes = AnsiBytes(s, information, static_cast<uint16_t>(len));
  if (oem) codepage::AnsiToOemInPlace(bytes);
  const bool last = IsFinalChunk(bytes);
  if (final_chunk != nullptr) *final_chunk = last;
  return SendChunk(s, bytes, last);
}

}  // namespace

HRESULT TFunc::FreeDoc(BSTR Infomation, LONG Len, LONG* RetVal) {
  return RunMethod(RetVal, [&] {
    DriverState& s = Driver();
    if (!CheckLength(s, Len)) return s.LastError;
    if (ExecuteCommand(s, cmd::kFreeText, ParamBlock()) != 0) return s.LastError;
    const std::span<const uint8_t> bytes = AnsiBytes(s, Infomation, static_cast<uint16_t>(Len));
    // The register is in free-text mode now; if the text never reached it,
    // the document is left open for CloseFDoc to end.
    if (!TransactFreeText(s, bytes.data(), static_cast<int32_t>(bytes.size())))
      s.FreeDocOpen = true;
    return s.LastError;
  });
}

HRESULT TFunc::OpenFDoc(LONG* RetVal) {
  return RunMethod(RetVal, [] {
    DriverState& s = Driver();
    s.LastError = 0;
    if (!s.FreeDocOpen) ExecuteCommand(s, cmd::kFreeText, ParamBlock());
    if (s.LastError == 0) s.FreeDocOpen = true;
    return s.LastError;
  });
}

HRESULT TFunc::PrintFDoc(BSTR Information, LONG Len, LONG* RetVal) {
  return RunMethod(RetVal, [&] { return PrintChunk(Information, Len, false); });
}

HRESULT TFunc::PrintOEMDoc(BSTR Information, LONG Len, LONG* RetVal) {
  return RunMethod(RetVal, [&] { return PrintChunk(Information, Len, true); });
}

HRESULT TFunc::PrintOEMCRLFDoc(BSTR Information, LONG Len, LONG* RetVal) {
  return RunMethod(RetVal, [&] {
    DriverState& s = Driver();
    bool final_chunk = false;
    if (PrintChunk(Information, Len, true, &final_chunk) == 0 && !final_chunk)
      SendChunk(s, kLineEnd, false);
    return s.LastError;
  });
}

HRESULT TFunc::CloseFDoc(LONG* RetVal) {
  return RunMethod(RetVal, [] {
    DriverState& s = Driver();
    if (s.FreeDocOpen) SendChunk(s, kEndMark, true);
    return s.LastError;
  });
}

}  // namespace dax
