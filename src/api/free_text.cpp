// Free-text documents: command 0x70 switches the register to taking raw
// text until the end mark ESC ESC, after which it answers with a frame.
#include <span>

#include "api/device_io.h"
#include "api/func.h"
#include "api/method_guard.h"
#include "core/exchange.h"
#include "platform/code_pages.h"

namespace dax {
namespace {

constexpr uint8_t kFreeTextMode = 0x70;
constexpr int32_t kNoDocument = 179;
constexpr uint8_t kEndMark[] = {0x1B, 0x1B};
constexpr uint8_t kLineEnd[] = {0x0D, 0x0A};
constexpr char16_t kFinalMark = 0x1B1B;

// A chunk counts as the document's last when the text unit at Len - 3 is the
// end mark's two bytes taken as one 16-bit value. Only units inside the
// text are looked at.
bool IsFinalChunk(std::u16string_view text, LONG len) {
  if (len < 3) return false;
  const auto at = static_cast<size_t>(len) - 3;
  return at < text.size() && text[at] == kFinalMark;
}

// Sends a chunk of the open document: the last one by exchange, which awaits
// the register's answer and ends the document, any other by a plain write.
int32_t SendChunk(DriverState& s, std::span<const uint8_t> bytes, bool final_chunk) {
  if (final_chunk) {
    Transact(s, bytes.data(), static_cast<int32_t>(bytes.size()));
    s.FreeDocOpen = false;
  } else {
    WriteWithoutAnswer(s, bytes);
  }
  return s.LastError;
}

// The checks and the conversion shared by the chunk methods; the chunk is
// the first len bytes of the text in the ANSI code page, or in the OEM one.
int32_t PrintChunk(BSTR information, LONG len, bool oem) {
  DriverState& s = Driver();
  if (!s.FreeDocOpen) return s.LastError = kNoDocument;
  if (!CheckLength(s, len)) return s.LastError;
  const std::span<uint8_t> bytes = AnsiBytes(s, information, static_cast<uint16_t>(len));
  if (oem) codepage::AnsiToOemInPlace(bytes);
  return SendChunk(s, bytes, IsFinalChunk(Arg(information), len));
}

}  // namespace

HRESULT TFunc::FreeDoc(BSTR Infomation, LONG Len, LONG* RetVal) {
  return RunMethod(RetVal, [&] {
    DriverState& s = Driver();
    if (!CheckLength(s, Len)) return s.LastError;
    if (ExecuteCommand(s, kFreeTextMode, ParamBlock()) != 0) return s.LastError;
    const std::span<const uint8_t> bytes = AnsiBytes(s, Infomation, static_cast<uint16_t>(Len));
    Transact(s, bytes.data(), static_cast<int32_t>(bytes.size()));
    return s.LastError;
  });
}

HRESULT TFunc::OpenFDoc(LONG* RetVal) {
  return RunMethod(RetVal, [] {
    DriverState& s = Driver();
    s.LastError = 0;
    if (!s.FreeDocOpen) ExecuteCommand(s, kFreeTextMode, ParamBlock());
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
    if (PrintChunk(Information, Len, true) == 0 && !IsFinalChunk(Arg(Information), Len))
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
