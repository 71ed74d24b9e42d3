// One line per event on standard error, where journald takes it: text
// ("daxd: job_done job=12 register=till1 ms=48") or a JSON object per line.
// Callers pass only what may be read by anyone with the logs: never a
// password or a token.
#pragma once

#include <nlohmann/json.hpp>
#include <string>

namespace dax::service {

void SetLogJson(bool json);

// fields: an object of strings, numbers and booleans.
void Log(const std::string& event, const nlohmann::json& fields = nlohmann::json::object());

}  // namespace dax::service
