// libFuzzer harness: a trace file from a shop read back and played to
// arbitrary request bytes, with and without the recorded faults. The input is
// the trace text, a line "%%", then the bytes the till sends.
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "core/trace_records.h"
#include "emulator/replay.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const size_t split = input.find("\n%%\n");
  std::istringstream text(std::string(input.substr(0, split)));
  const std::string_view sent =
      split == std::string_view::npos ? std::string_view() : input.substr(split + 4);
  std::vector<dax::trace::Record> records;
  std::string error;
  dax::trace::ReadTrace(text, records, error);
  for (const bool faults : {false, true}) {
    dax::emu::Replay replay(records, dax::emu::ReplayOptions{faults}, [](std::string_view) {});
    for (const dax::emu::Link link : {dax::emu::Link::Tcp, dax::emu::Link::Serial}) {
      dax::emu::Channel channel(link);
      std::vector<dax::emu::Reply> replies;
      // In two pieces, as a stream may bring them.
      replay.Input(channel, sent.substr(0, sent.size() / 2), replies);
      replay.Input(channel, sent.substr(sent.size() / 2), replies);
    }
  }
  return 0;
}
