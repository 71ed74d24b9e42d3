// Raw access to the link: client-built frames, unframed bytes on the serial
// port, and the register's real-time status bytes.
#include <algorithm>
#include <array>
#include <cstring>

#include "api/device_io.h"
#include "api/func.h"
#include "api/method_guard.h"
#include "core/answer.h"
#include "link/exchange.h"
#include "link/link.h"
#include "platform/code_pages.h"
#include "platform/serial_port.h"

namespace dax {
namespace {

constexpr uint8_t kStatusRequest[] = {0x10, 0x30, 0x10, 0x31, 0x10, 0x32,
                                      0x10, 0x33, 0x10, 0x34, 0x10, 0x35};
constexpr int32_t kStatusCount = 6;
constexpr uint8_t kStatusValidMask = 0x12;
constexpr int kStatusTries = 2;

// A link without an unframed line answers as a port that is not open would;
// a count of 0 moves nothing and succeeds on any link.
constexpr int32_t kNoLineWrite = platform::kSerialFailure | platform::kErrorInvalidHandle;
constexpr int32_t kNoLineRead = platform::kSerialReadFailure | platform::kErrorInvalidHandle;

int32_t LineWrite(DriverState& s, const uint8_t* bytes, int32_t count) {
  const Link& link = ActiveLink(s);
  if (link.raw_write != nullptr) return link.raw_write(s, bytes, count);
  s.LastError = count > 0 ? kNoLineWrite : 0;
  return 0;
}

int32_t LineRead(DriverState& s, uint8_t* buffer, int32_t count, size_t capacity) {
  const Link& link = ActiveLink(s);
  if (link.raw_read != nullptr) return link.raw_read(s, buffer, count, capacity);
  s.LastError = count > 0 ? kNoLineRead : 0;
  return 0;
}

int32_t LineDsrFlow(DriverState& s, bool on) {
  const Link& link = ActiveLink(s);
  return link.set_dsr_flow != nullptr ? link.set_dsr_flow(s, on) : kNoLineWrite;
}

std::u16string UpToZero(const uint8_t* bytes, size_t capacity) {
  const auto* text = reinterpret_cast<const char*>(bytes);
  return codepage::AnsiToWide(std::string_view(text, strnlen(text, capacity)));
}

// One status query with DSR output flow control off; the caller switches it
// on again. Returns 0 with the bytes in answer, or the failure code.
int32_t QueryStatus(DriverState& s, std::array<uint8_t, 7>& answer) {
  if (const int32_t code = LineDsrFlow(s, false); code != 0) return s.LastError = code;
  for (int attempt = 0; attempt < kStatusTries; ++attempt) {
    if (LineWrite(s, kStatusRequest, sizeof kStatusRequest) <
        static_cast<int32_t>(sizeof kStatusRequest))
      return s.LastError;
    answer.fill(0);
    const int32_t read = LineRead(s, answer.data(), kStatusCount, kStatusCount);
    if (s.LastError != 0) continue;
    if (read == kStatusCount && (answer[0] & kStatusValidMask) == kStatusValidMask) return 0;
  }
  // Two answers that came whole but were not status answers are a failure.
  if (s.LastError == 0) s.LastError = result::kBadAnswerStructure;
  return s.LastError;
}

}  // namespace

HRESULT TFunc::DllComWrite(BSTR P, LONG Count, LONG* RetVal) {
  return RunMethod(RetVal, [&] {
    DriverState& s = Driver();
    if (!CheckLength(s, Count)) return s.LastError;
    // Past the end of the text the frame goes on with zero bytes.
    const std::span<const uint8_t> frame = AnsiBytes(s, P, static_cast<uint16_t>(Count));
    Transact(s, frame.data(), static_cast<int32_t>(frame.size()));
    return s.LastError;
  });
}

HRESULT TFunc::WriteComm(BSTR P, LONG Count, LONG* RetVal) {
  return RunMethod(RetVal, [&]() -> int32_t {
    DriverState& s = Driver();
    s.LastError = 0;
    if (!s.LinkOpen) {
      s.LastError = result::kNotOpen;
      return 0;
    }
    if (!CheckLength(s, Count)) return 0;
    const std::span<const uint8_t> bytes = AnsiBytes(s, P, static_cast<uint16_t>(Count));
    return LineWrite(s, bytes.data(), static_cast<int32_t>(bytes.size()));
  });
}

HRESULT TFunc::ReadComm(BSTR* P, LONG Count, LONG* RetVal) {
  return RunMethod(RetVal, [&]() -> int32_t {
    DriverState& s = Driver();
    // A count WriteComm would refuse is refused alike, before anything
    // changes; a count of 0 reads nothing and succeeds, as a write of 0 does.
    if (s.LinkOpen && !CheckLength(s, Count)) return 0;
    std::fill_n(s.AnswerBuffer.begin(), kAnswerCapacity, 0);
    s.LastError = 0;
    if (s.LinkOpen) {
      // The answer buffer bounds what one read can take.
      const auto count = static_cast<int32_t>(std::min<LONG>(Count, kAnswerCapacity));
      s.AnswerLength =
          static_cast<uint16_t>(LineRead(s, s.AnswerBuffer.data(), count, kAnswerCapacity));
    } else {
      s.LastError = result::kNotOpen;
    }
    AnswerReplaced(s);
    ReplaceString(P, UpToZero(s.AnswerBuffer.data(), kAnswerCapacity));
    return s.AnswerLength;
  });
}

HRESULT TFunc::GetStatus(LONG* RetVal) {
  return RunMethod(RetVal, [] {
    DriverState& s = Driver();
    std::array<uint8_t, 7> answer{};
    const int32_t result = QueryStatus(s, answer);
    // Flow control goes back on whatever the query's outcome.
    const int32_t restored = LineDsrFlow(s, true);
    if (result != 0) return s.LastError = result;
    if (restored != 0) return s.LastError = restored;
    // Kept as text: the positions up to and including the first zero byte.
    for (size_t i = 0; i < answer.size(); ++i) {
      s.StatusBytes[i] = answer[i];
      if (answer[i] == 0) break;
    }
    return s.LastError = 0;
  });
}

HRESULT TFunc::GetStatusNum(LONG Num, LONG* RetVal) {
  return RunMethod(RetVal, [&]() -> LONG {
    const DriverState& s = Driver();
    if (Num < 1 || Num > static_cast<LONG>(s.StatusBytes.size())) return 0;
    return s.StatusBytes[static_cast<size_t>(Num) - 1];
  });
}

HRESULT TFunc::CheckStatusNum(LONG Value, LONG BitNum, LONG* RetVal) {
  return RunMethod(RetVal, [&]() -> LONG {
    if (BitNum < 0 || BitNum > 15) return -1;
    return (static_cast<uint32_t>(Value) >> BitNum) & 1;
  });
}

}  // namespace dax
