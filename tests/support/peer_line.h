// The script engine behind the scripted peers: one line to the driver, read
// and written through the platform's channel, and the steps run over it.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace dax::test::detail {

using SteadyClock = std::chrono::steady_clock;

// How long a peer waits for the driver within one step.
inline constexpr auto kStepTimeout = std::chrono::seconds(10);
// Once the test is finishing, a wait ends after this much silence.
inline constexpr int kQuietMs = 50;

// One end of a connection or terminal, as the platform provides it.
class Channel {
 public:
  enum class Read { Data, TimedOut, Closed };

  virtual ~Channel() = default;
  // Appends what arrives to out. While the test runs the wait ends at the
  // deadline; once it is finishing, after kQuietMs of silence.
  virtual Read ReadSome(std::string& out, SteadyClock::time_point deadline) = 0;
  // Sends every byte; false when the line failed.
  virtual bool Send(const std::string& bytes) = 0;
  // Ends a connection with a reset; a line without one is closed by its owner.
  virtual void Reset() {}
};

// What arrived and was not yet consumed by a step, and everything received.
class Line {
 public:
  explicit Line(Channel& channel) : channel_(channel) {}

  // Reads what is there; false when nothing came.
  bool ReadMore(SteadyClock::time_point deadline);
  bool Send(const std::string& bytes) { return channel_.Send(bytes); }
  void Reset() { channel_.Reset(); }
  // Reads until the other side lets go, or the test finishes.
  void Drain();
  // Bytes consumed by a frame at the head of pending, or 0.
  size_t FrameLength() const;

  std::string pending;
  std::string received;
  bool closed = false;

 private:
  Channel& channel_;
};

// Runs the steps over a line; returns false when the script ended the line.
bool RunScript(Line& line, const Script& script, std::vector<std::string>& errors,
               const std::string& where);

// Each error as a test failure.
void ReportErrors(const std::vector<std::string>& errors);

}  // namespace dax::test::detail
