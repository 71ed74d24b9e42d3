// Request frames with advancing packet identifiers and the date and time
// stamp where the command carries one: what tests and tools send.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace dax::emu {

class FrameMaker {
 public:
  explicit FrameMaker(std::string password = {}) : password(std::move(password)) {}

  std::string Next(uint8_t code, const std::vector<std::string>& fields = {});
  char id() const { return id_; }  // of the last frame made

  std::string password;
  std::string date = "221226";
  std::string time = "0905";

 private:
  char id_ = '1';
};

}  // namespace dax::emu
