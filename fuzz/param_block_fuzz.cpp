// Any bytes as a parameter block from outside. The first byte is the command
// code (any byte), the rest the block. The encoder and the frame builder must
// neither read past the block nor follow anything in it; a known command
// gives a frame that ends with ETX and four digits, an unknown one is refused
// with 6 and leaves no frame.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "core/command_table.h"
#include "core/driver_state.h"
#include "core/param_block.h"
#include "core/request_frame.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  static dax::DriverState state;
  state.Clock = [] { return dax::platform::LocalTime{}; };
  const uint8_t code = data[0];
  const dax::ParamBlock block = dax::ParamBlock::FromBytes(std::span(data + 1, size - 1));
  state.ConvertToOem = (size & 1) != 0;
  const bool built = dax::BuildRequest(state, code, block);
  if (dax::FindCommand(code) == nullptr) {
    if (built || state.LastError != 6 || state.FrameLength() != 0) std::abort();
    return 0;
  }
  if (!built) std::abort();
  const size_t length = state.FrameLength();
  if (length < 10 || state.FrameBuffer[length - 5] != dax::kETX) std::abort();
  return 0;
}
