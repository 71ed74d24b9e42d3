// libFuzzer harness: the request parser and the whole register input path
// on arbitrary bytes.
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "emulator/register.h"
#include "emulator/wire.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  dax::emu::ParseRequest(bytes);
  dax::emu::ParseAnswer(bytes);
  static dax::emu::Register reg([] {
    dax::emu::Options o;
    o.clock = [] { return dax::emu::LocalTime{2026, 12, 22, 9, 5, 0}; };
    o.tape_limit = 1 << 16;
    return o;
  }());
  dax::emu::Channel serial(dax::emu::Link::Serial);
  std::vector<dax::emu::Reply> replies;
  reg.Input(serial, bytes, replies);
  return 0;
}
