// The IFunc methods callable by name with JSON arguments, expanded from the
// one method list. The worker drives the register through it; the main
// process uses it to check a batch of calls before any worker sees it.
#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "api/func.h"

namespace dax::service {

enum class ArgKind { I4, Bstr, InOutBstr };
enum class RetKind { I4, Bstr, Cy };

struct MethodSpec {
  const char* name;
  std::vector<ArgKind> args;
  RetKind ret;
};

// The method of this exact name, or null.
const MethodSpec* FindMethod(const std::string& name);

// Every method as {name, dispid, returns, help, params: [{name, type,
// inout}]}, in the list's order, for a page that builds a form per method.
nlohmann::json MethodListJson();

// Checks a method's arguments: integers within 32 bits for I4, strings of
// valid UTF-8 for texts. Returns an empty string or what is wrong.
std::string CheckArgs(const MethodSpec& method, const nlohmann::json& args);

struct CallOutcome {
  bool ok = false;               // the HRESULT was a success
  nlohmann::json value;          // an integer, a string, or for CY the count of 1/10000
  std::vector<std::string> out;  // the final values of in/out texts
};

// Calls a method whose arguments CheckArgs accepted.
CallOutcome CallMethod(TFunc& func, const MethodSpec& method, const nlohmann::json& args);

// UTF-8 to an automation string and back; false/empty for invalid UTF-8.
std::optional<std::u16string> FromUtf8(const std::string& text);
std::string ToUtf8(std::u16string_view text);

}  // namespace dax::service
