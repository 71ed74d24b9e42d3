#include "requests.h"

#include <limits>
#include <set>
#include <vector>

#include "core/commands.h"
#include "method_table.h"

namespace dax::service {
namespace {

using nlohmann::json;

constexpr int64_t kMaxI32 = std::numeric_limits<int32_t>::max();

// Methods that would take the link from the worker, change its settings or
// carry the password: the service owns them.
const std::set<std::string> kReservedMethods = {
    "OpenDLL",     "OpenDLLPlus", "OpenTCPDLL",     "CloseDLL",         "SetCommParam",
    "SetPassWord", "StartSeans",  "SetCommTimeout", "SetCommTimeoutMs",
};

class Checker {
 public:
  explicit Checker(Invalid& invalid) : invalid_(invalid) {}

  bool Fail(const std::string& field, const std::string& message) {
    if (ok_) invalid_ = {field, message};
    ok_ = false;
    return false;
  }
  bool ok() const { return ok_; }

  // Every key of obj must be one of keys.
  bool Keys(const json& obj, const std::string& path, std::initializer_list<const char*> keys) {
    if (!obj.is_object())
      return Fail(path, (path.empty() ? "the body" : path) + " must be an object");
    const std::set<std::string> known(keys.begin(), keys.end());
    for (auto it = obj.begin(); it != obj.end(); ++it)
      if (!known.count(it.key())) return Fail(Join(path, it.key()), "unknown field");
    return true;
  }

  std::optional<int64_t> Int(const json& obj, const std::string& path, const char* key, int64_t lo,
                             int64_t hi, std::optional<int64_t> fallback = {}) {
    const std::string field = Join(path, key);
    auto it = obj.find(key);
    if (it == obj.end()) {
      if (!fallback) Fail(field, "missing");
      return fallback;
    }
    if (!it->is_number_integer()) {
      Fail(field, "must be an integer in the driver's units");
      return std::nullopt;
    }
    const int64_t v = it->is_number_unsigned() && it->get<uint64_t>() > uint64_t(kMaxI32)
                          ? hi + 1
                          : it->get<int64_t>();
    if (v < lo || v > hi) {
      Fail(field, "must be from " + std::to_string(lo) + " to " + std::to_string(hi));
      return std::nullopt;
    }
    return v;
  }

  std::optional<std::string> Text(const json& obj, const std::string& path, const char* key,
                                  size_t max_chars, bool required) {
    const std::string field = Join(path, key);
    auto it = obj.find(key);
    if (it == obj.end()) {
      if (required) {
        Fail(field, "missing");
        return std::nullopt;
      }
      return std::string();
    }
    if (!it->is_string()) {
      Fail(field, "must be a string");
      return std::nullopt;
    }
    return CheckText(it->get<std::string>(), field, max_chars);
  }

  std::optional<std::string> CheckText(const std::string& s, const std::string& field,
                                       size_t max_chars) {
    const auto wide = FromUtf8(s);
    if (!wide) {
      Fail(field, "is not valid UTF-8");
      return std::nullopt;
    }
    if (wide->size() > max_chars) {
      Fail(field, "is longer than " + std::to_string(max_chars) + " characters");
      return std::nullopt;
    }
    // Control bytes would reach the register as commands, not as text.
    for (char16_t c : *wide)
      if (c < 0x20 || c == 0x7F) {
        Fail(field, "holds a control character");
        return std::nullopt;
      }
    return s;
  }

  const json* List(const json& obj, const std::string& path, const char* key, size_t lo,
                   size_t hi) {
    const std::string field = Join(path, key);
    auto it = obj.find(key);
    if (it == obj.end()) {
      Fail(field, "missing");
      return nullptr;
    }
    if (!it->is_array()) {
      Fail(field, "must be a list");
      return nullptr;
    }
    if (it->size() < lo || it->size() > hi) {
      Fail(field, "must hold " + std::to_string(lo) + " to " + std::to_string(hi) + " entries");
      return nullptr;
    }
    return &*it;
  }

  static std::string Join(const std::string& path, const std::string& key) {
    return path.empty() ? key : path + "." + key;
  }
  static std::string At(const std::string& path, size_t i) {
    return path + "[" + std::to_string(i) + "]";
  }

