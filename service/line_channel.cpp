/*
 * Carries JSON values as lines over a socket. Send writes a message under a lock; Receive gathers
 * bytes in buffer_ until a line end shows and leaves what follows for the next call. buffer_ has
 * no lock, so Receive and Pending belong to one thread.
 */
#include "line_channel.h"

#include <poll.h>
#include <sys/socket.h>

#include <cerrno>

namespace dax::service {

bool LineChannel::Send(const nlohmann::json& message) {
  // Line ends inside strings are escaped by dump, so the one added here is the only one; invalid
  // UTF-8 is replaced instead of throwing.
  const std::string line =
      message.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
  std::lock_guard lock(send_mutex_);
  size_t done = 0;
  while (done < line.size()) {
    const ssize_t n = ::send(fd_.get(), line.data() + done, line.size() - done, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

std::optional<nlohmann::json> LineChannel::Receive(int timeout_ms, bool* closed) {
  if (closed != nullptr) *closed = false;
  for (;;) {
    const size_t nl = buffer_.find('\n');
    if (nl != std::string::npos) {
      const std::string line = buffer_.substr(0, nl);
      buffer_.erase(0, nl + 1);
      auto message = nlohmann::json::parse(line, nullptr, false);
      // A line that is not JSON is dropped and the next one tried.
      if (message.is_discarded()) continue;
      return message;
    }
    pollfd p{fd_.get(), POLLIN, 0};
    const int ready = ::poll(&p, 1, timeout_ms);
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return std::nullopt;
    char chunk[4096];
    const ssize_t n = ::recv(fd_.get(), chunk, sizeof chunk, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (closed != nullptr) *closed = true;
      return std::nullopt;
    }
    buffer_.append(chunk, static_cast<size_t>(n));
    // A peer that sends no line end is not allowed to grow this forever.
    if (buffer_.size() > (1u << 20) && buffer_.find('\n') == std::string::npos) buffer_.clear();
  }
}

bool LineChannel::Pending() const {
  // One recv can bring two lines; the second waits here while poll sees nothing.
  if (buffer_.find('\n') != std::string::npos) return true;
  pollfd p{fd_.get(), POLLIN, 0};
  return ::poll(&p, 1, 0) > 0;
}

}  // namespace dax::service
