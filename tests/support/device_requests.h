// Helpers for the tests of the device-operation methods: owned BSTRs, a
// method call checked in one go, the parts of a request frame as the
// register reads them, and a fixture that sends each call to a scripted TCP
// peer and hands back what it received.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <initializer_list>
#include <ostream>
#include <span>
#include <string>
#include <string_view>

#include "api/func.h"
#include "automation/automation_types.h"
#include "core/driver_state.h"
#include "core/hex.h"
#include "platform/code_pages.h"
#include "support/test_support.h"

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
  // The text, whichever type the system gives its wide characters.
  std::u16string Text() const {
    return std::u16string(reinterpret_cast<const char16_t*>(b_), SysStringLen(b_));
  }

 private:
  BSTR b_ = nullptr;
};

// Runs a method of the TFunc named f in the caller's scope, checks the
// HRESULT and gives the result code: EXPECT_EQ(DAX(XReport), 0).
#define DAX(method, ...)                                        \
  [&] {                                                         \
    LONG r_ = -12345;                                           \
    EXPECT_EQ(f.method(__VA_ARGS__ __VA_OPT__(, ) & r_), S_OK); \
    return r_;                                                  \
  }()

// Text as a frame carries it after FlagOem 0: windows-1251, then cp866.
inline std::string Oem(std::u16string_view text) {
  std::string bytes = codepage::WideToAnsi(text);
  codepage::AnsiToOemInPlace(
      std::span(reinterpret_cast<unsigned char*>(bytes.data()), bytes.size()));
  return bytes;
}

// A request frame split into its parts; ok is false unless the frame is
// STX, password, identifier, code, FS, ..., ETX and a matching sum.
struct Request {
  bool ok = false;
  char id = 0;
  std::string code;    // two hex digits as sent
  std::string fields;  // everything after the code's FS up to ETX, stamp included

  bool operator==(const Request& o) const {
    return ok == o.ok && code == o.code && fields == o.fields;
  }
};

inline void PrintTo(const Request& r, std::ostream* os) {
  *os << (r.ok ? "" : "(malformed) ") << "code " << r.code << " fields "
      << ::testing::PrintToString(r.fields);
}

// The well-formed request of a code with these fields.
inline Request Expect(std::string code, std::string fields) {
  return Request{true, 0, std::move(code), std::move(fields)};
}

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

// Items each followed by FS, as the encoder writes them.
inline std::string Fs(std::initializer_list<std::string_view> items) {
  std::string out;
  for (std::string_view item : items) {
    out.append(item);
    out.push_back('\x1C');
  }
  return out;
}

// The PC clock of the fixtures: 09:05 on 3 February 2027, as the stamp fields.
inline const std::string kStamp = Fs({"030227", "0905"});

// A driver with a TCP link open (ANSI frames), the fixed clock and the
// drawer pause counted.
class DeviceRequestTest : public DriverTest {
 protected:
  void SetUp() override {
    DriverTest::SetUp();
    DriverState& s = Driver();
    s.Clock = [] { return platform::LocalTime{2027, 2, 3, 9, 5, 0}; };
    s.Pause = [this](int ms) { paused_ms += ms; };
    ASSERT_EQ(f.OpenTCPDLL(Bstr(u"Кассир"), Bstr(u""), Bstr(u"127.0.0.1"), 1, 1, &r), S_OK);
    ASSERT_EQ(r, 0);
  }

  // The one request a call sends, as received by a peer that answers it with
  // the status given; the call's result must be that status.
  Request Sent(const std::function<void()>& call, uint8_t status = 0) {
    TcpPeer peer;
    Driver().ServerPort = peer.Port();
    peer.Run({{ReadFrame(), Reply(MakeAnswer('1', 0, status))}});
    r = -1;
    call();
    const std::vector<std::string> received = peer.Finish();
    EXPECT_EQ(r, status);
    EXPECT_EQ(received.size(), 1u);
    return ParseRequest(received.empty() ? std::string_view() : received[0]);
  }

  TFunc f;
  LONG r = -1;
  int paused_ms = 0;
};

}  // namespace dax::test

namespace dax::test {

// A driver on the serial link to a scripted peer on a pseudo-terminal, with
// read time-outs short enough to wait out and the drawer pause counted.
class SerialDeviceTest : public DriverTest {
 protected:
  void SetUp() override {
    DriverTest::SetUp();
    Driver().Pause = [this](int ms) { paused_ms += ms; };
  }
  // FlagOem 1 leaves the frames in the ANSI code page, 0 converts them.
  void Open(LONG flag_oem = 1) {
    const std::string& path = peer.Path();
    ASSERT_EQ(f.OpenDLL(Bstr(u"Кассир"), Bstr(u""), Bstr(std::u16string(path.begin(), path.end())),
                        flag_oem, &r),
              S_OK);
    ASSERT_EQ(r, 0) << std::hex << r;
    ASSERT_EQ(f.SetCommTimeoutMs(150, 0, &r), S_OK);
    ASSERT_EQ(r, 0);
  }

  PtyPeer peer;
  TFunc f;
  LONG r = -1;
  int paused_ms = 0;
};

}  // namespace dax::test
