// Direct access to the protocol engine: any command with a parameter block
// given as text, the last request and answer, and the register's repetition
// of its last answer.
#include <cstring>
#include <vector>

#include "api/func.h"
#include "api/method_guard.h"
#include "core/ansi_text.h"
#include "core/answer.h"
#include "core/command_table.h"
#include "link/exchange.h"
#include "core/request_frame.h"
#include "platform/code_pages.h"

namespace dax {
namespace {

std::u16string UpToZero(const uint8_t* bytes, size_t capacity) {
  const auto* text = reinterpret_cast<const char*>(bytes);
  return codepage::AnsiToWide(std::string_view(text, strnlen(text, capacity)));
}

// The text is the parameter block byte for byte, zero bytes included: a
// type-32 slot carries bytes, so a zero must not end the block. It comes from
// outside, so the block reads bytes past its end as zero and holds no
// references.
int32_t RunFromText(DriverState& s, LONG code, BSTR block_text) {
  const std::string bytes = codepage::WideToAnsi(Arg(block_text));
  return ExecuteCommand(s, static_cast<uint8_t>(code),
                        ParamBlock::FromBytes(std::span(
                            reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size())));
}

// Asks the register for its last answer again.
void RepeatLastAnswer(DriverState& s) {
  Transact(s, &kNAK, 1);
}

}  // namespace

HRESULT TFunc::GRunCommand(LONG CommandNum, BSTR CommandI, LONG* RetVal) {
  return RunMethod(RetVal, [&] { return RunFromText(Driver(), CommandNum, CommandI); });
}

HRESULT TFunc::GNRunCommand(LONG CommandN, BSTR CommandI, BSTR* CommandO, LONG* RetVal) {
  return RunMethod(RetVal, [&] {
    DriverState& s = Driver();
    // The decoded block has no text form; CommandO only asks for the check.
    if (RunFromText(s, CommandN, CommandI) == 0 && CommandO != nullptr && !Arg(*CommandO).empty()) {
      std::vector<uint8_t> decoded;
      s.LastError = DecodeAnswer(s, static_cast<uint8_t>(CommandN), decoded);
    }
    return s.LastError;
  });
}

HRESULT TFunc::GetCommand(BSTR* RetVal) {
  return RunStringMethod(RetVal, [] {
    const DriverState& s = Driver();
    return UpToZero(s.FrameBuffer.data(), s.FrameBuffer.size());
  });
}

HRESULT TFunc::GetAnswer(BSTR* RetVal) {
  return RunStringMethod(RetVal, [] {
    const DriverState& s = Driver();
    return UpToZero(s.AnswerBuffer.data(), s.AnswerBuffer.size());
  });
}

HRESULT TFunc::GetSerialAnswer(LONG* RetVal) {
  return RunMethod(RetVal, [] {
    DriverState& s = Driver();
    RepeatLastAnswer(s);
    return s.LastError;
  });
}

HRESULT TFunc::GetLastAnswer(LONG* RetVal) {
  return RunMethod(RetVal, [] {
    DriverState& s = Driver();
    s.LastError = 0;
    if (!s.LinkOpen) {
      s.LastError = result::kNotOpen;
      return -1;
    }
    RepeatLastAnswer(s);
    if (s.LastError != 0) return -1;
    // The echoed packet identifier tells whether the answer is the last request's.
    return s.AnswerBuffer[1] == static_cast<uint8_t>(s.PacketId) ? 1 : 0;
  });
}

}  // namespace dax
