/*
 * Checks a request and turns it into a plan. ParseBody makes JSON of the text and catches repeated
 * keys; ValidateRequest finds the row of the kind, has CheckBody build the plan by the row's
 * rules, then runs the row's own check, which for raw calls is CheckCalls. The first problem stops
 * the work and is left in invalid.
 */
#include "requests.h"

#include <set>
#include <vector>

#include "core/commands.h"
#include "method_table.h"
#include "routes.h"

namespace dax::service {
namespace {

using nlohmann::json;

// Methods that would take the link from the worker, change its settings or
// carry the password: the service owns them.
const std::set<std::string> kReservedMethods = {
    "OpenDLL",     "OpenDLLPlus", "OpenTCPDLL",     "CloseDLL",         "SetCommParam",
    "SetPassWord", "StartSeans",  "SetCommTimeout", "SetCommTimeoutMs",
};

}  // namespace

bool ServiceKeepsMethod(const std::string& name) {
  return kReservedMethods.count(name) != 0;
}

bool CheckCalls(const json& plan, Invalid& invalid) {
  // Relies on a plan CheckBody has passed: these keys are read without a test for their presence.
  const json& calls = plan["calls"];
  for (size_t i = 0; i < calls.size(); ++i) {
    const json& call = calls[i];
    const std::string p = "calls[" + std::to_string(i) + "].";
    const std::string name = call["method"];
    const MethodSpec* method = FindMethod(name);
    if (method == nullptr) {
      invalid = {p + "method", "no such method"};
      return false;
    }
    if (ServiceKeepsMethod(name)) {
      invalid = {p + "method", "the service keeps this method to itself"};
      return false;
    }
    const json& args = call["args"];
    // Comes before the password test, which reads args[0] as an integer. That test compares the
    // low byte alone, so a command number with higher bits set matches too.
    if (const std::string why = CheckArgs(*method, args); !why.empty()) {
      invalid = {p + "args", why};
      return false;
    }
    // SetPassword carries a new password, which the journal must not keep.
    if ((name == "GRunCommand" || name == "GNRunCommand") &&
        (args[0].get<int64_t>() & 0xFF) == cmd::kSetPassword) {
      invalid = {p + "args", "the password command is not run through the service"};
      return false;
    }
  }
  return true;
}

std::optional<json> ValidateRequest(const std::string& kind, const json& body, Invalid& invalid) {
  const JobKind* row = FindJobKind(kind);
  if (row == nullptr) {
    invalid = {"", "unknown job kind"};
    return std::nullopt;
  }
  std::optional<json> plan = CheckBody(row->body, body, invalid);
  // The check sees the plan, not the body, and only when the rules passed.
  if (plan && row->check != nullptr && !row->check(*plan, invalid)) return std::nullopt;
  return plan;
}

std::string RequestHash(const std::string& register_name, const std::string& kind,
                        const json& body) {
  // The canonical text itself, object keys sorted: no digest to collide.
  return register_name + '\n' + kind + '\n' + body.dump();
}

// The parser alone would quietly keep one of two equal keys, so a callback follows the nesting in
// levels and remembers the keys of each open object.
json ParseBody(const std::string& text, std::string& twice) {
  struct Level {
    bool object;
    std::set<std::string> keys;
    std::string key;  // in an object: the latest key
    int index = -1;   // in an array: the latest element
  };
  std::vector<Level> levels;
  // Each outer level adds its current key or index: "items", element 0 and "price" give
  // ".items[0].price", and substr drops the first dot.
  const auto path = [&](const std::string& key) {
    std::string out;
    for (size_t i = 0; i + 1 < levels.size(); ++i)
      out += levels[i].object ? "." + levels[i].key : "[" + std::to_string(levels[i].index) + "]";
    out += "." + key;
    return out.substr(1);
  };
  const json::parser_callback_t seen = [&](int, json::parse_event_t event, json& parsed) {
    using Event = json::parse_event_t;
    const bool opens = event == Event::object_start || event == Event::array_start;
    // Counts the element before its own level is pushed, while back() is still the array around
    // it. Starting from -1, the first element gets 0.
    if ((opens || event == Event::value) && !levels.empty() && !levels.back().object)
      ++levels.back().index;
    if (opens) levels.push_back({event == Event::object_start, {}, {}, -1});
    if (event == Event::object_end || event == Event::array_end) levels.pop_back();
    if (event == Event::key) {
      const std::string key = parsed.get<std::string>();
      if (!levels.back().keys.insert(key).second && twice.empty()) twice = path(key);
      levels.back().key = key;
    }
    return true;
  };
  twice.clear();
  json body = json::parse(text, seen, false);
  // A repeated key discards even a well-formed body; twice tells the two cases apart.
  if (!twice.empty()) return json(json::value_t::discarded);
  return body;
}

}  // namespace dax::service
