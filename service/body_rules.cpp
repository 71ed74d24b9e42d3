/*
 * Checks a parsed JSON body against a table of Field rules and renders that same table as an
 * OpenAPI schema, so that what is enforced and what is described come from one source. CheckBody
 * runs a Checker, whose Object and Value call each other down through nested objects and lists
 * while building a second JSON, the plan, with defaults filled in. The first fault is written to
 * the caller's Invalid and an empty optional travels back up unchanged. Schema and BodySchema
 * recurse over the fields in the same way, without a body. A new FieldType needs a case in Value,
 * Default and Schema together.
 */
#include "body_rules.h"

#include <algorithm>
#include <limits>

#include "method_table.h"

namespace dax::service {
namespace {

using nlohmann::json;

std::string Join(const std::string& path, const std::string& key) {
  return path.empty() ? key : path + "." + key;
}

std::string At(const std::string& path, size_t i) {
  return path + "[" + std::to_string(i) + "]";
}

// Holds a reference to the caller's Invalid, which must outlive the check. It is written on
// failure alone, so its content means nothing after a body has passed.
class Checker {
 public:
  explicit Checker(Invalid& invalid) : invalid_(invalid) {}

  std::optional<json> Object(std::span<const Field> fields, const json& obj,
                             const std::string& path) {
    if (!obj.is_object())
      return Fail(path, (path.empty() ? "the body" : path) + " must be an object");
    // Unknown keys are refused before a value is read. Otherwise a misspelt optional field would
    // pass unnoticed and its default would be used in its place.
    for (auto it = obj.begin(); it != obj.end(); ++it)
      if (std::none_of(fields.begin(), fields.end(),
                       [&](const Field& f) { return it.key() == f.name; }))
        return Fail(Join(path, it.key()), "unknown field");
    json plan = json::object();
    for (const Field& f : fields) {
      const std::string where = Join(path, f.name);
      auto it = obj.find(f.name);
      // Absent means that the key is not there. A key sent with null is found, goes to Value and
      // fails on its type instead of taking the default.
      if (it == obj.end()) {
        if (f.required) return Fail(where, "missing");
        if (std::optional<json> fallback = Default(f)) plan[f.name] = std::move(*fallback);
        continue;
      }
      std::optional<json> value = Value(f, *it, where);
      if (!value) return std::nullopt;
      plan[f.name] = std::move(*value);
    }
    return plan;
  }

 private:
  std::nullopt_t Fail(const std::string& field, const std::string& message) {
    invalid_ = {field, message};
    return std::nullopt;
  }

  // Gives an absent optional field its value. An integer takes lo rather than 0, so the default is
  // itself within the range: a field of 1 to 8 becomes 1. Choice, List and Object have no natural
  // default and stay out of the plan, so a reader of the plan must test for them.
  static std::optional<json> Default(const Field& f) {
    switch (f.type) {
      case FieldType::Integer:
        return json(f.lo);
      case FieldType::Text:
        return json("");
      case FieldType::Boolean:
        return json(false);
      case FieldType::Arguments:
        return json::array();
      default:
        return std::nullopt;
    }
  }

