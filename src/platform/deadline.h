// A point on the steady clock by which a wait must end, or none at all.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <limits>

namespace dax::platform {

class Deadline {
 public:
  using Clock = std::chrono::steady_clock;

  static Deadline Never() { return Deadline(Clock::time_point::max()); }
  static Deadline After(std::chrono::milliseconds span) {
    const auto now = Clock::now();
    if (span >=
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::time_point::max() - now))
      return Never();
    return Deadline(now + span);
  }
  static Deadline AfterMs(uint64_t ms) {
    return ms > static_cast<uint64_t>(std::numeric_limits<int64_t>::max() / 2)
               ? Never()
               : After(std::chrono::milliseconds(static_cast<int64_t>(ms)));
  }
  static Deadline Earliest(const Deadline& a, const Deadline& b) {
    return Deadline(std::min(a.at_, b.at_));
  }

  bool IsNever() const { return at_ == Clock::time_point::max(); }
  bool Expired() const { return !IsNever() && Clock::now() >= at_; }

  // The time left in whole milliseconds for poll(): -1 without a deadline,
  // rounded up so a wait never ends before the deadline, capped at the
  // largest value poll() takes.
  int PollTimeout() const {
    if (IsNever()) return -1;
    const auto left = at_ - Clock::now();
    if (left <= Clock::duration::zero()) return 0;
    const auto ms = std::chrono::ceil<std::chrono::milliseconds>(left).count();
    return static_cast<int>(std::min<int64_t>(ms, std::numeric_limits<int>::max()));
  }

 private:
  explicit Deadline(Clock::time_point at) : at_(at) {}
  Clock::time_point at_;
};

}  // namespace dax::platform
