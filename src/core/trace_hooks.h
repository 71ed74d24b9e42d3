// The trace file's hooks in the links and the method guard; each costs one
// test of a flag while no file is open.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "automation/automation_types.h"
#include "core/driver_state.h"

namespace dax::trace {

inline constexpr char kTraceFileVariable[] = "DRAVELTAX_TRACE_FILE";
inline constexpr char kTraceFileLimitVariable[] = "DRAVELTAX_TRACE_MAX_BYTES";

bool FileActive();

// A byte sequence that crossed the link, unmasked as it went.
void ToFile(const DriverState& state, TraceDirection direction, const uint8_t* bytes, size_t n);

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

// One IFunc method from its call to its result. where is the compiler's
// name of the calling function; the method's own name is taken from it.
class MethodStep {
 public:
  explicit MethodStep(const char* where);
  MethodStep(const MethodStep&) = delete;
  MethodStep& operator=(const MethodStep&) = delete;

  HRESULT Done(HRESULT hr, const LONG* value);
  HRESULT Done(HRESULT hr, const BSTR* text);
  HRESULT Done(HRESULT hr, const CY* value);

 private:
  const char* where_;  // null while no file is open
};

// "XReport" out of "virtual HRESULT dax::TFunc::XReport(LONG*)".
std::string_view MethodName(std::string_view function);

}  // namespace dax::trace
