// Settings texts, port names and their termios form.
#include <gtest/gtest.h>
#include <termios.h>

#include <string>

#include "platform/posix/line_settings.h"
#include "platform/serial_port.h"

namespace dax::platform {
namespace {

// Parity counts none, odd, even, mark, space from 0 to 4. Stop is a code and not a number of bits:
// 0 is one, 1 is one and a half, 2 is two.
struct Accepted {
  const char* text;
  uint32_t baud;
  uint8_t data, parity, stop;
};

TEST(CommSettingsTest, AcceptedTextsSetWhatTheyName) {
  // Short rates stand for full ones: 12 is 1200, 19 is 19200 and 96 is 9600. Fields a text leaves
  // out keep what the block held before, so "57600" alone still gives 8, none, one.
  const Accepted cases[] = {
      {"baud=9600 parity=n data=8 stop=1", 9600, 8, 0, 0},
      {"BAUD=115200 PARITY=E DATA=7 STOP=2", 115200, 7, 2, 2},
      {"COM1: baud=96 parity=o data=5 stop=1.5", 9600, 5, 1, 1},
      {"com2 baud=19 parity=m", 19200, 8, 3, 0},
      {"baud=4800 parity=s data=6 to=on xon=off odsr=on octs=off dtr=hs rts=tg idsr=off", 4800, 6,
       4, 0},
      {"  baud=1200\tdata=7  ", 1200, 7, 0, 0},
      {"9600,n,8,1", 9600, 8, 0, 0},
      {"COM3:19200,e,7,2", 19200, 7, 2, 2},
      {"12, o , 7 ,1,x", 1200, 7, 1, 0},
      {"57600", 57600, 8, 0, 0},
  };
  for (const Accepted& c : cases) {
    SCOPED_TRACE(c.text);
    PortControl dcb;  // 9600, 8, none, one
    ASSERT_EQ(BuildCommDCB(c.text, dcb), 0u);
    EXPECT_EQ(dcb.BaudRate, c.baud);
    EXPECT_EQ(dcb.ByteSize, c.data);
    EXPECT_EQ(dcb.Parity, c.parity);
    EXPECT_EQ(dcb.StopBits, c.stop);
  }
}

// The two forms cannot be mixed: a text is either key=value pairs parted by blanks or a list
// parted by commas.
TEST(CommSettingsTest, RejectedTextsGiveInvalidParameterAndChangeNothing) {
  for (const char* text : {"",
                           "   ",
                           "COM1:",
                           "baud=",
                           "baud=abc",
                           "baud=0",
                           "baud=9600 parity=x",
                           "data=4",
                           "data=9",
                           "stop=3",
                           "stop=1.0",
                           "xon=yes",
                           "dtr=tg",
                           "rts=maybe",
                           "speed=9600",
                           "baud 9600",
                           "baud=9600,parity=n",
                           "9600,n,8,1 baud=9600",
                           "9600,n,8,1,q",
                           "9600,,8,1",
                           "9600,n,8,1,x,1",
                           "n,8,1",
                           "baud=1234567890"}) {
    SCOPED_TRACE(text);
    PortControl dcb;
    // Values no text here asks for, so a partial change shows. "baud=9600 parity=x" starts with a
    // good rate, yet 1200 must remain because the block may change only once the whole text is
    // accepted.
    dcb.BaudRate = 1200;
    dcb.Flags = 0x1234;
    EXPECT_EQ(BuildCommDCB(text, dcb), kErrorInvalidParameter);
    EXPECT_EQ(dcb.BaudRate, 1200u);
    EXPECT_EQ(dcb.Flags, 0x1234u);
  }
}

TEST(CommSettingsTest, PortNamesMapToSerialDevices) {
  // Windows counts ports from 1 and Linux from 0, so COM12 becomes ttyS11. The device prefix is
  // dropped only when a proper port name follows. Zero, a leading zero or trailing letters make it
  // no port name, and the text is passed on unchanged.
  const std::pair<const char*, const char*> cases[] = {
      {"COM1", "/dev/ttyS0"},
      {"com12", "/dev/ttyS11"},
      {"\\\\.\\COM3", "/dev/ttyS2"},
      {"\\\\.\\com256", "/dev/ttyS255"},
      {"COM0", "COM0"},
      {"COM01", "COM01"},
      {"COM1x", "COM1x"},
      {"COM", "COM"},
      {"/dev/pts/4", "/dev/pts/4"},
      {"\\\\.\\pipe", "\\\\.\\pipe"},
  };
  for (const auto& [name, path] : cases) EXPECT_EQ(DevicePath(name), path) << name;
}

// Turns on the input, output and local flags that a raw line must have off, plus a frame of its
// own. A flag MakeLineSettings merely fails to clear is then seen, which an all-zero start would
// hide.
termios Cooked() {
  termios tio{};
  tio.c_iflag = ICRNL | IXON | IXOFF | INPCK | ISTRIP;
  tio.c_oflag = OPOST | ONLCR;
  tio.c_lflag = ICANON | ECHO | ISIG | IEXTEN;
  tio.c_cflag = CS7 | PARENB | CRTSCTS | CSTOPB;
  return tio;
}

TEST(LineSettingsTest, RawLineWithTheFrameOfTheBlock) {
  struct Case {
    uint8_t data, parity, stop;
    tcflag_t cflag;  // of CSIZE | PARENB | PARODD | CMSPAR | CSTOPB
  };
  // Mark and space parity both need CMSPAR; PARODD on top of it selects mark. One and a half stop
  // bits has no flag of its own, so with five data bits it is CSTOPB, the same flag as two stop
  // bits.
  const Case cases[] = {
      {8, 0, 0, CS8},
      {7, 1, 0, CS7 | PARENB | PARODD},
      {7, 2, 2, CS7 | PARENB | CSTOPB},
      {6, 3, 0, CS6 | PARENB | PARODD | CMSPAR},
      {5, 4, 1, CS5 | PARENB | CMSPAR | CSTOPB},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << int(c.data) << "/" << int(c.parity) << "/" << int(c.stop));
    // The block is filled in the order rate, data bits, parity, stop bits, flags.
    PortControl dcb{19200, c.data, c.parity, c.stop, kRegisterLineFlags};
    termios tio = Cooked();
    ASSERT_EQ(MakeLineSettings(dcb, tio), 0u);
    EXPECT_EQ(tio.c_cflag & (CSIZE | PARENB | PARODD | CMSPAR | CSTOPB), c.cflag);
    // CLOCAL makes the line ignore the modem's carrier signal, and CREAD turns the receiver on;
    // without CREAD nothing would be read.
    EXPECT_EQ(tio.c_cflag & (CLOCAL | CREAD), CLOCAL | CREAD);
    // No parity check, no software or hardware flow control, nothing edited.
    EXPECT_EQ(tio.c_cflag & CRTSCTS, 0u);
    EXPECT_EQ(tio.c_iflag & (ICRNL | IXON | IXOFF | INPCK | ISTRIP), 0u);
    EXPECT_EQ(tio.c_oflag & OPOST, 0u);
    EXPECT_EQ(tio.c_lflag & (ICANON | ECHO | ISIG | IEXTEN), 0u);
    EXPECT_EQ(cfgetispeed(&tio), B19200);
    EXPECT_EQ(cfgetospeed(&tio), B19200);
  }

