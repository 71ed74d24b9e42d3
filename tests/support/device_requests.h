// Helpers for the tests of the device-operation methods: owned BSTRs and the
// parts of a request frame as the register reads them.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "automation/automation_types.h"
#include "core/hex.h"

namespace dax::test {

// An owned BSTR argument.
class Bstr {
 public:
  Bstr() = default;
  explicit Bstr(std::u16string_view text)
      : b_(SysAllocStringLen(text.data(), static_cast<UINT>(text.size()))) {}
  ~Bstr() { SysFreeString(b_); }
  Bstr(const Bstr&) = delete;
  Bstr& operator=(const Bstr&) = delete;
  operator BSTR() const { return b_; }
  BSTR* slot() { return &b_; }

 private:
  BSTR b_ = nullptr;
};

// A request frame split into its parts; ok is false when the frame is not
// STX, password, identifier, code, FS, ..., ETX and a matching sum.
struct Request {
  bool ok = false;
  char id = 0;
  std::string code;    // two hex digits as sent
  std::string fields;  // everything after the code's FS up to ETX (stamp included)
};

inline Request ParseRequest(std::string_view frame, size_t password_length = 0) {
  Request r;
  const size_t head = 1 + password_length + 1 + 2 + 1;
  if (frame.size() < head + 5 || frame[0] != '\x02' || frame[head - 1] != '\x1C') return r;
  const size_t etx = frame.size() - 5;
  if (frame[etx] != '\x03') return r;
  const HexReading sum = HexToWord(frame.substr(etx + 1));
  r.ok = sum.ok && sum.value == Checksum(frame.substr(0, etx + 1));
  r.id = frame[1 + password_length];
  r.code = std::string(frame.substr(2 + password_length, 2));
  r.fields = std::string(frame.substr(head, etx - head));
  return r;
}

// Fields joined by FS, each followed by one, as the encoder writes them.
inline std::string Fs(std::initializer_list<std::string_view> items) {
  std::string out;
  for (std::string_view item : items) {
    out.append(item);
    out.push_back('\x1C');
  }
  return out;
}

}  // namespace dax::test

#include "api/func.h"
#include "core/driver_state.h"

namespace dax::test {

// A driver with a link open and a fixed clock; Sent() is the last request.
class DeviceRequestTest : public ::testing::Test {
 protected:
  void SetUp() override {
    DriverState& s = Driver();
    s.Clock = [] { return platform::LocalTime{2027, 2, 3, 9, 5, 0}; };
    s.Pause = [this](int ms) { paused_ms += ms; };
    LONG r = -1;
    ASSERT_EQ(f.OpenTCPDLL(Bstr(u"Кассир"), Bstr(u""), Bstr(u"127.0.0.1"), 9, 1, &r), S_OK);
    ASSERT_EQ(r, 0);
  }
  void TearDown() override {
    LONG r;
    f.CloseDLL(&r);
  }
  std::string Sent() const {
    const DriverState& s = Driver();
    return std::string(reinterpret_cast<const char*>(s.FrameBuffer.data()), s.FrameLength());
  }
  Request Last() const { return ParseRequest(Sent()); }

  TFunc f;
  LONG r = -1;
  int paused_ms = 0;
};

}  // namespace dax::test
