// Any bytes as the last answer: the checks, the field reads and the typed
// decoding of every command must stay inside the buffers.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/answer.h"
#include "core/command_table.h"
#include "core/driver_state.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static dax::DriverState state;
  const size_t n = size < dax::kAnswerCapacity ? size : dax::kAnswerCapacity;
  for (const auto& command : dax::CommandTable()) {
    state.AnswerBuffer.fill(0);
    std::copy_n(data, n, state.AnswerBuffer.begin());
    state.AnswerLength = static_cast<uint16_t>(n);
    (void)dax::CheckAnswer(state);
    (void)dax::AnswerStatus(state);
    const int count = dax::CountDelimiters(state);
    for (int field = 0; field <= count + 1; ++field) (void)dax::ExtractField(state, field);
    std::vector<uint8_t> out;
    (void)dax::DecodeAnswer(state, command.code, out);
  }
  return 0;
}