 private:
  Invalid& invalid_;
  bool ok_ = true;
};

std::optional<json> Receipt(const json& body, Checker& c) {
  if (!c.Keys(body, "", {"doc_type", "copies", "items", "commission", "payments"}))
    return std::nullopt;
  json plan;
  plan["doc_type"] = c.Int(body, "", "doc_type", 0, 255).value_or(0);
  plan["copies"] = c.Int(body, "", "copies", 0, 255).value_or(0);
  json items = json::array();
  if (const json* list = c.List(body, "", "items", 1, 500)) {
    for (size_t i = 0; i < list->size() && c.ok(); ++i) {
      const json& it = (*list)[i];
      const std::string p = Checker::At("items", i);
      if (!c.Keys(it, p, {"name", "code", "unit", "section", "price", "quantity", "type"})) break;
      json item;
      item["name"] = c.Text(it, p, "name", 40, true).value_or("");
      item["code"] = c.Text(it, p, "code", 20, false).value_or("");
      item["unit"] = c.Text(it, p, "unit", 3, false).value_or("");
      item["section"] = c.Text(it, p, "section", 20, false).value_or("");
      item["price"] = c.Int(it, p, "price", 0, kMaxI32).value_or(0);
      item["quantity"] = c.Int(it, p, "quantity", 1, kMaxI32).value_or(0);
      item["type"] = c.Int(it, p, "type", 0, 255).value_or(0);
      items.push_back(item);
    }
  }
  plan["items"] = items;
  if (auto it = body.find("commission"); it != body.end() && c.ok()) {
    if (c.Keys(*it, "commission", {"kind", "percent", "sum"})) {
      plan["commission"] = {
          {"kind", c.Int(*it, "commission", "kind", 0, 255).value_or(0)},
          {"percent", c.Int(*it, "commission", "percent", 0, 100000, 0).value_or(0)},
          {"sum", c.Int(*it, "commission", "sum", 0, kMaxI32, 0).value_or(0)}};
    }
  }
  json payments = json::array();
  if (const json* list = c.ok() ? c.List(body, "", "payments", 1, 16) : nullptr) {
    for (size_t i = 0; i < list->size() && c.ok(); ++i) {
      const json& pay = (*list)[i];
      const std::string p = Checker::At("payments", i);
      if (!c.Keys(pay, p, {"type", "amount", "card"})) break;
      payments.push_back({{"type", c.Int(pay, p, "type", 0, 15).value_or(0)},
                          {"amount", c.Int(pay, p, "amount", 0, kMaxI32).value_or(0)},
                          {"card", c.Text(pay, p, "card", 40, false).value_or("")}});
    }
  }
  plan["payments"] = payments;
  if (!c.ok()) return std::nullopt;
  return plan;
}

std::optional<json> Calls(const json& body, Checker& c) {
  if (!c.Keys(body, "", {"calls"})) return std::nullopt;
  const json* list = c.List(body, "", "calls", 1, 100);
  if (list == nullptr) return std::nullopt;
  json calls = json::array();
  for (size_t i = 0; i < list->size(); ++i) {
    const json& call = (*list)[i];
    const std::string p = Checker::At("calls", i);
    if (!c.Keys(call, p, {"method", "args", "fields"})) return std::nullopt;
    auto name = c.Text(call, p, "method", 64, true);
    if (!name) return std::nullopt;
    const MethodSpec* method = FindMethod(*name);
    if (method == nullptr) {
      c.Fail(Checker::Join(p, "method"), "no such method");
      return std::nullopt;
    }
    if (kReservedMethods.count(*name)) {
      c.Fail(Checker::Join(p, "method"), "the service keeps this method to itself");
      return std::nullopt;
    }
    const json args = call.value("args", json::array());
    if (const std::string why = CheckArgs(*method, args); !why.empty()) {
      c.Fail(Checker::Join(p, "args"), why);
      return std::nullopt;
    }
    // SetPassword carries a new password, which the journal must not keep.
    if ((*name == "GRunCommand" || *name == "GNRunCommand") &&
        (args[0].get<int64_t>() & 0xFF) == cmd::kSetPassword) {
      c.Fail(Checker::Join(p, "args"), "the password command is not run through the service");
      return std::nullopt;
    }
    bool fields = false;
    if (auto f = call.find("fields"); f != call.end()) {
      if (!f->is_boolean()) {
        c.Fail(Checker::Join(p, "fields"), "must be true or false");
        return std::nullopt;
      }
      fields = f->get<bool>();
    }
    calls.push_back({{"method", *name}, {"args", args}, {"fields", fields}});
  }
  return json{{"calls", calls}};
}

}  // namespace

bool ServiceKeepsMethod(const std::string& name) {
  return kReservedMethods.count(name) != 0;
}

bool IsFiscalKind(const std::string& kind) {
  return kind != kCalls;
}

std::optional<json> ValidateRequest(const std::string& kind, const json& body, Invalid& invalid) {
  Checker c(invalid);
  if (kind == kReceipt) return Receipt(body, c);
  if (kind == kCalls) return Calls(body, c);
  if (kind == kShiftOpen) {
    if (!c.Keys(body, "", {"text"})) return std::nullopt;
    auto text = c.Text(body, "", "text", 200, false);
    if (!text) return std::nullopt;
    return json{{"text", *text}};
  }
  if (kind == kShiftClose || kind == kXReport) {
    if (!c.Keys(body, "", {})) return std::nullopt;
    return json::object();
  }
  if (kind == kCash) {
    if (!c.Keys(body, "", {"direction", "amount"})) return std::nullopt;
    auto direction = c.Text(body, "", "direction", 3, true);
    if (!direction) return std::nullopt;
    if (*direction != "in" && *direction != "out") {
      c.Fail("direction", "must be \"in\" or \"out\"");
      return std::nullopt;
    }
    auto amount = c.Int(body, "", "amount", 0, kMaxI32);
    if (!amount) return std::nullopt;
    return json{{"direction", *direction}, {"amount", *amount}};
  }
  if (kind == kText) {
    if (!c.Keys(body, "", {"lines"})) return std::nullopt;
    const json* list = c.List(body, "", "lines", 1, 500);
    if (list == nullptr) return std::nullopt;
    json lines = json::array();
    for (size_t i = 0; i < list->size(); ++i) {
      const std::string p = Checker::At("lines", i);
      if (!(*list)[i].is_string()) {
        c.Fail(p, "must be a string");
        return std::nullopt;
      }
      auto line = c.CheckText((*list)[i].get<std::string>(), p, 40);
      if (!line) return std::nullopt;
      lines.push_back(*line);
    }
    return json{{"lines", lines}};
  }
  c.Fail("", "unknown job kind");
  return std::nullopt;
}

std::string RequestHash(const std::string& register_name, const std::string& kind,
                        const json& body) {
  // The canonical text itself, object keys sorted: no digest to collide.
  return register_name + '\n' + kind + '\n' + body.dump();
}

json ParseBody(const std::string& text, std::string& twice) {
  struct Level {
    bool object;
    std::set<std::string> keys;
    std::string key;  // in an object: the latest key
    int index = -1;   // in an array: the latest element
  };
  std::vector<Level> levels;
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
  if (!twice.empty()) return json(json::value_t::discarded);
  return body;
}

}  // namespace dax::service
