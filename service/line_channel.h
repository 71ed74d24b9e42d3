// JSON lines over a socket between the main process and a worker.
#pragma once

#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "platform/posix/unique_fd.h"

namespace dax::service {

class LineChannel {
 public:
  LineChannel() = default;
  explicit LineChannel(platform::UniqueFd fd) : fd_(std::move(fd)) {}

  // Writes one message, whole even when threads share the channel; false
  // when the other side is gone.
  bool Send(const nlohmann::json& message);
  // The next message, waiting at most timeout_ms (-1: no limit). Nothing on
  // time-out; *closed set when the other side has gone.
  std::optional<nlohmann::json> Receive(int timeout_ms, bool* closed);
  // Whether a message (or the other side's end) waits, without taking it.
  bool Pending() const;
  int fd() const { return fd_.get(); }

 private:
  platform::UniqueFd fd_;
  std::mutex send_mutex_;
  std::string buffer_;
};

}  // namespace dax::service
