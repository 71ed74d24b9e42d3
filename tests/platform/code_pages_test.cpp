// The windows-1251 and cp866 tables against the system's iconv.
#include "platform/code_pages.h"

#include <gtest/gtest.h>
#include <iconv.h>

#include <cstdint>
#include <optional>
#include <string>

namespace dax::codepage {
namespace {

// One conversion through iconv; nothing when the byte has no mapping.
class Converter {
 public:
  // iconv_open takes the target encoding first. It reports an unknown encoding with the value -1
  // and not null, which is what ok() compares with.
  Converter(const char* to, const char* from) : cd_(iconv_open(to, from)) {}
  ~Converter() {
    if (ok()) iconv_close(cd_);
  }
  // A copy would share the descriptor, and both destructors would close it.
  Converter(const Converter&) = delete;
  Converter& operator=(const Converter&) = delete;
  bool ok() const { return cd_ != reinterpret_cast<iconv_t>(-1); }

  std::optional<std::string> Convert(const std::string& in) {
    // A call with null buffers puts the descriptor back in its initial state, so a byte that
    // failed before cannot affect this one.
    iconv(cd_, nullptr, nullptr, nullptr, nullptr);
    // iconv wants a non-const pointer and moves it forward, so it works on a copy of the input.
    std::string source = in;
    char out[16];
    char* in_ptr = source.data();
    size_t in_left = source.size();
    char* out_ptr = out;
    size_t out_left = sizeof out;
    if (iconv(cd_, &in_ptr, &in_left, &out_ptr, &out_left) == static_cast<size_t>(-1))
      return std::nullopt;
    return std::string(out, static_cast<size_t>(out_ptr - out));
  }

 private:
  iconv_t cd_;
};

class CodePagesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A skip in SetUp keeps the test body from running, so Convert is not called on a descriptor
    // that failed to open.
    if (!ansi_to_wide.ok() || !ansi_to_oem.ok() || !oem_to_ansi.ok())
      GTEST_SKIP() << "iconv on this machine lacks WINDOWS-1251 or CP866";
  }
  Converter ansi_to_wide{"UTF-16LE", "WINDOWS-1251"};
  Converter ansi_to_oem{"CP866", "WINDOWS-1251"};
  Converter oem_to_ansi{"WINDOWS-1251", "CP866"};
};

TEST_F(CodePagesTest, AnsiTableMatchesTheSystemInBothDirections) {
  for (int b = 0; b < 256; ++b) {
    const std::string byte(1, static_cast<char>(b));
    const std::optional<std::string> wide = ansi_to_wide.Convert(byte);
    const std::u16string ours = AnsiToWide(byte);
    // Every byte gives exactly one UTF-16 unit, also one without a mapping, so text keeps its
    // length.
    ASSERT_EQ(ours.size(), 1u);
    if (!wide) {
      EXPECT_EQ(ours[0], u'?') << "byte " << b;
      continue;
    }
    ASSERT_EQ(wide->size(), 2u) << "byte " << b;
    // UTF-16LE puts the low byte first: byte 0xC0 comes back as 0x10 0x04 and joins to 0x0410. The
    // casts to unsigned char stop a byte above 0x7F from spreading its sign into the high bits.
    const char16_t unit = static_cast<char16_t>(static_cast<unsigned char>((*wide)[0]) |
                                                static_cast<unsigned char>((*wide)[1]) << 8);
    EXPECT_EQ(static_cast<unsigned>(ours[0]), static_cast<unsigned>(unit)) << "byte " << b;
    EXPECT_EQ(WideToAnsi(std::u16string(1, unit)), byte) << "byte " << b;
  }
  // Neither character exists in windows-1251, and each becomes its own question mark.
  EXPECT_EQ(WideToAnsi(u"\u4E00\u00E9"), "??");
}

TEST_F(CodePagesTest, OemTablesMatchTheSystemOrGiveQuestionMarks) {
  for (int b = 0; b < 256; ++b) {
    const std::string byte(1, static_cast<char>(b));
    const std::optional<std::string> oem = ansi_to_oem.Convert(byte);
    // Characters found in only one of the two pages, such as the cp866 box-drawing ones, must give
    // a question mark and not a look-alike.
    EXPECT_EQ(AnsiToOem(static_cast<unsigned char>(b)),
              oem ? static_cast<unsigned char>((*oem)[0]) : '?')
        << "windows-1251 byte " << b;
    const std::optional<std::string> ansi = oem_to_ansi.Convert(byte);
    EXPECT_EQ(OemToAnsi(static_cast<unsigned char>(b)),
              ansi ? static_cast<unsigned char>((*ansi)[0]) : '?')
        << "cp866 byte " << b;
  }
}

}  // namespace
}  // namespace dax::codepage