  std::optional<json> Value(const Field& f, const json& v, const std::string& where) {
    switch (f.type) {
      case FieldType::Integer: {
        if (!v.is_number_integer()) return Fail(where, "must be an integer in the driver's units");
        // A number beyond 64 signed bits would wrap to a small one.
        const bool huge = v.is_number_unsigned() && v.get<uint64_t>() > uint64_t(f.hi);
        // The 0 is a placeholder that is not stored, since huge already leads to the refusal
        // below. Negative numbers are not held as unsigned in the JSON, so they skip the first
        // test and are caught by lo.
        const int64_t n = huge ? 0 : v.get<int64_t>();
        if (huge || n < f.lo || n > f.hi)
          return Fail(where,
                      "must be from " + std::to_string(f.lo) + " to " + std::to_string(f.hi));
        return json(n);
      }
      case FieldType::Text: {
        if (!v.is_string()) return Fail(where, "must be a string");
        if (const std::string why = CheckText(v.get<std::string>(), size_t(f.hi), size_t(f.lo));
            !why.empty())
          return Fail(where, why);
        return v;
      }
      case FieldType::Choice: {
        if (!v.is_string()) return Fail(where, "must be a string");
        if (std::none_of(f.choices.begin(), f.choices.end(),
                         [&](const char* c) { return v.get<std::string>() == c; })) {
          // Builds the list for the message: choices a, b and c read "a", "b" or "c".
          std::string list;
          for (size_t i = 0; i < f.choices.size(); ++i)
            list += std::string(i == 0                      ? ""
                                : i + 1 == f.choices.size() ? " or "
                                                            : ", ") +
                    "\"" + f.choices[i] + "\"";
          return Fail(where, "must be " + list);
        }
        return v;
      }
      case FieldType::Boolean:
        if (!v.is_boolean()) return Fail(where, "must be true or false");
        return v;
      case FieldType::Arguments:
        if (!v.is_array()) return Fail(where, "must be a list");
        return v;
      case FieldType::List: {
        if (!v.is_array()) return Fail(where, "must be a list");
        if (int64_t(v.size()) < f.lo || int64_t(v.size()) > f.hi)
          return Fail(where, "must hold " + std::to_string(f.lo) + " to " + std::to_string(f.hi) +
                                 " entries");
        json list = json::array();
        for (size_t i = 0; i < v.size(); ++i) {
          // A list's entry rule is members[0], so a List field must have at least one member. The
          // path grows with the index: a bad price in the third entry of items is reported as
          // items[2].price.
          std::optional<json> entry = Value(f.members[0], v[i], At(where, i));
          if (!entry) return std::nullopt;
          list.push_back(std::move(*entry));
        }
        return list;
      }
      case FieldType::Object:
        return Object(f.members, v, where);
    }
    return Fail(where, "has no rule");
  }

  Invalid& invalid_;
};

json Schema(const Field& f) {
  json s;
  switch (f.type) {
    case FieldType::Integer:
      s = {{"type", "integer"}, {"minimum", f.lo}, {"maximum", f.hi}};
      break;
    case FieldType::Text:
      s = {{"type", "string"}, {"maxLength", f.hi}};
      if (f.lo > 0) s["minLength"] = f.lo;
      break;
    case FieldType::Choice:
      s = {{"type", "string"},
           {"enum", json(std::vector<std::string>(f.choices.begin(), f.choices.end()))}};
      break;
    case FieldType::Boolean:
      s = {{"type", "boolean"}};
      break;
    case FieldType::Arguments:
      s = {{"type", "array"},
           {"items", {{"oneOf", {{{"type", "integer"}}, {{"type", "string"}}}}}}};
      break;
    case FieldType::List:
      s = {{"type", "array"},
           {"minItems", f.lo},
           {"maxItems", f.hi},
           {"items", Schema(f.members[0])}};
      break;
    case FieldType::Object:
      // Returns at once because BodySchema has already put the description in.
      return BodySchema(f.members, f.description);
  }
  if (*f.description != '\0') s["description"] = f.description;
  return s;
}

}  // namespace

std::string CheckText(const std::string& text, size_t max_chars, size_t min_chars) {
  const auto wide = FromUtf8(text);
  if (!wide) return "is not valid UTF-8";
  // Lengths are counted on the converted text, not on the UTF-8 bytes: a Cyrillic word of 6
  // letters takes 12 bytes but counts as 6.
  if (wide->size() < min_chars)
    return "is shorter than " + std::to_string(min_chars) + " characters";
  if (wide->size() > max_chars)
    return "is longer than " + std::to_string(max_chars) + " characters";
  // Control bytes would reach the register as commands, not as text.
  for (char16_t c : *wide)
    if (c < 0x20 || c == 0x7F) return "holds a control character";
  return {};
}

std::optional<json> CheckBody(std::span<const Field> fields, const json& body, Invalid& invalid) {
  return Checker(invalid).Object(fields, body, "");
}

json BodySchema(std::span<const Field> fields, const std::string& description) {
  json properties = json::object();
  json required = json::array();
  for (const Field& f : fields) {
    properties[f.name] = Schema(f);
    if (f.required) required.push_back(f.name);
  }
  json s = {{"type", "object"}, {"additionalProperties", false}, {"properties", properties}};
  // OpenAPI 3.0 wants a required list to hold at least one name.
  if (!required.empty()) s["required"] = required;
  if (!description.empty()) s["description"] = description;
  return s;
}

// Looks at the top level alone: a required field inside an optional object does not make the body
// itself required.
bool BodyRequired(std::span<const Field> fields) {
  return std::any_of(fields.begin(), fields.end(), [](const Field& f) { return f.required; });
}

}  // namespace dax::service
