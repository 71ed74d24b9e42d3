#include "log.h"

#include <atomic>
#include <cstdio>

namespace dax::service {
namespace {

std::atomic<bool> json_lines{false};

// A value as text: bare when it is one word, quoted as JSON otherwise, so a
// line is still split at its spaces.
std::string TextValue(const nlohmann::json& v) {
  if (!v.is_string()) return v.dump();
  const std::string& s = v.get_ref<const std::string&>();
  const bool bare = !s.empty() && s.find_first_of(" \"=\\\n\r\t") == std::string::npos;
  return bare ? s : v.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace

void SetLogJson(bool json) {
  json_lines = json;
}

void Log(const std::string& event, const nlohmann::json& fields) {
  std::string line;
  if (json_lines) {
    nlohmann::json out = {{"event", event}};
    out.update(fields);
    line = out.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  } else {
    line = "daxd: " + event;
    for (auto it = fields.begin(); it != fields.end(); ++it)
      line += " " + it.key() + "=" + TextValue(*it);
  }
  line += '\n';
  // One write per line: the workers share the stream.
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
}

}  // namespace dax::service
