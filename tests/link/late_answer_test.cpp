// A register that answers after the driver gave up: over the serial link the
// late answer reaches the port while the next command waits for its own, and
// must not be taken for it. Over TCP every attempt has a connection of its
// own, so a late answer has nowhere to go.
#include <gtest/gtest.h>

#include <string>

#include "api/func.h"
#include "core/driver_state.h"
#include "emulator/emulator.h"
#include "support/device_requests.h"
#include "support/test_support.h"

namespace dax::test {
namespace {

using emu::Emulator;
using emu::Fault;
using emu::FaultKind;

// The driver gives up on an answer after kWaitMs; the register sends it
// kLateMs after the request, well after that and well before the next
// command's own wait ends.
constexpr LONG kWaitMs = 600;
constexpr int kLateMs = 850;
constexpr int32_t kReadTimeout = 0xFC61;

class LateAnswerTest : public DriverTest {
 protected:
  // Packet identifier and command code the last answer carries.
  std::string AnswerEcho() const {
    const auto& a = Driver().AnswerBuffer;
    return std::string(reinterpret_cast<const char*>(a.data()) + 1, 3);
  }
  // Those of the last request.
  std::string RequestEcho() const {
    const auto& frame = Driver().FrameBuffer;
    return std::string(reinterpret_cast<const char*>(frame.data()) + 1, 3);
  }
  std::string Fld(LONG n) {
    Bstr field;
    EXPECT_EQ(f.GetFldStr(n, field.slot()), S_OK);
    const std::u16string text = field.Text();
    return std::string(text.begin(), text.end());
  }
  void OpenPty() {
    const std::string path = emulator.StartPty();
    ASSERT_EQ(DAX(OpenDLL, Bstr(u"Иванова"), Bstr(u""),
                  Bstr(std::u16string(path.begin(), path.end())), 1),
              0);
    ASSERT_EQ(DAX(SetCommTimeoutMs, kWaitMs, kWaitMs), 0);
  }
  void OpenTcp() {
    const uint16_t port = emulator.StartTcp();
    ASSERT_EQ(DAX(OpenTCPDLL, Bstr(u"Иванова"), Bstr(u""), Bstr(u"127.0.0.1"), port, 1), 0);
    Driver().TcpReceiveTimeoutMs = kWaitMs;
  }
  void StartReceipt() {
    ASSERT_EQ(DAX(StartSeans), 0);
    ASSERT_EQ(DAX(ShiftOpen, Bstr(u"")), 0);
    ASSERT_EQ(DAX(StartReceipt, 0, 1, Bstr(u""), Bstr(u""), Bstr(u"")), 0);
  }
  LONG Item() {
    return DAX(ItemReceipt, Bstr(u"Хлеб"), Bstr(u""), Bstr(u""), Bstr(u""), 3000, 1000, 0);
  }

  Emulator emulator;
  TFunc f;
};

TEST_F(LateAnswerTest, SerialCommandSkipsTheAnswerOfTheOneBefore) {
  OpenPty();
  StartReceipt();
  emulator.AddFault({FaultKind::Late, 1, 0x11, kLateMs});
  EXPECT_EQ(Item(), kReadTimeout);
  // Not paid: the register refuses to close. The item's late answer said 0.
  EXPECT_EQ(DAX(CloseReceipt), 13);
  EXPECT_EQ(AnswerEcho(), RequestEcho());
  EXPECT_EQ(AnswerEcho().substr(1), "14");
  EXPECT_EQ(DAX(CancelReceipt), 0);
  EXPECT_EQ(AnswerEcho().substr(1), "17");
}

TEST_F(LateAnswerTest, SerialFieldsAreTheCommandsOwn) {
  OpenPty();
  ASSERT_EQ(DAX(StartSeans), 0);
  ASSERT_EQ(DAX(ShiftOpen, Bstr(u"")), 0);
  emulator.AddFault({FaultKind::Late, 1, 0x32, kLateMs});
  EXPECT_EQ(DAX(ToCash, 12345), kReadTimeout);
  EXPECT_EQ(DAX(GetMony), 0);
  EXPECT_EQ(AnswerEcho(), RequestEcho());
  EXPECT_EQ(AnswerEcho().substr(1), "34");
  EXPECT_EQ(Fld(5), "123.45") << "the register took the cash in";
}

TEST_F(LateAnswerTest, TcpNeverSeesALateAnswer) {
  OpenTcp();
  StartReceipt();
  emulator.AddFault({FaultKind::Late, 1, 0x11, kLateMs});
  // The first attempt gives up; the second, on a new connection, is answered.
  EXPECT_EQ(Item(), 0);
  EXPECT_EQ(DAX(CloseReceipt), 13);
  EXPECT_EQ(AnswerEcho(), RequestEcho());
  EXPECT_EQ(AnswerEcho().substr(1), "14");
}

}  // namespace
}  // namespace dax::test
