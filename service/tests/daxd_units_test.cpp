// The configuration as daxd reads it: a file and its drop-ins, and errors
// that name the file and the key.
#include <filesystem>

#include "config.h"
#include "daxd_fixture.h"

namespace dax::service::test {
namespace {

constexpr char kMain[] =
    R"({"listen": "127.0.0.1:8001", "registers": [{"name": "emu", "link": "tcp:127.0.0.1:5001"}]})";

struct Files {
  TempDir dir;
  std::string main = dir.File("daxd.conf");
  explicit Files(const std::string& text,
                 const std::vector<std::pair<std::string, std::string>>& dropins = {}) {
    WriteFile(main, text);
    std::filesystem::create_directory(main + ".d");
    for (const auto& [name, body] : dropins) WriteFile(main + ".d/" + name, body);
  }
};

TEST(DaxdConfig, DropInsMergeInLexicalOrder) {
  Files files(kMain, {{"20-more.conf", R"({"listen": "127.0.0.1:8003", "registers": [
                          {"name": "two", "link": "tcp:127.0.0.1:5002"},
                          {"name": "emu", "link": "tcp:127.0.0.1:5009"}]})"},
                      {"10-first.conf", R"({"listen": "127.0.0.1:8002", "drain_ms": 5000})"},
                      {"30-ignored.txt", R"({"listen": "nonsense"})"}});
  std::string error;
  const auto config = LoadConfig(files.main, error);
  ASSERT_TRUE(config) << error;
  EXPECT_EQ(config->listen_port, 8003);
  EXPECT_EQ(config->drain_ms, 5000);
  ASSERT_EQ(config->registers.size(), 2u);
  EXPECT_EQ(config->registers[0].name, "emu");
  EXPECT_EQ(config->registers[0].port, 5009);
  EXPECT_EQ(config->registers[1].name, "two");
  // The defaults of what nothing set.
  EXPECT_EQ(config->idle_probe_ms, 60000);
  EXPECT_FALSE(config->log_json);
}

TEST(DaxdConfig, AnErrorNamesTheFileAndTheKey) {
  struct Case {
    std::string main;
    std::string dropin;  // 50-local.conf, when not empty
    bool in_dropin;      // which file the error names
    std::string said;
  };
  const std::string bad_listen =
      R"({"listen": 5, "registers": [{"name": "emu", "link": "tcp:127.0.0.1:5001"}]})";
  const std::vector<Case> cases = {
      {bad_listen, "", false, "\"listen\""},
      {kMain, R"({"drain_ms": -1})", true, "\"drain_ms\""},
      {kMain, R"({"log": "xml"})", true, "\"log\""},
      {kMain, R"({"colour": "red"})", true, "\"colour\""},
      {kMain, R"({"registers": [{"name": "emu", "link": "tcp:nowhere:1"}]})", true, "emu"},
      {kMain, R"({"registers": [{"name": "x", "link": "tcp:127.0.0.1:1", "oem": "yes"}]})", true,
       "\"oem\""},
      {kMain, "not json", true, "not a JSON object"},
      // A drop-in that fixes the main file's mistake is the last word.
      {bad_listen, R"({"listen": "127.0.0.1:1", "heartbeat_ms": 1})", true, "\"heartbeat_ms\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.main + " + " + c.dropin);
    Files files(c.main);
    const std::string dropin = files.main + ".d/50-local.conf";
    if (!c.dropin.empty()) WriteFile(dropin, c.dropin);
    std::string error;
    EXPECT_FALSE(LoadConfig(files.main, error));
    EXPECT_EQ(error.rfind((c.in_dropin ? dropin : files.main) + ": ", 0), 0u) << error;
    EXPECT_NE(error.find(c.said), std::string::npos) << error;
  }
}

TEST(DaxdConfig, AMissingPasswordFileSaysWhatToCreate) {
  TempDir dir;
  RegisterConfig reg;
  reg.name = "emu";
  reg.password_file = dir.File("emu.password");
  std::string error;
  EXPECT_FALSE(ReadPassword(reg, error));
  EXPECT_NE(error.find(reg.password_file + ": create it"), std::string::npos) << error;
}

}  // namespace
}  // namespace dax::service::test
