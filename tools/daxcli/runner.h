// Runs a script line by line against an automation object: parse, look the
// method up, check the arguments, call, print.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

#include "daxcli/method_info.h"
#include "daxcli/output.h"
#include "daxcli/script.h"

namespace dax::cli {

inline constexpr int kExitOk = 0;
inline constexpr int kExitNoObject = 1;
inline constexpr int kExitScriptError = 2;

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
};

struct RunOptions {
  bool json = false;
  std::string script_name = "-";  // for the messages; "-" is standard input
};

// Returns kExitOk when every line ran, kExitScriptError at the first line that
// cannot run (the lines before it have run).
int RunScript(std::istream& in, std::ostream& out, std::ostream& err, ObjectHost& host,
              const Symbols& symbols, const RunOptions& options);

}  // namespace dax::cli
