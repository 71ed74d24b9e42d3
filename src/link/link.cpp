/*
 * Compares an answer's echo with the request's and picks the link table by TcpMode.
 */
#include "link/link.h"

#include <cctype>

namespace dax {

bool AnswerEcho::MatchedBy(const DriverState& state) const {
  const auto& a = state.AnswerBuffer;
  const auto same_digit = [](uint8_t x, uint8_t y) {
    return std::toupper(static_cast<unsigned char>(x)) ==
           std::toupper(static_cast<unsigned char>(y));
  };
  // Byte 0 is not compared; code digits 3a and 3A match.
  return a[1] == packet_id && same_digit(a[2], code[0]) && same_digit(a[3], code[1]);
}

const Link& ActiveLink(const DriverState& state) {
  return state.TcpMode ? TcpLink() : SerialLink();
}

}  // namespace dax
