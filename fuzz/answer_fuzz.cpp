// Any bytes as the last answer, read as the driver reads it after one
// command. The first byte is the code of that command (any byte: unknown codes
// take their own path), the rest the answer. The check, the field reads and
// the typed decoding must stay inside the buffers.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/answer.h"
#include "core/driver_state.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  static dax::DriverState state;
  const uint8_t code = data[0];
  const size_t n = std::min(size - 1, dax::kAnswerCapacity);
  state.AnswerBuffer.fill(0);
  std::copy_n(data + 1, n, state.AnswerBuffer.begin());
  state.AnswerLength = static_cast<uint16_t>(n);
  (void)dax::CheckAnswer(state);
  (void)dax::AnswerStatus(state);
  // Each field is found by scanning from the start, so reading every one is
  // quadratic; the first few, the last and the one past it show every case.
  const int count = dax::CountDelimiters(state);
  for (int field = 0; field <= std::min(count, 8); ++field) (void)dax::ExtractField(state, field);
  (void)dax::ExtractField(state, count);
  (void)dax::ExtractField(state, count + 1);
  std::vector<uint8_t> out;
  (void)dax::DecodeAnswer(state, code, out);
  return 0;
}