  // Flow control and parity checking when the flag word asks for them.
  PortControl dcb{9600, 8, 2, 0, kFlagParity | kFlagOutxCtsFlow | kFlagOutX | kFlagInX};
  // Starts from zero this time, so the flags checked below can only come from the call.
  termios tio{};
  ASSERT_EQ(MakeLineSettings(dcb, tio), 0u);
  EXPECT_NE(tio.c_cflag & CRTSCTS, 0u);
  EXPECT_EQ(tio.c_iflag & (INPCK | IXON | IXOFF), INPCK | IXON | IXOFF);
}

TEST(LineSettingsTest, WhatTheLineCannotDoIsRefused) {
  // Each row breaks one rule: no rate, 4 or 9 data bits, parity 5, stop code 3. The last two are
  // bad only as pairs: one and a half stop bits with eight data bits, and two with five.
  const PortControl cases[] = {
      {0, 8, 0, 0, 0},    {9600, 4, 0, 0, 0}, {9600, 9, 0, 0, 0}, {9600, 8, 5, 0, 0},
      {9600, 8, 0, 3, 0}, {9600, 8, 0, 1, 0}, {9600, 5, 0, 2, 0},
  };
  for (const PortControl& dcb : cases) {
    termios tio = Cooked();
    EXPECT_EQ(MakeLineSettings(dcb, tio), kErrorInvalidParameter) << dcb.BaudRate;
    // A refusal must come before the settings are touched, so the local flags still match a fresh
    // copy.
    EXPECT_EQ(tio.c_lflag, Cooked().c_lflag);
  }
  // A rate termios has no constant for is taken; the port sets it as a number.
  termios tio = Cooked();
  EXPECT_EQ(MakeLineSettings({14400, 8, 0, 0, 0}, tio), 0u);
  EXPECT_EQ(cfgetospeed(&tio), kCustomSpeedPlaceholder);
  // The result is empty for a rate without a constant, which is how such a rate is told from a
  // standard one.
  EXPECT_FALSE(StandardSpeed(14400));
  EXPECT_TRUE(StandardSpeed(19200));
}

}  // namespace
}  // namespace dax::platform
