#include "requests.h"

#include <set>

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
  if (plan && row->check != nullptr && !row->check(*plan, invalid)) return std::nullopt;
  return plan;
}

std::string RequestHash(const std::string& register_name, const std::string& kind,
                        const json& body) {
  // The canonical text itself, object keys sorted: no digest to collide.
  return register_name + '\n' + kind + '\n' + body.dump();
}

}  // namespace dax::service
