// Department and article lists: building them, the requests that carry them,
// and what stays held when a request fails.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "core/slip_store.h"
#include "emulator/emulator.h"
#include "support/slip_fixture.h"

namespace dax::test {
namespace {

// Wraps the two calls that add list entries, so that tests can pass plain literals; the Bstr made
// from the name lives until the call has returned.
class CatalogueFixture : public SlipFixture {
 protected:
  LONG AddDept(LONG number, std::u16string_view name) {
    Bstr text(name);
    return SLIP_CALL(AddDept, number, text);
  }
  LONG AddArt(LONG number, LONG flag, std::u16string_view name) {
    Bstr text(name);
    return SLIP_CALL(AddArt, number, flag, text);
  }
};

class CatalogueTest : public CatalogueFixture {
 protected:
  // The register's stand-in refuses every connection: requests are built and
  // then fail on the link.
  CatalogueTest() { EXPECT_EQ(OpenTcp(), 0); }
};

TEST_F(CatalogueTest, DepartmentsGoOutInTheOrderAdded) {
  EXPECT_EQ(AddDept(5, u"A"), 0);
  EXPECT_EQ(AddDept(7, u"BC"), 0);
  // The number goes out as its low byte, 0x10A as "0A", and the name is cut to its first 10
  // characters in the ANSI code page.
  EXPECT_EQ(AddDept(0x10A, u"Отдел номер 555"), 0);  // 15 characters
  // 160 is the result of the failed connection; the request was built before that, so Sent() can
  // still take it apart.
  EXPECT_EQ(SLIP_CALL(SetDept), 160);
  EXPECT_EQ(Sent().code, "60");
  EXPECT_EQ(Sent().fields,
            Fs({"05", "A", "07", "BC", "0A", "\xCE\xF2\xE4\xE5\xEB \xED\xEE\xEC\xE5"}));
  // A list that did not go out stays for another attempt.
  ASSERT_TRUE(Driver().Slips.Depts);
  EXPECT_EQ(Driver().Slips.Depts->entries.size(), 3u);
}

TEST_F(CatalogueTest, ArticlesGoOutNumberFlagNameUnderTheDepartmentOfTheSend) {
  EXPECT_EQ(AddArt(1, 0, u"Хлеб"), 0);
  // Number and flag are both reduced to their low byte: 0x102 gives "02" and 0x101 gives "01".
  EXPECT_EQ(AddArt(0x102, 0x101, u"Milk"), 0);
  EXPECT_EQ(SLIP_CALL(SetArt, 0x103), 160);
  EXPECT_EQ(Sent().code, "63");
  const std::string entries = Fs({"01", "00", "\xD5\xEB\xE5\xE1", "02", "01", "Milk"});
  EXPECT_EQ(Sent().fields, Fs({"03"}) + entries);
  // The failed send kept the list, and the department is an argument of the send, so the same
  // entries go out again with only the first field changed.
  EXPECT_EQ(SLIP_CALL(SetArt, 4), 160);
  EXPECT_EQ(Sent().fields, Fs({"04"}) + entries);
}

TEST_F(CatalogueTest, ReadingTheCatalogue) {
  EXPECT_EQ(SLIP_CALL(GetDept), 160);
  EXPECT_EQ(Sent().code, "61");
  EXPECT_EQ(Sent().fields, "");
  // The department is cut to its low byte here too, 0x105 to "05".
  EXPECT_EQ(SLIP_CALL(GetArt, 0x105), 160);
  EXPECT_EQ(Sent().code, "64");
  EXPECT_EQ(Sent().fields, Fs({"05"}));
}

TEST_F(CatalogueTest, NoListIs187AndSendsNothing) {
  EXPECT_EQ(SLIP_CALL(GetDept), 160);  // leaves a request to compare with
  // Copies of the last frame and packet identifier; the refusals below must leave both as they
  // are, which shows that no request was even built.
  const std::vector<uint8_t> frame = Driver().FrameBuffer;
  const char packet = Driver().PacketId;
  EXPECT_EQ(SLIP_CALL(SetDept), 187);
  EXPECT_EQ(SLIP_CALL(SetArt, 1), 187);
  EXPECT_EQ(SLIP_CALL(CloseDept), 187);
  EXPECT_EQ(SLIP_CALL(CloseArt), 187);
  EXPECT_EQ(Driver().LastError, 187);
  EXPECT_EQ(Driver().FrameBuffer, frame);
  EXPECT_EQ(Driver().PacketId, packet);

  EXPECT_EQ(AddDept(1, u"D"), 0);
  EXPECT_EQ(AddArt(1, 1, u"A"), 0);
  // The first close drops the list and gives 0; the second finds none and gives 187, just as if no
  // entry had been added.
  EXPECT_EQ(SLIP_CALL(CloseDept), 0);
  EXPECT_EQ(SLIP_CALL(CloseDept), 187);
  EXPECT_EQ(SLIP_CALL(CloseArt), 0);
  EXPECT_EQ(SLIP_CALL(CloseArt), 187);
  EXPECT_FALSE(Driver().Slips.Depts);
  EXPECT_FALSE(Driver().Slips.Arts);
}

TEST_F(CatalogueTest, A256thEntryIsRefusedAndTheListKept) {
  // Numbers 0 to 254 make 255 entries, the most a list takes; the next one is refused with 176.
  for (LONG i = 0; i < 255; ++i) {
    ASSERT_EQ(AddDept(i, u"D"), 0);
    ASSERT_EQ(AddArt(i, 1, u"A"), 0);
  }
  // Copied by value, so that the comparison after the refused additions is against the earlier
  // contents.
  const DeptList depts = *Driver().Slips.Depts;
  const ArtList arts = *Driver().Slips.Arts;
  EXPECT_EQ(AddDept(255, u"X"), 176);
  EXPECT_EQ(AddArt(255, 0, u"X"), 176);
  EXPECT_EQ(Driver().LastError, 176);
  EXPECT_EQ(*Driver().Slips.Depts, depts);
  EXPECT_EQ(*Driver().Slips.Arts, arts);

  // All 255 go out: two items each.
  EXPECT_EQ(SLIP_CALL(SetDept), 160);
  const std::string fields = Sent().fields;
  // A 0x1C follows each item, so 255 entries of number and name give 2 * 255 = 510.
  EXPECT_EQ(std::count(fields.begin(), fields.end(), '\x1C'), 510);
  // The last entry takes five characters: "FE" for 254, a separator, "D" and a separator.
  EXPECT_EQ(fields.substr(fields.size() - 5), Fs({"FE", "D"}));
  EXPECT_EQ(SLIP_CALL(SetArt, 9), 160);
  const std::string art_fields = Sent().fields;
  // One department field, then number, flag and name for each of the 255 articles: 766 separators.
  EXPECT_EQ(std::count(art_fields.begin(), art_fields.end(), '\x1C'), 1 + 3 * 255);
}

TEST_F(CatalogueTest, ListsAreBuiltWithoutTheLinkAndKeptWhenItIsClosed) {
  // Adding entries needs no link; only the requests are refused, with 177, and the refused sends
  // leave both lists in place.
  ASSERT_EQ(SLIP_CALL(CloseDLL), 0);
  EXPECT_EQ(AddDept(3, u"Three"), 0);
  EXPECT_EQ(AddArt(4, 0, u"Four"), 0);
  EXPECT_EQ(SLIP_CALL(SetDept), 177);
  EXPECT_EQ(SLIP_CALL(SetArt, 3), 177);
  EXPECT_EQ(SLIP_CALL(GetDept), 177);
  EXPECT_EQ(SLIP_CALL(GetArt, 3), 177);
  ASSERT_TRUE(Driver().Slips.Depts);
  ASSERT_TRUE(Driver().Slips.Arts);
  EXPECT_EQ(Driver().Slips.Depts->entries, (std::vector<DeptEntry>{{3, "Three"}}));
  // The entry's members are number, name and flag, while the call takes the flag before the name.
  EXPECT_EQ(Driver().Slips.Arts->entries, (std::vector<ArtEntry>{{4, "Four", 0}}));
}

// Against the emulated register, which keeps the catalogue it is sent.
class CatalogueOnRegisterTest : public CatalogueFixture {
 protected:
  // The emulator is a member and so exists before the body runs; it has to be listening before
  // OpenTcp gets its port, and the session starts over that link.
  CatalogueOnRegisterTest() : emulator(AnsiOptions()) {
    EXPECT_EQ(OpenTcp(emulator.StartTcp()), 0);
    EXPECT_EQ(SLIP_CALL(StartSeans), 0);
  }

