// The rules a request body follows, written once as data: the checks that
// turn a body into a plan and the JSON schema of the description both read
// them.
#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <string>

namespace dax::service {

enum class FieldType {
  Integer,    // lo to hi; absent and optional, it is lo
  Text,       // UTF-8, lo to hi characters, no control characters; absent, ""
  Choice,     // one of choices
  Boolean,    // absent, false
  List,       // lo to hi entries, each following members[0]
  Object,     // members only; absent and optional, left out of the plan
  Arguments,  // integers and strings, checked against their method later; absent, []
};

struct Field {
  const char* name;  // "" for a list's entries
  FieldType type;
  bool required;
  int64_t lo = 0;
  int64_t hi = 0;
  const char* description = "";
  std::span<const Field> members = {};
  std::span<const char* const> choices = {};
};

struct Invalid {
  std::string field;  // the path of the field at fault, "" for the whole body
  std::string message;
};

// The body checked against the fields of an object, as its plan: the same
// JSON with every default filled in; or nothing, with the first fault.
std::optional<nlohmann::json> CheckBody(std::span<const Field> fields, const nlohmann::json& body,
                                        Invalid& invalid);

// A text checked as the register takes it; "" when it is, else the fault.
std::string CheckText(const std::string& text, size_t max_chars, size_t min_chars = 0);

// The JSON schema (OpenAPI 3.0) of an object of these fields.
nlohmann::json BodySchema(std::span<const Field> fields, const std::string& description = "");

// Whether a body of these fields may not be left out.
bool BodyRequired(std::span<const Field> fields);

}  // namespace dax::service
