// The scripted TCP peer: one script per connection the driver makes, then
// every further connection taken and closed, on a thread of its own.
#include <thread>

#include "support/peer_line.h"
#include "support/tcp_listener.h"
#include "support/test_support.h"

namespace dax::test {

using detail::Channel;
using detail::kStepTimeout;
using detail::Line;
using detail::SteadyClock;

// The script thread fills errors and received without a lock; Finish reads them only after joining
// it.
struct TcpPeer::Impl {
  detail::TcpListener listener;
  std::thread thread;
  std::vector<std::string> errors;
  std::vector<std::string> received;
  bool finished = false;

  void Body(std::vector<Script> scripts) {
    for (size_t c = 0; c < scripts.size(); ++c) {
      const std::string where = "connection " + std::to_string(c + 1);
      std::unique_ptr<Channel> channel = listener.Accept(SteadyClock::now() + kStepTimeout);
      if (!channel) {
        errors.push_back(where + ": the driver did not connect");
        // Ends the thread's work: later scripts are not tried and no further connections are
        // taken.
        return;
      }
      // A new Line for each connection, so unread bytes of one never reach the script of the next.
      Line line(*channel);
      if (detail::RunScript(line, scripts[c], errors, where)) line.Drain();
      // Closes the connection before the next accept, whether the script ended it or the drain
      // did.
      channel.reset();
      received.push_back(line.received);
    }
    while (listener.Accept(SteadyClock::now() + kStepTimeout)) received.emplace_back();
  }
};

TcpPeer::TcpPeer() : impl_(std::make_unique<Impl>()) {}

TcpPeer::~TcpPeer() {
  // Destroying a joinable std::thread ends the process, so a test that leaves without Finish is
  // joined here.
  if (impl_->thread.joinable()) {
    impl_->listener.Stop();
    impl_->thread.join();
  }
}

uint16_t TcpPeer::Port() const {
  return impl_->listener.Port();
}

void TcpPeer::Run(std::vector<Script> connections) {
  impl_->thread =
      std::thread([this, s = std::move(connections)]() mutable { impl_->Body(std::move(s)); });
}

std::vector<std::string> TcpPeer::Finish() {
  if (impl_->finished) return impl_->received;
  impl_->finished = true;
  // Without a script the thread still runs, so that connections the driver made are counted, each
  // as an empty string.
  if (!impl_->thread.joinable()) Run({});
  // Has to come before the join, to cut the thread's waits down to a quiet spell.
  impl_->listener.Stop();
  impl_->thread.join();
  detail::ReportErrors(impl_->errors);
  return impl_->received;
}

}  // namespace dax::test
