#include "emulator/client.h"

#include "core/command_table.h"
#include "emulator/wire.h"

namespace dax::emu {

std::string FrameMaker::Next(uint8_t code, const std::vector<std::string>& fields) {
  id_ = id_ >= '9' ? '1' : static_cast<char>(id_ + 1);
  const CommandDescriptor* d = FindCommand(code == 0x48 ? 0x47 : code);
  std::vector<std::string> all;
  if (d != nullptr && d->HasStamp()) all = {date, time};
  all.insert(all.end(), fields.begin(), fields.end());
  return BuildRequest(password, id_, code == 0x48 ? 0x47 : code, all);
}

}  // namespace dax::emu
