// Any bytes as a parameter block from outside, for every command: the
// encoder and the frame builder must neither read past the block nor follow
// anything in it, and every frame must end with ETX and four digits.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "core/command_table.h"
#include "core/driver_state.h"
#include "core/param_block.h"
#include "core/request_frame.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static dax::DriverState state;
  state.Clock = [] { return dax::platform::LocalTime{}; };
  const dax::ParamBlock block = dax::ParamBlock::FromBytes(std::span(data, size));
  for (const auto& command : dax::CommandTable()) {
    state.ConvertToOem = (size & 1) != 0;
    if (!dax::BuildRequest(state, command.code, block)) std::abort();
    const size_t length = state.FrameLength();
    if (length < 10 || state.FrameBuffer[length - 5] != 0x03) std::abort();
  }
  return 0;
}
