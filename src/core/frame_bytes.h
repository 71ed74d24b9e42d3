// The control bytes that frame the register's requests and answers.
#pragma once

#include <cstdint>

namespace dax {

inline constexpr uint8_t kSTX = 0x02;  // starts a frame
inline constexpr uint8_t kETX = 0x03;  // ends the text; the checksum follows
inline constexpr uint8_t kFS = 0x1C;   // ends each field
inline constexpr uint8_t kNAK = 0x15;  // asks the register to send its answer again

}  // namespace dax
