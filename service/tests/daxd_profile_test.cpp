// Register profiles: the files daxd reads, and qualification, which learns
// one from a register by an X report and a receipt opened and cancelled.
#include <filesystem>

#include "daxd_fixture.h"
#include "register_profile.h"
#include "support/programs.h"

namespace dax::service::test {
namespace {

json WithoutNotes(json profile) {
  for (const char* key : {"profile", "summary", "qualification"}) profile.erase(key);
  return profile;
}

json File(const std::string& path) {
  return json::parse(ReadFile(path));
}

TEST(RegisterProfile, ReadsWhatItKnowsAndRefusesWhatCannotBeMeant) {
  std::string error;
  for (const char* path :
       {DAXD_TEST_PROFILES "/daxemu.json", DAXD_TEST_PROFILES "/unknown.json",
        DAXD_TEST_OWN_PROFILES "/counts-at-close.json", DAXD_TEST_OWN_PROFILES "/shuffled.json"}) {
    const auto p = ParseProfile(ReadFile(path), error);
    ASSERT_TRUE(p) << path << ": " << error;
    // Written back, it says the same.
    EXPECT_EQ(WithoutNotes(p->ToJson()), WithoutNotes(File(path))) << path;
  }
  const auto unknown = LoadProfile("unknown", "/nonexistent", error);
  ASSERT_TRUE(unknown);
  EXPECT_FALSE(unknown->DecidesReceipts());
  EXPECT_FALSE(unknown->DecidesDocument("xreport"));

  struct Bad {
    const char* text;
    const char* says;
  };
  for (const Bad& b :
       std::vector<Bad>{{"[]", "JSON object"},
                        {R"({"numbers":{"receipt":1}})", "\"profile\""},
                        {R"({"profile":"x","numbers":{"receipt":1,"document":1}})", "two counters"},
                        {R"({"profile":"x","numbers":{"receipt":4}})", "1, 2 or 3"},
                        {R"({"profile":"x","state_bits":{"receipt_open":6}})", "one bit"},
                        {R"({"profile":"x","receipt_number_moves":"sometimes"})", "at_start"},
                        {R"({"profile":"x","cancel_moves_receipt_number":"yes"})", "true or false"},
                        {R"({"profile":"x","documents_counted":["receipt"]})",
                         "holds only shift_open, shift_close, xreport, cash"},
                        {R"({"profile":"x","bits":{}})", "unknown key \"bits\""}}) {
    error.clear();
    EXPECT_FALSE(ParseProfile(b.text, error)) << b.text;
    EXPECT_NE(error.find(b.says), std::string::npos) << b.text << ": " << error;
  }
  // A name is looked up in the folder, never taken as a path in disguise.
  EXPECT_FALSE(LoadProfile("daxemu.json", DAXD_TEST_PROFILES, error));
  EXPECT_NE(error.find("letters, digits"), std::string::npos) << error;
}

TEST(DaxdQualify, LearnsEachEmulatorModelsProfileAsFarAsWhatPrintsCanShow) {
  struct Case {
    const char* model;
    std::string expected;  // the model's whole profile
    bool receipts_seen;    // whether an opened and cancelled receipt shows its number
  };
  for (const Case& c :
       {Case{"standard", DAXD_TEST_PROFILES "/daxemu.json", true},
        Case{"shuffled", DAXD_TEST_OWN_PROFILES "/shuffled.json", true},
        Case{"counts-at-close", DAXD_TEST_OWN_PROFILES "/counts-at-close.json", false}}) {
    SCOPED_TRACE(c.model);
    TempDir dir;
    Emulator emulator(dir.File("tape.txt"), {"--model", c.model});
    const auto ran =
        ::dax::test::RunProgram(DAXD_TEST_DAXD,
                                {"qualify", "till=tcp:127.0.0.1:" + std::to_string(emulator.port),
                                 "--open-shift", "--out", dir.File("till.json")},
                                {});
    ASSERT_EQ(ran.status, 0) << ran.err;
    const json learned = File(dir.File("till.json"));
    json expected = WithoutNotes(File(c.expected));
    // Only the documents qualification printed are known counted.
    expected["documents_counted"] = {"shift_open", "xreport"};
    if (!c.receipts_seen) {
      // Counted at the close, which qualification never prints: not assumed.
      expected["numbers"].erase("receipt");
      expected.erase("receipt_number_moves");
      expected.erase("cancel_moves_receipt_number");
    }
    EXPECT_EQ(WithoutNotes(learned), expected);
    // Every assumption is listed, confirmed or not, and the file is a profile.
    bool receipt_confirmed = false;
    for (const json& a : learned["qualification"]["assumptions"])
      if (a["assumption"] == "the receipt number moves when a receipt begins")
        receipt_confirmed = a["confirmed"];
    EXPECT_EQ(receipt_confirmed, c.receipts_seen);
    std::string error;
    EXPECT_TRUE(ParseProfile(learned.dump(), error)) << error;
    // No receipt on the tape but the one cancelled.
    const std::string tape = ReadFile(dir.File("tape.txt"));
    EXPECT_EQ(Count(tape, "ПРОДАЖА"), 1u);
    EXPECT_EQ(Count(tape, "ЧЕК АННУЛИРОВАН"), 1u);
  }
}

}  // namespace
}  // namespace dax::service::test
