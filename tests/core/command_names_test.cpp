// The driver and the emulator keep separate command lists; both ends of the
// wire must call every code by the same name and agree on its date stamp.
// The pages that count the tables' rows in words must count them as the
// tables do.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "automation/ifunc_methods.h"
#include "core/command_table.h"
#include "core/result_codes.h"
#include "emulator/commands.h"

#if __has_include("daxcli/daxcli_path.h")
#include "daxcli/daxcli_path.h"
#endif

namespace {

TEST(CommandNamesTest, DriverAndEmulatorNameEveryCodeAlike) {
  std::set<int> driver_codes;
  for (const dax::CommandDescriptor& c : dax::CommandTable()) {
    driver_codes.insert(c.code);
    const dax::emu::CommandInfo* emu = dax::emu::FindCommand(c.code);
    ASSERT_NE(emu, nullptr) << "the emulator has no command " << int(c.code);
    EXPECT_EQ(std::string_view(c.name), emu->name) << "code " << int(c.code);
    EXPECT_EQ(c.stamp, emu->stamp) << c.name;
  }
  for (int code = 0; code < 256; ++code) {
    if (dax::emu::FindCommand(code) == nullptr) continue;
    EXPECT_TRUE(driver_codes.count(code)) << "the driver has no command " << code;
  }
}

#ifdef DAX_SOURCE_DIR
std::string ReadPage(const std::filesystem::path& page) {
  std::ifstream in(page);
  EXPECT_TRUE(in) << page;
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// A count the pages write in words goes stale when a table grows: every
// "N methods" and "N commands" a page or docstring writes is the table's.
TEST(CommandNamesTest, PagesCountWhatTheTablesHold) {
#define DAX_ONE_METHOD(dispid, name, type, params) +1
  constexpr int kMethods = 0 DAX_IFUNC_METHODS(DAX_ONE_METHOD);
#undef DAX_ONE_METHOD
  const int commands = static_cast<int>(dax::CommandTable().size());
  const std::regex count(R"(\b(\d+)[ -](methods?|commands|command descriptors)\b)");
  namespace fs = std::filesystem;
  const fs::path root = DAX_SOURCE_DIR;
  std::vector<fs::path> pages = {root / "README.md", root / "python" / "README.md",
                                 root / "python" / "draveltax" / "__init__.py",
                                 root / "service" / "README.md"};
  for (const char* dir : {"docs", "man"})
    for (const fs::directory_entry& e : fs::directory_iterator(root / dir))
      if (e.path().extension() == ".md" || e.path().extension() == ".scd")
        pages.push_back(e.path());
  int seen = 0;
  for (const fs::path& page : pages) {
    const std::string body = ReadPage(page);
    for (std::sregex_iterator m(body.begin(), body.end(), count), end; m != end; ++m) {
      const int written = std::stoi((*m)[1]);
      const bool methods = (*m)[2].str().starts_with("method");
      EXPECT_EQ(written, methods ? kMethods : commands) << page << ": " << m->str();
      ++seen;
    }
  }
  EXPECT_GT(seen, 0) << "no page counts anything: the pattern no longer finds the counts";
}

// The result code page gives the runs of consecutive codes as ranges
// ("160–165"): they are the table's runs, in order.
TEST(CommandNamesTest, TheResultCodePageGivesTheTablesRanges) {
#define DAX_CODE(code, name, text) code,
  constexpr int kCodes[] = {DAX_RESULT_CODES(DAX_CODE)};
#undef DAX_CODE
  std::vector<std::pair<int, int>> runs;
  for (const int code : kCodes) {
    if (!runs.empty() && runs.back().second + 1 == code)
      runs.back().second = code;
    else
      runs.emplace_back(code, code);
  }
  std::erase_if(runs, [](const auto& run) { return run.first == run.second; });
  const std::string body = ReadPage(std::filesystem::path(DAX_SOURCE_DIR) / "docs/result-codes.md");
  const std::regex range(R"(\b(\d+)–(\d+)\b)");
  std::vector<std::pair<int, int>> written;
  for (std::sregex_iterator m(body.begin(), body.end(), range), end; m != end; ++m)
    written.emplace_back(std::stoi((*m)[1]), std::stoi((*m)[2]));
  EXPECT_EQ(written, runs);
}
#endif

}  // namespace
