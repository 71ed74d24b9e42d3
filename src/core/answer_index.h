// Where the FS bytes of the last answer lie, found once per answer: reading
// field n then costs no walk over the answer, so reading every field of an
// answer is linear in their number.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace dax {

inline constexpr size_t kAnswerCapacity = 1024;

struct AnswerIndex {
  bool built = false;
  uint16_t length = 0;  // the AnswerLength it was built for
  uint16_t count = 0;   // FS bytes among those
  std::array<uint16_t, kAnswerCapacity> fs{};
};

}  // namespace dax
