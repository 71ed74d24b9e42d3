// The Win32 serial port, the Winsock link and the system's code pages,
// against the register emulator: its TCP port (DAX_EMULATOR_TCP_PORT) and
// its pseudo-terminal mapped to a COM port of the Wine prefix
// (DAX_EMULATOR_COM). scripts/wine-check.sh starts it and sets both.
#include <gtest/gtest.h>
#include <winsock2.h>

#include <chrono>
#include <cstdlib>
#include <string>

#include "api/func.h"
#include "core/driver_state.h"
#include "platform/code_pages.h"

namespace {

using dax::TFunc;

// Owns one BSTR. Copying is deleted because two owners would free the same string twice.
class Text {
 public:
  explicit Text(const std::string& ascii)
      : b_(SysAllocStringLen(static_cast<const OLECHAR*>(nullptr),
                             static_cast<UINT>(ascii.size()))) {
    // A null source leaves the characters unset, so each one is filled in here; the allocation has
    // already placed the terminator. Widening char by char is right for ASCII only.
    for (size_t i = 0; i < ascii.size(); ++i) b_[i] = static_cast<OLECHAR>(ascii[i]);
  }
  explicit Text(std::u16string_view text)
      : b_(SysAllocStringLen(text.data(), static_cast<UINT>(text.size()))) {}
  ~Text() { SysFreeString(b_); }
  Text(const Text&) = delete;
  Text& operator=(const Text&) = delete;
  operator BSTR() const { return b_; }
  // For parameters that a method may replace: the destructor frees whatever pointer the slot holds
  // by then.
  BSTR* slot() { return &b_; }

