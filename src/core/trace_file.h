/* The trace file: every byte both ways on the link, the TCP connections and
   each method with its result, one line each, for a shop to send to support
   (the line format is in docs/trace-format.md). The data-transfer password
   is masked as in the link trace. A file that cannot be written never makes
   a method fail; the trace just stops growing.

   A client switches it on with DaxSetTraceFile, or without a code change by
   naming the file in the environment before the library loads:
     DRAVELTAX_TRACE_FILE=/var/log/till/dax.trace
     DRAVELTAX_TRACE_MAX_BYTES=1048576      (optional) */
#ifndef DRAVELTAX_TRACE_FILE_H
#define DRAVELTAX_TRACE_FILE_H

#include "automation/automation_types.h"

#ifndef DAX_API
#define DAX_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* The size a trace file reaches before it is renamed to FILE.1 (an older
   FILE.1 is dropped) and a fresh FILE begins. */
enum { DAX_TRACE_FILE_DEFAULT_MAX_BYTES = 8 * 1024 * 1024 };

/* Appends the trace to the file at path from now on; a null or empty path
   closes the file. max_bytes <= 0 takes the default; a limit below 4096
   bytes is raised to 4096. Returns 0, or the system's error number when the
   file cannot be opened (the trace is then off). */
DAX_API int DaxSetTraceFile(const char* path, long long max_bytes);

#ifdef __cplusplus
}  // extern "C"
#endif

/* The hooks the links and the method guard call; each costs one test of a
   flag while no file is open. */
#if defined(__cplusplus) && __cplusplus >= 202002L
#include <cstdint>
#include <span>
#include <string_view>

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

#endif
#endif