  static emu::Options AnsiOptions() {
    emu::Options options;
    options.charset = emu::Charset::Ansi;
    return options;
  }

  // Collects the answer's fields from index 5 on, which is where the catalogue data begins. Widths
  // are narrowed character by character, so this suits ASCII names only.
  std::vector<std::string> AnswerFields() {
    std::vector<std::string> fields;
    const LONG count = SLIP_CALL(GetFldsCount);
    for (LONG n = 5; n < count; ++n) {
      BSTR text = nullptr;
      EXPECT_EQ(func.GetFldStr(n, &text), S_OK);
      const std::u16string wide(text, SysStringLen(text));
      SysFreeString(text);
      fields.emplace_back(wide.begin(), wide.end());
    }
    return fields;
  }

  emu::Emulator emulator;
};

TEST_F(CatalogueOnRegisterTest, ASentListIsReleasedAndReadsBack) {
  EXPECT_EQ(AddDept(2, u"Bread"), 0);
  EXPECT_EQ(AddDept(4, u"Milk"), 0);
  EXPECT_EQ(SLIP_CALL(SetDept), 0);
  // Acceptance by the register releases the list, so a second send has nothing to carry and gives
  // 187.
  EXPECT_FALSE(Driver().Slips.Depts);
  EXPECT_EQ(SLIP_CALL(SetDept), 187);

  EXPECT_EQ(SLIP_CALL(GetDept), 0);
  EXPECT_EQ(AnswerFields(), (std::vector<std::string>{"02", "Bread", "04", "Milk"}));
  // Index 5 is "02", 6 is "Bread" and 7 is "04", which reads as the number 4.
  EXPECT_EQ(SLIP_CALL(GetFldByte, 7), 4);
}

TEST_F(CatalogueOnRegisterTest, ArticlesRefusedForOneDepartmentGoToAnother) {
  EXPECT_EQ(AddDept(2, u"Bread"), 0);
  EXPECT_EQ(SLIP_CALL(SetDept), 0);
  EXPECT_EQ(AddArt(1, 0, u"Rye"), 0);
  EXPECT_EQ(AddArt(5, 1, u"Wheat"), 0);
  const ArtList arts = *Driver().Slips.Arts;
  // The register's refusal, 47, keeps the list just as a link failure does, so the articles can go
  // to department 2 without being added again.
  EXPECT_EQ(SLIP_CALL(SetArt, 3), 47);  // no such department
  ASSERT_TRUE(Driver().Slips.Arts);
  EXPECT_EQ(Driver().Slips.Arts->entries, arts.entries);

  EXPECT_EQ(SLIP_CALL(SetArt, 2), 0);
  EXPECT_FALSE(Driver().Slips.Arts);
  // Only the low byte counts, so 0x102 asks for department 2.
  EXPECT_EQ(SLIP_CALL(GetArt, 0x102), 0);
  EXPECT_EQ(AnswerFields(), (std::vector<std::string>{"01", "00", "Rye", "05", "01", "Wheat"}));
  EXPECT_EQ(SLIP_CALL(GetArt, 3), 47);
}

}  // namespace
}  // namespace dax::test
