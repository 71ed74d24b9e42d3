// Whether the register a worker faces is the one its journal knows: the same
// serial number, and numbers no further ahead than one attempt since the
// journal last saw them can move them. Anything else means the journal is
// not this register's whole story (a fresh or restored file, another
// register on the line), and old keys could print again.
#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "journal.h"
#include "register_session.h"

namespace dax::service {

// Nothing when the journal explains what the register shows; else why it
// does not, for the operator. latest_before: the counters before the
// register's latest attempt (Journal::LatestBefore), for a journal that
// never recorded the register.
std::optional<std::string> IdentityProblem(const std::string& name,
                                           const std::optional<RegisterRecord>& known,
                                           const nlohmann::json& latest_before,
                                           const std::string& serial, const Counters& seen);

}  // namespace dax::service
