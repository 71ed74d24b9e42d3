// A fixture for the slip document and catalogue tests: calls through TFunc,
// a driver reset between tests, and the fields of the last request.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "api/func.h"
#include "core/driver_state.h"

namespace dax::test {

// An owned BSTR for [in] arguments.
class Bstr {
 public:
  explicit Bstr(std::u16string_view text)
      : text_(SysAllocStringLen(text.data(), static_cast<UINT>(text.size()))) {}
  ~Bstr() { SysFreeString(text_); }
  Bstr(const Bstr&) = delete;
  Bstr& operator=(const Bstr&) = delete;
  operator BSTR() const { return text_; }

 private:
  BSTR text_;
};

// Calls a method of `func` in scope, checks its HRESULT and yields the retval.
#define SLIP_CALL(method, ...)                                                          \
  ([&] {                                                                                \
    LONG slip_call_rv = -1;                                                             \
    EXPECT_EQ(func.method(__VA_ARGS__ __VA_OPT__(, ) & slip_call_rv), S_OK) << #method; \
    return slip_call_rv;                                                                \
  }())

// Text of the last request between the code's FS and the end byte: the
// command's fields exactly as they went out.
inline std::string RequestFields(const DriverState& s) {
  const std::string frame(reinterpret_cast<const char*>(s.FrameBuffer.data()), s.FrameLength());
  const size_t code_at = 1 + s.LinkPassword.size() + 1;
  if (frame.size() < code_at + 3 + 5) return {};
  return frame.substr(code_at + 3, frame.size() - 5 - (code_at + 3));
}

// The code of the last request as its two hex digits.
inline std::string RequestCode(const DriverState& s) {
  const std::string frame(reinterpret_cast<const char*>(s.FrameBuffer.data()), s.FrameLength());
  const size_t code_at = 1 + s.LinkPassword.size() + 1;
  return frame.size() < code_at + 2 ? std::string() : frame.substr(code_at, 2);
}

// Items joined with FS after each, the way fields travel.
inline std::string Items(std::initializer_list<std::string_view> items) {
  std::string out;
  for (std::string_view item : items) {
    out.append(item);
    out.push_back('\x1C');
  }
  return out;
}

class SlipFixture : public ::testing::Test {
 protected:
  SlipFixture() { Reset(); }
  ~SlipFixture() override { Reset(); }

  static void Reset() {
    DriverState& s = Driver();
    s.Slips = SlipStore();
    if (s.LinkOpen) {
      LONG rv = 0;
      TFunc().CloseDLL(&rv);
    }
    s.LastError = 0;
    s.Pause = [](int) {};
  }

  // A TCP link to a loopback port; nothing is connected until a command.
  LONG OpenTcp(uint16_t port, std::u16string_view operator_name = u"Operator") {
    Bstr name(operator_name), password(u""), host(u"127.0.0.1");
    return SLIP_CALL(OpenTCPDLL, name, password, host, port, 1);
  }

  TFunc func;
};

}  // namespace dax::test
