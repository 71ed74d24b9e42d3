// The driver and the emulator keep separate command lists; both ends of the
// wire must call every code by the same name and agree on its date stamp.
#include <gtest/gtest.h>

#include <set>
#include <string_view>

#include "core/command_table.h"
#include "emulator/commands.h"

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

}  // namespace
