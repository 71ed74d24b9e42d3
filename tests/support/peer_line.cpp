/*
 * Plays a script of steps against one line to the driver. Bytes read from the channel go to two
 * buffers: pending, which the read steps consume, and received, which keeps the whole history for
 * the test and for error texts. Failures are collected as strings while the script runs and become
 * test failures only when ReportErrors is called.
 */
#include "support/peer_line.h"

namespace dax::test::detail {
namespace {

constexpr char kETX = 0x03;

}  // namespace

bool Line::ReadMore(SteadyClock::time_point deadline) {
  if (closed) return false;
  const size_t before = pending.size();
  switch (channel_.ReadSome(pending, deadline)) {
    case Channel::Read::Data:
      // Copies only the new bytes: with 3 left over in pending and 2 just read, the copy starts at
      // offset 3.
      received.append(pending, before, std::string::npos);
      return true;
    case Channel::Read::TimedOut:
      return false;
    case Channel::Read::Closed:
      break;
  }
  closed = true;
  return false;
}

void Line::Drain() {
  // One deadline covers the whole drain; data arriving does not extend it.
  const auto deadline = SteadyClock::now() + kStepTimeout;
  while (ReadMore(deadline)) {
  }
}

size_t Line::FrameLength() const {
  // A frame ends four checksum bytes after its ETX. With ETX at index 7 the result is 12, and it
  // stays 0 until all 12 bytes are pending.
  for (size_t i = 0; i + 4 < pending.size(); ++i)
    if (pending[i] == kETX) return i + 5;
  return 0;
}

// A failed step also returns true: the line is still open, so the caller goes on to drain it.
// False tells the caller to close it.
bool RunScript(Line& line, const Script& script, std::vector<std::string>& errors,
               const std::string& where) {
  for (size_t i = 0; i < script.size(); ++i) {
    const Step& step = script[i];
    const auto deadline = SteadyClock::now() + kStepTimeout;
    const auto fail = [&](const char* what) {
      errors.push_back(where + " step " + std::to_string(i + 1) + ": " + what +
                       "; received so far: " + ::testing::PrintToString(line.received));
    };
    switch (step.kind) {
      case Step::Kind::ReadFrame: {
        size_t n = 0;
        // Looks in pending before reading, since an earlier read may already have brought this
        // frame; bytes after it stay for the next step.
        while ((n = line.FrameLength()) == 0 && line.ReadMore(deadline)) {
        }
        if (n == 0) {
          fail("no complete frame from the driver");
          return true;
        }
        line.pending.erase(0, n);
        break;
      }
      case Step::Kind::ReadBytes:
        while (line.pending.size() < step.count && line.ReadMore(deadline)) {
        }
        if (line.pending.size() < step.count) {
          fail("fewer bytes from the driver than the script reads");
          return true;
        }
        line.pending.erase(0, step.count);
        break;
      case Step::Kind::Reply:
        if (!line.Send(step.bytes)) {
          fail("could not send the reply");
          return true;
        }
        break;
      case Step::Kind::Silent:
        return true;
      case Step::Kind::Close:
        return false;
      case Step::Kind::Reset:
        line.Reset();
        return false;
    }
  }
  return true;
}

void ReportErrors(const std::vector<std::string>& errors) {
  for (const std::string& e : errors) ADD_FAILURE() << "scripted peer: " << e;
}

}  // namespace dax::test::detail
