// Raw commands: the parameter block taken from a text, which the driver
// must never read past nor follow an address out of; the last request and
// answer as text.
#include <gtest/gtest.h>

#include <string>

#include "support/device_requests.h"

namespace dax::test {
namespace {

class RawCommandRequestTest : public DeviceRequestTest {};

TEST_F(RawCommandRequestTest, CodeIsTheLowByteAndTheTextIsTheBlock) {
  f.GRunCommand(9, Bstr(u""), &r);
  EXPECT_EQ(Last().code, "09");
  EXPECT_EQ(Last().fields, "");
  f.GRunCommand(0x130, Bstr(u""), &r);
  EXPECT_EQ(Last().code, "30");
  // A zero character ends the text; the word 5 is the two bytes 05 00.
  f.GRunCommand(0x8C, Bstr(std::u16string(u"\x05\x00\x07", 3)), &r);
  EXPECT_EQ(Last().code, "8C");
  EXPECT_EQ(Last().fields, Fs({"0500"}));
  // Command 0x44 (byte, byte, word) from a text of two characters.
  f.GRunCommand(0x44, Bstr(u"\x0A\x41"), &r);
  EXPECT_EQ(Last().fields, Fs({"0A", "41", "0000"}));
}

TEST_F(RawCommandRequestTest, RefusedCodeSendsNothingAndEmptiesTheCommand) {
  EXPECT_EQ(f.GRunCommand(0x50, Bstr(u"x"), &r), S_OK);
  EXPECT_EQ(r, 6);
  Bstr command;
  ASSERT_EQ(f.GetCommand(command.slot()), S_OK);
  EXPECT_EQ(SysStringLen(command), 0u);
}

TEST_F(RawCommandRequestTest, ShortTextsReadAsZeroAndReferencesAsEmpty) {
  // 0x10 ends in a reference slot: text past the block, bytes that look like
  // an address, none of it is followed.
  f.GRunCommand(0x10,
                Bstr(u"\x01\x02"
                     "AB"),
                &r);
  EXPECT_EQ(Last().fields, Fs({"030227", "0905", "01", "AB", "", "", "00", ""}));
  std::u16string block(1 + 3 * 17 + 1 + 31, u'\x01');
  block += u"\x11\x22\x33\x44";
  f.GRunCommand(0x10, Bstr(block), &r);
  EXPECT_EQ(Last().fields, Fs({"030227", "0905", "01", "\x01", "\x01", "\x01", "01", "\x01"}));
  // List slots of a slip command: count bytes present, references ignored.
  std::u16string slip(200, u'\x05');
  f.GRunCommand(0x71, Bstr(slip), &r);
  EXPECT_TRUE(Last().ok);
  EXPECT_EQ(Last().fields.substr(Last().fields.size() - 3), "00\x1C");
}

}  // namespace
}  // namespace dax::test
