// Request frames byte by byte: header, stamp, field encodings, trailer, sum.
#include "core/request_frame.h"

#include <gtest/gtest.h>

#include <string>

#include "core/command_table.h"
#include "core/driver_state.h"
#include "core/param_block.h"

namespace dax {
namespace {

// The length comes from FrameLength(), not from a terminating zero, so the string ends with the
// frame's last checksum character and a zero byte inside a frame would be kept.
std::string Frame(const DriverState& s) {
  return std::string(reinterpret_cast<const char*>(s.FrameBuffer.data()), s.FrameLength());
}

// Encodes a block without the header, trailer or sum, so a field test sees field text alone.
// FindCommand's answer is used without a check: the code must be one the table has.
std::string Fields(uint8_t code, const ParamBlock& block) {
  std::string out;
  EXPECT_TRUE(EncodeFields(FindCommand(code)->request, block, out, 65000));
  return out;
}

// googletest builds a new fixture for each test, so each starts with a new DriverState whose
// PacketId is '1'. The first frame built in a test therefore carries '2'.
class RequestFrameTest : public ::testing::Test {
 protected:
  RequestFrameTest() {
    // A fixed clock makes stamped frames repeatable: these numbers appear on the wire as 221226
    // (day, month, year) and 0905.
    state.Clock = [] { return platform::LocalTime{2026, 12, 22, 9, 5, 0}; };
  }
  DriverState state;
};

TEST_F(RequestFrameTest, WorkedExamplesCarryTheirChecksums) {
  state.ConvertToOem = false;
  ASSERT_TRUE(BuildRequest(state, 0x09, ParamBlock()));
  // The sum runs from STX through ETX and is written low byte first: 02+32+30+39+1C+03 = 00BC,
  // sent as "BC00".
  EXPECT_EQ(Frame(state), std::string("\x02"
                                      "209\x1C\x03"
                                      "BC00"));
  ParamBlock five;
  five.Word(5);
  ASSERT_TRUE(BuildRequest(state, 0x8C, five));
  // This sum passes one byte: 02+33+38+43+1C+30+35+30+30+1C+03 = 01B0, sent as "B001". The
  // identifier is '3' because this is the second frame of the test.
  EXPECT_EQ(Frame(state), std::string("\x02"
                                      "38C\x1C"
                                      "0500\x1C\x03"
                                      "B001"));
}

TEST_F(RequestFrameTest, PacketIdentifiersCycleFromLoad) {
  std::string ids;
  for (int i = 0; i < 10; ++i) {
    ASSERT_TRUE(BuildRequest(state, 0x09, ParamBlock()));
    ids.push_back(static_cast<char>(state.FrameBuffer[1]));
  }
  // The identifier is advanced before it is used, so the first frame has '2'. After '9' it wraps
  // to '1', and '0' does not occur.
  EXPECT_EQ(ids, "2345678912");
}

TEST_F(RequestFrameTest, RefusedCodesLeaveBufferEmptyAndIdentifierAlone) {
  // 0x130 has the low byte 0x30, which is a valid command. The code must be checked at its full
  // width, for cut down to a byte it would be accepted.
  for (uint32_t code : {0xA1u, 0x50u, 0x130u}) {
    EXPECT_FALSE(BuildRequest(state, code, ParamBlock()));
    EXPECT_EQ(state.LastError, 6);
    EXPECT_EQ(state.FrameLength(), 0u);
    EXPECT_EQ(state.PacketId, '1');
  }
  // Zero is a real command code and must not be taken for "no command".
  EXPECT_TRUE(BuildRequest(state, 0x00, ParamBlock()));
}

TEST_F(RequestFrameTest, PasswordStampAndCode48) {
  state.LinkPassword = "ab";
  ASSERT_TRUE(BuildRequest(state, 0x30, ParamBlock()));
  const std::string frame = Frame(state);
  // The password stands between STX and the identifier: "ab", then '2', then code "30". The last
  // four characters, the checksum, are cut off before comparing.
  EXPECT_EQ(frame.substr(0, frame.size() - 4), std::string("\x02"
                                                           "ab230\x1C"
                                                           "221226\x1C"
                                                           "0905\x1C\x03"));

  ParamBlock names;
  for (const char* n : {"A", "B", "C", "D", "E", "F"}) names.Text(FieldType::Text15, n);
  ASSERT_TRUE(BuildRequest(state, 0x48, names));
  // Code 0x48 goes out as "47". The slice starts at 4, after STX, two password bytes and the
  // identifier. It is 15 long: three for the code and its FS, then six names of two bytes each.
  EXPECT_EQ(Frame(state).substr(4, 15), std::string("47\x1C"
                                                    "A\x1C"
                                                    "B\x1C"
                                                    "C\x1C"
                                                    "D\x1C"
                                                    "E\x1C"
                                                    "F\x1C"));
}

TEST_F(RequestFrameTest, OemConversionHappensBeforeTheSum) {
  // Cyrillic A: 0xC0 in windows-1251, 0x80 in cp866.
  state.ConvertToOem = true;
  ASSERT_TRUE(BuildRequest(state, 0x92, ParamBlock().Text(FieldType::Text11, "\xC0")));
  const std::string oem = Frame(state);
  // Offset 5 is the first byte of the text, after STX, the identifier, two code digits and FS.
  EXPECT_EQ(static_cast<unsigned char>(oem[5]), 0x80);  // cp866 A
  state.ConvertToOem = false;
  ASSERT_TRUE(BuildRequest(state, 0x92, ParamBlock().Text(FieldType::Text11, "\xC0")));
  const std::string ansi = Frame(state);
  EXPECT_EQ(static_cast<unsigned char>(ansi[5]), 0xC0);
  EXPECT_NE(oem.substr(oem.size() - 4), ansi.substr(ansi.size() - 4));
}

// Command 0x12 is STX, identifier, "12", FS and its free text; the frame and
// its terminating zero fill the buffer exactly, and one byte more is refused.
TEST_F(RequestFrameTest, RequestThatFitsTheBufferExactly) {
  // The header is STX, identifier, two code digits and FS; the trailer is ETX, four checksum
  // characters and the terminating zero.
  constexpr size_t kHeader = 5, kTrailer = 1 + 4 + 1;
  // A text that already ends with FS gets no second one, while a text without it grows by one
  // byte. That is why its longest accepted length is one less.
  const struct {
    size_t length;
    bool ends_with_fs;
    bool fits;
  } cases[] = {
      {kFrameBufferSize - kHeader - kTrailer, true, true},
      {kFrameBufferSize - kHeader - kTrailer + 1, true, false},
      {kFrameBufferSize - kHeader - kTrailer - 1, false, true},  // the closing FS fills it
      {kFrameBufferSize - kHeader - kTrailer, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.length);
    std::string text(c.length, 'x');
    // The last character is replaced, not appended to, so the length under test stays as the case
    // gives it.
    if (c.ends_with_fs) text.back() = '\x1C';
    const char id = state.PacketId;
    EXPECT_EQ(BuildRequest(state, 0x12, ParamBlock().TextReference(text)), c.fits);
    if (c.fits) {
      EXPECT_EQ(state.FrameLength() + 1, kFrameBufferSize);
      // Six from the end is the byte before ETX and the four checksum characters. It must be FS
      // whether the text brought it or the builder added it.
      EXPECT_EQ(state.FrameBuffer[state.FrameLength() - 6], 0x1C);
    } else {
      EXPECT_EQ(state.LastError, result::kRequestTooLong);
      EXPECT_EQ(state.FrameLength(), 0u);
      EXPECT_EQ(state.PacketId, id);
    }
  }
}

TEST(FieldEncodingTest, SlotsBecomeTheirWireText) {
  // A word is written low byte first, so 0x1234 becomes "3412".
  EXPECT_EQ(Fields(0x8C, ParamBlock().Word(0x1234)), "3412\x1C");
  EXPECT_EQ(Fields(0x8C, ParamBlock().Word(0x00FF)), "FF00\x1C");
  EXPECT_EQ(Fields(0x91, ParamBlock().Byte(10)), "0A\x1C");
  // An empty text still sends its FS, which keeps the fields after it in their places.
  EXPECT_EQ(Fields(0x32, ParamBlock().Text(FieldType::Text19, "")), "\x1C");
  EXPECT_EQ(Fields(0x32, ParamBlock().Text(FieldType::Text19, "abc")), "abc\x1C");
  EXPECT_EQ(Fields(0x81, ParamBlock().Byte(1).Text(FieldType::HexText100, "")),
            "01\x1C"
            "00\x1C");
  // Hex text is its length and then its characters, each as two hex digits with an FS of its own:
  // "AB" gives 02, 41, 42. The empty text above sends the length 00 alone.
  EXPECT_EQ(Fields(0x81, ParamBlock().Byte(1).Text(FieldType::HexText100, "AB")),
            "01\x1C"
            "02\x1C"
            "41\x1C"
            "42\x1C");
}

TEST(FieldEncodingTest, FreeTextReferenceIsSentUnchanged) {
  const std::string text = "X\x1CY";
  // The encoder adds no FS here; the closing one of a whole frame comes later, when BuildRequest
  // assembles it.
  EXPECT_EQ(Fields(0x12, ParamBlock().TextReference(text)), text);
  EXPECT_EQ(Fields(0x12, ParamBlock().NoReference()), "");
}

TEST(FieldEncodingTest, CatalogueListSendsItsEntriesOnly) {
  // The first byte counts the entries. Each entry takes 12 bytes: a number, a text length and room
  // for ten characters, so the second starts at index 13. The unused entries stay zero and are not
  // sent.
  std::vector<uint8_t> list(SlotSize(FieldType::DeptList), 0);
  list[0] = 2;
  list[1] = 5, list[2] = 1, list[3] = 'A';
  list[13] = 7, list[14] = 2, list[15] = 'B', list[16] = 'C';
  EXPECT_EQ(Fields(0x60, ParamBlock().Raw(list)),
            "05\x1C"
            "A\x1C"
            "07\x1C"
            "BC\x1C");
}

// An empty block for 0x4C still yields three zero words, so a block that is too short does not
// shorten the list of fields.
TEST(FieldEncodingTest, RawBlocksNeverFollowReferencesOrReadPastTheirEnd) {
  // A type-21 slot with index bytes 1: from outside it still counts as empty.
  const uint8_t raw[] = {1, 0, 0, 0};
  EXPECT_EQ(Fields(0x12, ParamBlock::FromBytes(raw)), "");
  // Missing bytes count as zero.
  EXPECT_EQ(Fields(0x4C, ParamBlock::FromBytes(std::span<const uint8_t>())),
            "0000\x1C"
            "0000\x1C"
            "0000\x1C");
}

}  // namespace
}  // namespace dax
