// The serial link over a pseudo-terminal played by a scripted peer.
#include "link/serial_link.h"

#include <gtest/gtest.h>
#include <termios.h>

#include <chrono>
#include <string>
#include <utility>
#include <vector>

#include "api/func.h"
#include "emulator/emulator.h"
#include "platform/posix/custom_speed.h"
#include "support/test_support.h"

namespace dax {
namespace {

using test::PtyPeer;
using test::ReadBytes;
using test::ReadFrame;
using test::Reply;

std::string Text(const uint8_t* bytes, int32_t n) {
  return std::string(reinterpret_cast<const char*>(bytes), static_cast<size_t>(n));
}

int32_t Write(DriverState& state, const std::string& bytes) {
  return SerialWrite(state, reinterpret_cast<const uint8_t*>(bytes.data()),
                     static_cast<int32_t>(bytes.size()));
}

class SerialLinkTest : public ::testing::Test {
 protected:
  // Opens the peer's terminal with read time-outs short enough to wait out.
  void Open() {
    ASSERT_TRUE(SerialOpen(state, peer.Path())) << std::hex << state.LastError;
    ASSERT_EQ(SerialSetTimeoutConstants(state, 150, 0), 0);
  }

  DriverState state;
  PtyPeer peer;
};

TEST_F(SerialLinkTest, OpenFailuresGiveSystemCodesAndHoldNoPort) {
  EXPECT_FALSE(SerialOpen(state, "/dev/dax-no-such-port"));
  EXPECT_EQ(state.LastError, 0xF002);
  EXPECT_FALSE(state.LinkOpen);
  EXPECT_FALSE(state.Port.IsOpen());

  // Held by another open, even one of this process.
  DriverState holder;
  ASSERT_TRUE(SerialOpen(holder, peer.Path()));
  EXPECT_FALSE(SerialOpen(state, peer.Path()));
  EXPECT_EQ(state.LastError, 0xF005);
  EXPECT_FALSE(state.LinkOpen);
  EXPECT_FALSE(state.Port.IsOpen());

  // Open already: refused, the held port untouched.
  EXPECT_FALSE(SerialOpen(holder, "/dev/dax-no-such-port"));
  EXPECT_EQ(holder.LastError, 178);
  EXPECT_TRUE(holder.Port.IsOpen());
  ASSERT_TRUE(SerialClose(holder));
  EXPECT_FALSE(holder.LinkOpen);

  EXPECT_FALSE(SerialClose(holder));
  EXPECT_EQ(holder.LastError, 177);
}

TEST_F(SerialLinkTest, RejectedSettingsTextReleasesThePort) {
  for (const char* text : {"baud=9600 parity=q data=8 stop=1", "baud=9600 data=9", "speed=9600",
                           "baud=0 parity=n data=8 stop=1", "baud=9600 data=8 stop=1.5", ""}) {
    SCOPED_TRACE(text);
    state.CommSettings = text;
    EXPECT_FALSE(SerialOpen(state, peer.Path()));
    EXPECT_EQ(state.LastError, 0xF057);
    EXPECT_FALSE(state.LinkOpen);
    EXPECT_FALSE(state.Port.IsOpen());
  }
  state.CommSettings = "baud=9600 parity=n data=8 stop=1";
  EXPECT_TRUE(SerialOpen(state, peer.Path()));
  EXPECT_TRUE(state.LinkOpen);
}

// Speeds the settings text names but termios has no constant for go to the
// line as numbers; the standard ones keep their constants.
TEST_F(SerialLinkTest, OpensAtEverySpeedOfTheSettingsText) {
  for (uint32_t rate : {14400u, 28800u, 56000u, 128000u, 256000u, 115200u}) {
    SCOPED_TRACE(rate);
    state.CommSettings = "baud=" + std::to_string(rate) + " parity=n data=8 stop=1";
    ASSERT_TRUE(SerialOpen(state, peer.Path())) << std::hex << state.LastError;
    EXPECT_EQ(platform::CustomSpeedOf(peer.MasterFd()), rate);
    ASSERT_TRUE(SerialClose(state));
  }
}

// OpenDLLPlus switches the register to the speed, then reopens the port at
// it: the port must open, or the register is left switched and the link shut.
TEST(SerialSpeedSwitchTest, OpenDllPlusReopensAtTheNewSpeed) {
  test::ResetDriver();
  emu::Emulator emulator;
  const std::string path = emulator.StartPty();
  const std::u16string wide(path.begin(), path.end());
  for (const char16_t* speed : {u"14400", u"256000"}) {
    TFunc f;
    LONG r = -1;
    BSTR op = SysAllocString(u"A");
    BSTR dev = SysAllocStringLen(wide.data(), static_cast<UINT>(wide.size()));
    BSTR baud = SysAllocString(speed);
    EXPECT_EQ(f.OpenDLLPlus(op, nullptr, dev, baud, 1, &r), S_OK);
    EXPECT_EQ(r, 0) << std::hex << r;
    EXPECT_TRUE(Driver().LinkOpen);
    EXPECT_EQ(f.GetMony(&r), S_OK);
    EXPECT_EQ(r, 0);
    EXPECT_EQ(f.CloseDLL(&r), S_OK);
    SysFreeString(op);
    SysFreeString(dev);
    SysFreeString(baud);
  }
  test::ResetDriver();
}

TEST_F(SerialLinkTest, OpenSetsTheFixedLineDisciplineWhateverTheTextAsks) {
  termios cooked{};
  ASSERT_EQ(tcgetattr(peer.MasterFd(), &cooked), 0);
  cooked.c_lflag |= ICANON | ECHO | ISIG;
  cooked.c_iflag |= ICRNL | IXON;
  cooked.c_oflag |= OPOST;
  ASSERT_EQ(tcsetattr(peer.MasterFd(), TCSANOW, &cooked), 0);

  state.CommSettings = "baud=19200 parity=n data=8 stop=2 xon=on rts=hs octs=on dtr=off";
  Open();
  EXPECT_EQ(state.PortControl.Flags, 0x4029u);
  termios line{};
  ASSERT_EQ(tcgetattr(peer.MasterFd(), &line), 0);
  EXPECT_EQ(cfgetospeed(&line), B19200);
  EXPECT_EQ(line.c_lflag & (ICANON | ECHO | ISIG), 0u);
  EXPECT_EQ(line.c_iflag & (ICRNL | IXON | IXOFF | INPCK), 0u);
  EXPECT_EQ(line.c_oflag & OPOST, 0u);
  EXPECT_EQ(line.c_cflag & CRTSCTS, 0u);
  EXPECT_NE(line.c_cflag & CSTOPB, 0u);

  // The time-outs set at open, replaced only in their constants and only
  // until the next open.
  platform::CommTimeouts t;
  ASSERT_EQ(SerialSetTimeoutConstants(state, 700, 900), 0);
  ASSERT_EQ(SerialSetTimeoutConstants(state, 0, 0), 0);
  ASSERT_EQ(state.Port.GetTimeouts(t), 0u);
  EXPECT_EQ(t.ReadIntervalTimeout, 30u);
  EXPECT_EQ(t.ReadTotalTimeoutMultiplier, 10u);
  EXPECT_EQ(t.ReadTotalTimeoutConstant, 700u);
  EXPECT_EQ(t.WriteTotalTimeoutMultiplier, 100u);
  EXPECT_EQ(t.WriteTotalTimeoutConstant, 900u);
  ASSERT_TRUE(SerialClose(state));
  EXPECT_EQ(SerialSetTimeoutConstants(state, 700, 900), 177);
  ASSERT_TRUE(SerialOpen(state, peer.Path()));
  ASSERT_EQ(state.Port.GetTimeouts(t), 0u);
  EXPECT_EQ(t.ReadTotalTimeoutConstant, 40000u);
  EXPECT_EQ(t.WriteTotalTimeoutConstant, 5000u);
}

TEST_F(SerialLinkTest, WriteWithoutAPortFailsWithInvalidHandle) {
  EXPECT_EQ(Write(state, "\x05"), 0);
  EXPECT_EQ(state.LastError, 0xF006);
  EXPECT_EQ(SerialSetDsrFlow(state, false), 0xF006);
  uint8_t buffer[8];
  EXPECT_EQ(SerialReadCount(state, buffer, 4, 4), 0);
  EXPECT_EQ(state.LastError, 0xF806);
}

TEST_F(SerialLinkTest, ZeroCountWriteStillDiscardsPendingInput) {
  Open();
  peer.Inject("stale");
  EXPECT_EQ(SerialWrite(state, nullptr, 0), 0);
  EXPECT_EQ(state.LastError, 0);
  EXPECT_EQ(SerialWrite(state, nullptr, -3), 0);
  EXPECT_EQ(state.LastError, 0);
  uint8_t buffer[16];
  EXPECT_EQ(SerialReadCount(state, buffer, 5, 15), 0);
  EXPECT_EQ(state.LastError, 0xFC61);
  EXPECT_EQ(buffer[0], 0);
  EXPECT_EQ(peer.Finish(), "");
}

TEST_F(SerialLinkTest, FrameEndsRightAfterTheFourthByteFollowingEtx) {
  // An ETX as the very first byte does not end the frame.
  const std::string frame =
      "\x03"
      "ABCD\x02xy\x03"
      "1234";
  Open();
  peer.Inject(frame + "tail");
  uint8_t buffer[64];
  ASSERT_EQ(SerialReadFrame(state, buffer, 63), static_cast<int32_t>(frame.size()));
  EXPECT_EQ(state.LastError, 0);
  EXPECT_EQ(Text(buffer, static_cast<int32_t>(frame.size())), frame);
  EXPECT_EQ(buffer[frame.size()], 0);

  // What follows the frame is still there, untouched by the frame read...
  EXPECT_EQ(SerialReadCount(state, buffer, 2, 63), 2);
  EXPECT_EQ(Text(buffer, 2), "ta");
  // ...until the next write discards it.
  EXPECT_EQ(Write(state, "Q"), 1);
  EXPECT_EQ(SerialReadCount(state, buffer, 2, 63), 0);
  EXPECT_EQ(state.LastError, 0xFC61);
  EXPECT_EQ(peer.Finish(), "Q");
}

TEST_F(SerialLinkTest, ShortReadsReturnWhatArrivedWithTheTimeoutCode) {
  Open();
  uint8_t buffer[32];
  peer.Inject(
      "\x02"
      "ab\x03"
      "12");
  EXPECT_EQ(SerialReadFrame(state, buffer, 31), 6);
  EXPECT_EQ(state.LastError, 0xFC61);
  EXPECT_EQ(Text(buffer, 7), std::string("\x02"
                                         "ab\x03"
                                         "12\0",
                                         7));

  peer.Inject("wxyz");
  EXPECT_EQ(SerialReadCount(state, buffer, 10, 31), 4);
  EXPECT_EQ(state.LastError, 0xFC61);
  EXPECT_EQ(Text(buffer, 5), std::string("wxyz\0", 5));

  peer.Inject("wxyz");
  EXPECT_EQ(SerialReadCount(state, buffer, 4, 31), 4);
  EXPECT_EQ(state.LastError, 0);
}

TEST_F(SerialLinkTest, FrameReadNeverWritesPastItsBuffer) {
  Open();
  peer.Inject(std::string(20, 'x'));
  uint8_t buffer[12];
  std::fill(std::begin(buffer), std::end(buffer), 0xEE);
  EXPECT_EQ(SerialReadFrame(state, buffer, 8), 8);
  EXPECT_EQ(state.LastError, 164);
  EXPECT_EQ(buffer[8], 0);
  EXPECT_EQ(buffer[9], 0xEE);

  // A counted read asks for no more than the buffer holds.
  EXPECT_EQ(SerialReadCount(state, buffer, 100, 8), 8);
  EXPECT_EQ(state.LastError, 0);
  EXPECT_EQ(buffer[8], 0);
  EXPECT_EQ(buffer[9], 0xEE);
}

// The purge at the start of every write lets earlier bytes reach the line:
// a drawer pulse followed at once by a frame must arrive whole.
TEST_F(SerialLinkTest, BytesWrittenJustBeforeAPurgeAreNotLost) {
  Open();
  const std::string frame =
      "\x02"
      "PONI209\x1C\x03"
      "BC00";
  std::string expected;
  for (int i = 0; i < 200; ++i) {
    ASSERT_EQ(Write(state, frame), static_cast<int32_t>(frame.size()));
    ASSERT_EQ(Write(state, "\x05"), 1);
    expected += frame + "\x05";
  }
  EXPECT_EQ(peer.Finish(), expected);
}

TEST_F(SerialLinkTest, TraceSeesEachWriteAndEachReadWhole) {
  std::vector<std::pair<TraceDirection, std::string>> seen;
  state.Trace = [&](TraceDirection d, std::span<const uint8_t> bytes) {
    seen.emplace_back(d, std::string(bytes.begin(), bytes.end()));
  };
  Open();
  peer.Run({ReadBytes(3), Reply("\x02"
                                "ok\x03"
                                "1234")});
  EXPECT_EQ(Write(state, "abc"), 3);
  uint8_t buffer[32];
  EXPECT_EQ(SerialReadFrame(state, buffer, 31), 8);
  peer.Finish();
  const std::vector<std::pair<TraceDirection, std::string>> expected = {
      {TraceDirection::Out, "abc"},
      {TraceDirection::In,
       "\x02"
       "ok\x03"
       "1234"}};
  EXPECT_EQ(seen, expected);
}

TEST_F(SerialLinkTest, ReadTimeoutsKeepTheirMeaning) {
  Open();
  platform::CommTimeouts t;
  ASSERT_EQ(state.Port.GetTimeouts(t), 0u);
  uint8_t buffer[16];

  // The interval limit ends a long read soon after the bytes stop.
  t.ReadTotalTimeoutConstant = 20000;
  ASSERT_EQ(state.Port.SetTimeouts(t), 0u);
  peer.Inject("abc");
  auto start = std::chrono::steady_clock::now();
  platform::IoResult r = state.Port.Read(buffer, 10);
  EXPECT_EQ(r.error, 0u);
  EXPECT_EQ(r.transferred, 3u);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));

  // Interval "no limit" with no totals: at once, with what is there.
  t = {platform::kMaxTimeout, 0, 0, 0, 0};
  ASSERT_EQ(state.Port.SetTimeouts(t), 0u);
  r = state.Port.Read(buffer, 10);
  EXPECT_EQ(r.error, 0u);
  EXPECT_EQ(r.transferred, 0u);

  // Interval and multiplier "no limit": back with the first byte.
  t = {platform::kMaxTimeout, platform::kMaxTimeout, 20000, 0, 0};
  ASSERT_EQ(state.Port.SetTimeouts(t), 0u);
  peer.Inject("f");
  start = std::chrono::steady_clock::now();
  r = state.Port.Read(buffer, 10);
  EXPECT_EQ(r.transferred, 1u);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
}

}  // namespace
}  // namespace dax
