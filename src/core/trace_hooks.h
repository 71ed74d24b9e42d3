// The trace file's hooks in the links; each costs one test of a flag while
// no file is open. Free of the automation types, so that the links never
// see the system's headers (their macros rename the platform functions).
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "core/driver_state.h"

namespace dax::trace {

inline constexpr char kTraceFileVariable[] = "DRAVELTAX_TRACE_FILE";
inline constexpr char kTraceFileLimitVariable[] = "DRAVELTAX_TRACE_MAX_BYTES";

bool FileActive();

// A byte sequence that crossed the link named link ("serial", "tcp"),
// unmasked as it went.
void ToFile(const DriverState& state, std::string_view link, TraceDirection direction,
            const uint8_t* bytes, size_t n);

// One whole line, as the method hooks write them.
void ToFileLine(const std::string& line);

// Marks one TCP connection in the file from its opening to its end.
class TcpConnectionMark {
 public:
  explicit TcpConnectionMark(const DriverState& state);
  ~TcpConnectionMark();
  TcpConnectionMark(const TcpConnectionMark&) = delete;
  TcpConnectionMark& operator=(const TcpConnectionMark&) = delete;

 private:
  bool marked_;
};

}  // namespace dax::trace
