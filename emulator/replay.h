// A recorded register played back: each request the driver sends is answered
// with the answer recorded for the matching request of a trace file, so that
// a till's exchange from a shop can be re-run against the same point-of-sale
// build on a desk.
//
// Requests are matched by position, command code and fields; the packet
// identifier, the date and time stamp, the password and the checksum may
// differ. Answers go out with the identifier of the request they answer and,
// where the recorded sum was right, a sum to match.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "core/trace_records.h"
#include "emulator/register.h"

namespace dax::emu {

struct ReplayOptions {
  // Off: each request gets the last good answer recorded for it at once, and
  // the resends and NAKs that the recorded faults caused are passed over.
  // On: every recorded step is played as it went, NAKs and resends included,
  // with the recorded pause before each answer, no answer where none came,
  // and a broken or cut answer (and the cut connection) where one came.
  bool faults = false;
};

// One line or block of text per divergence, for standard error.
using DivergenceSink = std::function<void(std::string_view report)>;

// The status of the answer to a request that the trace never had: an
// operation the register refuses, so that the till goes on.
inline constexpr uint8_t kUnrecordedStatus = 11;

class Replay : public Responder {
 public:
  Replay(const std::vector<trace::Record>& records, ReplayOptions options, DivergenceSink sink);
  ~Replay() override;

  void Input(Channel& channel, std::string_view bytes, std::vector<Reply>& out) override;

  int Divergences() const;
  // Recorded steps that no request has reached yet.
  size_t Unplayed() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// A replay served over loopback TCP and a pseudo-terminal, as daxemu runs it.
class ReplaySession {
 public:
  // Reads the trace file; null with the reason in error when it cannot.
  static std::unique_ptr<ReplaySession> Load(const std::string& path, ReplayOptions options,
                                             DivergenceSink sink, std::string& error);
  ~ReplaySession();

  uint16_t StartTcp(const std::string& host, uint16_t port);
  std::string StartPty();
  // Stops serving; returns a closing line: steps played, divergences.
  std::string Stop();

 private:
  ReplaySession() = default;
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace dax::emu
