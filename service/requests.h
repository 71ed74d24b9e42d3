// The requests daxd accepts, checked in full before any worker sees them and
// turned into a job plan: the same JSON with every default filled in.
#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "body_rules.h"

namespace dax::service {

// The kinds of job, as stored; routes.h gives each one its row.
inline constexpr const char* kReceipt = "receipt";
inline constexpr const char* kShiftOpen = "shift_open";
inline constexpr const char* kShiftClose = "shift_close";
inline constexpr const char* kXReport = "xreport";
inline constexpr const char* kCash = "cash";
inline constexpr const char* kText = "text";
inline constexpr const char* kCalls = "calls";

// Whether /calls refuses this method because the service keeps it to itself.
bool ServiceKeepsMethod(const std::string& name);

// A body as JSON, discarded when it is not. A key twice in one object is
// named in twice (its path, "items[0].price") and the body discarded: which
// of the two a reader takes is not for daxd to guess.
nlohmann::json ParseBody(const std::string& text, std::string& twice);

// What the rules of a batch of calls cannot say: each method exists, is not
// the service's own and takes the arguments given.
bool CheckCalls(const nlohmann::json& plan, Invalid& invalid);

// Checks a body for a kind; gives the plan or what is wrong with it.
std::optional<nlohmann::json> ValidateRequest(const std::string& kind, const nlohmann::json& body,
                                              Invalid& invalid);

// The canonical form of a request (register, kind and the body with sorted
// keys), for telling a retry from a different request under the same key.
std::string RequestHash(const std::string& register_name, const std::string& kind,
                        const nlohmann::json& body);

}  // namespace dax::service