 private:
  BSTR b_;
};

// An unset variable and an empty one both give empty text, so the fixtures need a single check
// before skipping.
std::string Env(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

// Wine runs the program: some of the system's refusals are not there.
bool UnderWine() {
  // Wine's ntdll exports wine_get_version; the one in Windows does not.
  const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

// The link, settings and last error live in the driver state shared by the process, not in f. They
// are reset before and after each test, so a link left open by a failed test cannot make the next
// open answer 178.
class LinkTest : public ::testing::Test {
 protected:
  void SetUp() override { Reset(); }
  void TearDown() override { Reset(); }
  static void Reset() {
    dax::DriverState& s = dax::Driver();
    if (s.LinkOpen) {
      LONG rv = 0;
      TFunc().CloseDLL(&rv);
    }
    s.CommSettings = dax::kDefaultCommSettings;
    s.LastError = 0;
    // Pauses asked for through this hook return at once, which keeps the tests quick.
    s.Pause = [](int) {};
  }
  // The argument is evaluated before the body runs, so r already holds the code that the method
  // wrote through &r. The HRESULT and the driver's own code are thus checked apart.
  LONG Call(HRESULT hr) {
    EXPECT_EQ(hr, S_OK);
    return r;
  }
  std::u16string Field(LONG n) {
    BSTR b = nullptr;
    EXPECT_EQ(f.GetFldStr(n, &b), S_OK);
    // SysStringLen gives 0 for a null BSTR, so a missing string becomes an empty one. The explicit
    // length also keeps embedded nulls.
    std::u16string text(b != nullptr ? reinterpret_cast<const char16_t*>(b) : u"", SysStringLen(b));
    SysFreeString(b);
    return text;
  }

  TFunc f;
  LONG r = -1;
  Text op{u"Кассир"};
  Text no_password{std::string()};
};

class TcpLinkTest : public LinkTest {
 protected:
  void SetUp() override {
    LinkTest::SetUp();
    // atoi gives 0 for empty text and for text that is no number, so both end in the skip below.
    port = std::atoi(Env("DAX_EMULATOR_TCP_PORT").c_str());
    if (port <= 0) GTEST_SKIP() << "DAX_EMULATOR_TCP_PORT is not set";
  }
  int port = 0;
  Text host{std::string("127.0.0.1")};
};

TEST_F(TcpLinkTest, SessionAndAnswerFields) {
  ASSERT_EQ(Call(f.OpenTCPDLL(op, no_password, host, port, 0, &r)), 0);
  EXPECT_EQ(Call(f.StartSeans(&r)), 0);
  EXPECT_EQ(Call(f.GetSerialNum(&r)), 0);
  EXPECT_FALSE(Field(5).empty());
  EXPECT_EQ(Call(f.CloseDLL(&r)), 0);
}

TEST_F(TcpLinkTest, OnlyTheLowSixteenBitsOfThePortCount) {
  // A port of 5000 is passed as 70536, or 0x11388, whose low sixteen bits are 0x1388, 5000 again.
  ASSERT_EQ(Call(f.OpenTCPDLL(op, no_password, host, port + 0x10000, 0, &r)), 0);
  EXPECT_EQ(Call(f.StartSeans(&r)), 0);
}

TEST_F(TcpLinkTest, RefusedConnectionGivesTheSocketsError) {
  // A port bound and never listened on refuses every connection.
  WSADATA data{};
  ASSERT_EQ(WSAStartup(MAKEWORD(2, 2), &data), 0);
  const SOCKET holder = socket(AF_INET, SOCK_STREAM, 0);
  // sin_port stays 0, so bind picks a free port, and getsockname then reads back which one it was.
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  int length = sizeof address;
  ASSERT_EQ(bind(holder, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(getsockname(holder, reinterpret_cast<sockaddr*>(&address), &length), 0);

  // The open succeeds although nobody listens; the refusal first shows in CashDriverOpen. The
  // holder socket stays bound until the calls are done, so no other program can take the port and
  // start answering on it.
  ASSERT_EQ(Call(f.OpenTCPDLL(op, no_password, host, ntohs(address.sin_port), 0, &r)), 0);
  EXPECT_EQ(Call(f.CashDriverOpen(&r)), WSAECONNREFUSED);
  EXPECT_EQ(Call(f.XReport(&r)), 160);
  closesocket(holder);
  WSACleanup();
}

class SerialLinkTest : public LinkTest {
 protected:
  void SetUp() override {
    LinkTest::SetUp();
    port_name = Env("DAX_EMULATOR_COM");
    if (port_name.empty()) GTEST_SKIP() << "DAX_EMULATOR_COM is not set";
  }
  // The temporary Text lives until the end of the full expression, so the BSTR outlasts the
  // OpenDLL call.
  LONG Open() { return Call(f.OpenDLL(op, no_password, Text(port_name), 0, &r)); }
  std::string port_name;
};

TEST_F(SerialLinkTest, SessionOverTheComPort) {
  ASSERT_EQ(Open(), 0);
  EXPECT_EQ(dax::Driver().PortControl.Flags, 0x4029u);
  EXPECT_EQ(Call(f.StartSeans(&r)), 0);
  EXPECT_EQ(Call(f.GetSerialNum(&r)), 0);
  EXPECT_FALSE(Field(5).empty());
  // The port stays open and in use across commands.
  EXPECT_EQ(Open(), 178);
  // This command shows that the refused second open left the first link working. After that, one
  // close succeeds and a further one answers 177.
  EXPECT_EQ(Call(f.GetDate(&r)), 0);
  EXPECT_EQ(Call(f.CloseDLL(&r)), 0);
  EXPECT_EQ(Call(f.CloseDLL(&r)), 177);
}

// Handshake options in the settings text are read and then overridden by the
// register's fixed line discipline.
class SerialSettingsTest : public SerialLinkTest,
                           public ::testing::WithParamInterface<const char*> {};

// The flag word must equal the one that the default settings give in SessionOverTheComPort, while
// the baud rate and the even parity (2) are still taken from the text.
TEST_P(SerialSettingsTest, HandshakeOptionsLeaveTheFlagWord) {
  const std::string settings = GetParam();
  if (UnderWine() && settings.find("rts=hs") != std::string::npos)
    GTEST_SKIP() << "Wine's BuildCommDCBA refuses rts=hs";
  ASSERT_EQ(Call(f.SetCommParam(Text(settings), &r)), 0);
  ASSERT_EQ(Open(), 0);
  const dax::platform::PortControl& control = dax::Driver().PortControl;
  EXPECT_EQ(control.Flags, 0x4029u);
  EXPECT_EQ(control.Parity, 2);
  EXPECT_EQ(control.BaudRate, 9600u);
  EXPECT_EQ(Call(f.StartSeans(&r)), 0);
}

INSTANTIATE_TEST_SUITE_P(Texts, SerialSettingsTest,
                         ::testing::Values("baud=9600 parity=e data=8 stop=1 xon=on odsr=on",
                                           "baud=9600 parity=e data=8 stop=1 rts=hs"));

TEST_F(SerialLinkTest, RejectedSettingsReleaseThePort) {
  // Written straight into the driver state instead of through SetCommParam, so that the open
  // itself meets the bad text.
  dax::Driver().CommSettings = "baud=fast parity=n data=8 stop=1";
  // System errors are reported with 0xF000 set: ERROR_INVALID_PARAMETER is 87, or 0x57, which
  // gives 0xF057.
  EXPECT_EQ(Open(), 0xF000 | ERROR_INVALID_PARAMETER);
  EXPECT_FALSE(dax::Driver().LinkOpen);
  dax::Driver().CommSettings = dax::kDefaultCommSettings;
  // Windows opens a serial port for one holder at a time, so a handle left over from the failed
  // open would make this one fail there.
  ASSERT_EQ(Open(), 0);
  EXPECT_EQ(Call(f.StartSeans(&r)), 0);
}

TEST_F(SerialLinkTest, MissingPort) {
  // ERROR_FILE_NOT_FOUND is 2, so the code is 0xF002. Both the link flag and the port object must
  // stay closed.
  EXPECT_EQ(Call(f.OpenDLL(op, no_password, Text(std::string("COM42")), 0, &r)),
            0xF000 | ERROR_FILE_NOT_FOUND);
  EXPECT_FALSE(dax::Driver().LinkOpen);
  EXPECT_FALSE(dax::Driver().Port.IsOpen());
}

TEST_F(SerialLinkTest, PortHeldByTheDriverIsRefusedToOthers) {
  if (UnderWine()) GTEST_SKIP() << "Wine does not refuse a second exclusive open of a port";
  ASSERT_EQ(Open(), 0);
  // The handle that the driver holds must make this open fail, so nothing may close the link
  // before it.
  const HANDLE other = CreateFileA(port_name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                   OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  EXPECT_EQ(other, INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  if (other != INVALID_HANDLE_VALUE) CloseHandle(other);
}

TEST_F(SerialLinkTest, ReadThatGetsNothingEndsAtItsTimeOut) {
  ASSERT_EQ(Open(), 0);
  ASSERT_EQ(Call(f.SetCommTimeoutMs(200, 0, &r)), 0);
  Text buffer{std::string()};
  const auto start = std::chrono::steady_clock::now();
  // The read returns 0 even though nothing arrives; the time-out is seen only through
  // GetLastDllError below.
  EXPECT_EQ(Call(f.ReadComm(buffer.slot(), 8, &r)), 0);
  // The limit is far above the 200 ms set, so it catches a read that hangs without failing on a
  // slow machine.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
  LONG code = 0;
  ASSERT_EQ(f.GetLastDllError(&code), S_OK);
  EXPECT_EQ(code, 0xFC61);
  // A write of nothing still succeeds.
  EXPECT_EQ(Call(f.WriteComm(Text(std::string()), 0, &r)), 0);
  EXPECT_EQ(Call(f.StartSeans(&r)), 0);
}

TEST(CodePages, RegisterPagesWhateverTheSystemLocale) {
  using namespace dax::codepage;
  // The literal is split after \xB9 because a hex escape takes in every hex digit that follows:
  // the 1 would become part of it.
  EXPECT_EQ(WideToAnsi(u"Кассир №1 Ёё"),
            "\xCA\xE0\xF1\xF1\xE8\xF0 \xB9"
            "1 \xA8\xB8");
  EXPECT_EQ(AnsiToWide("\xCA\xE0\xF1\xF1\xE8\xF0 \xB9"), u"Кассир №");
  // No look-alikes: a character the page lacks is '?'.
  EXPECT_EQ(WideToAnsi(u"ā€"), "?\x88");
  // The pairs mark the ends of the runs that move together: 0xC0 to 0xEF go down by 0x40 (0xEF to
  // 0xAF), 0xF0 to 0xFF by 0x10 (0xFF to 0xEF). The letters Ё and ё lie outside both runs, and
  // ASCII stays as it is.
  const struct {
    unsigned char ansi, oem;
  } kPairs[] = {{0xC0, 0x80}, {0xDF, 0x9F}, {0xE0, 0xA0}, {0xEF, 0xAF}, {0xF0, 0xE0},
                {0xFF, 0xEF}, {0xA8, 0xF0}, {0xB8, 0xF1}, {'A', 'A'}};
  for (const auto& pair : kPairs) {
    // The cast makes a failure print the code as a number instead of a raw character.
    EXPECT_EQ(AnsiToOem(pair.ansi), pair.oem) << int(pair.ansi);
    EXPECT_EQ(OemToAnsi(pair.oem), pair.ansi) << int(pair.oem);
  }
  EXPECT_EQ(AnsiToOem(0x88), '?');  // the euro sign has no place in cp866
  EXPECT_EQ(OemToAnsi(0xB0), '?');  // nor the box-drawing shades in 1251
}

}  // namespace
