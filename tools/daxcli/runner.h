// Runs a script line by line against an automation object: parse, look the
// method up, check the arguments, call, print.
#pragma once

#include <cstdint>
#include <functional>
#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

#include "daxcli/method_info.h"
#include "daxcli/output.h"
#include "daxcli/script.h"

namespace dax::cli {

// The exit statuses, so that a shell script can tell the outcomes apart.
inline constexpr int kExitOk = 0;           // every line ran, every call succeeded
inline constexpr int kExitNoObject = 1;     // no object, script, library or emulator
inline constexpr int kExitScriptError = 2;  // a line that cannot run
inline constexpr int kExitCallFailed = 3;   // every line ran, some call failed
inline constexpr int kExitStopped = 4;      // --stop-on-error stopped at a failed call

struct Invocation {
  int32_t hr = 0;  // a failed HRESULT means result is not set
  CallResult result;
  std::u16string error;  // the error information's description of a failure
};

// The object as a script sees it: methods by name, called late-bound.
class ObjectHost {
 public:
  virtual ~ObjectHost() = default;
  // The method of that name, or nothing when the object has none.
  virtual std::optional<MethodInfo> Find(const std::string& name) = 0;
  virtual Invocation Invoke(const MethodInfo& method, const std::vector<Value>& args) = 0;
  // LastError and its message, asked of the object right after an I4 call.
  virtual std::optional<ResultNote> Note() = 0;
  // Every method name, for the suggestion after an unknown one.
  virtual std::vector<std::string> Names() { return {}; }
};

struct RunOptions {
  bool json = false;
  std::string script_name = "-";  // for the messages; "-" is standard input
  bool stop_on_error = false;     // stop at the first call that fails
  // Called with the prompt before each line is read, when the lines come
  // from a person; returns false at the end of the input.
  std::function<bool(std::string& line)> read_line;
};

// A call failed: its HRESULT is a failure, or, for an I4 result, the
// object's LastError right after it is not 0.
bool CallFailed(const Invocation& call, const std::optional<ResultNote>& note);

// Returns kExitOk when every line ran and every call succeeded,
// kExitCallFailed when some call failed, kExitStopped when stop_on_error
// stopped at one, kExitScriptError at the first line that cannot run (the
// lines before it have run). in is read unless options.read_line is set.
int RunScript(std::istream& in, std::ostream& out, std::ostream& err, ObjectHost& host,
              const Symbols& symbols, const RunOptions& options);

}  // namespace dax::cli
