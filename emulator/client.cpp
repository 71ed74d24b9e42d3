/*
 * Builds one request frame per call: advances the identifier, maps the code to its wire form and
 * prepends the date and time where needed.
 */
#include "emulator/client.h"

#include "emulator/commands.h"
#include "emulator/wire.h"

namespace dax::emu {

std::string FrameMaker::Next(uint8_t code, const std::vector<std::string>& fields) {
  // Advanced before use: the first frame carries '2', and '9' wraps to '1'.
  id_ = id_ >= '9' ? '1' : static_cast<char>(id_ + 1);
  const uint8_t wire_code = WireCode(code);
  const CommandInfo* command = FindCommand(wire_code);
  std::vector<std::string> all;
  if (command != nullptr && command->stamp) all = {date, time};
  all.insert(all.end(), fields.begin(), fields.end());
  return BuildRequest(password, id_, wire_code, all);
}

}  // namespace dax::emu
