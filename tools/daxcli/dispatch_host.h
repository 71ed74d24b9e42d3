// The Func object called the way a script host calls it: names through
// GetIDsOfNames, calls through Invoke with VARIANT arguments, and what the
// methods look like from the object's own type information.
#pragma once

#include <map>
#include <string>
#include <unordered_map>
#include <vector>

#include "daxcli/library.h"
#include "daxcli/runner.h"

namespace dax::cli {

class DispatchHost : public ObjectHost {
 public:
  // Takes over one reference on object.
  DispatchHost(IDispatch* object, const ServerFunctions& functions);
  ~DispatchHost() override;
  DispatchHost(const DispatchHost&) = delete;
  DispatchHost& operator=(const DispatchHost&) = delete;

  // Every method of the interface in function-table order; empty with error
  // set when the type information cannot be read.
  std::vector<MethodInfo> Methods(std::string& error);

  std::optional<MethodInfo> Find(const std::string& name) override;
  Invocation Invoke(const MethodInfo& method, const std::vector<Value>& args) override;
  std::optional<ResultNote> Note() override;
  std::vector<std::string> Names() override;

 private:
  bool LoadMethods(std::string& error);
  BSTR Alloc(const std::u16string& text) const;
  std::u16string Take(BSTR& text) const;  // copies and frees
  std::u16string ErrorDescription() const;

  IDispatch* object_;
  ServerFunctions fn_;
  bool loaded_ = false;
  std::vector<MethodInfo> methods_;
  std::map<int32_t, size_t> by_dispid_;
  // Names as the script spells them, each asked of GetIDsOfNames once.
  std::unordered_map<std::string, size_t> resolved_;
};

}  // namespace dax::cli
