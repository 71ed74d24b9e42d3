/*
 * Brings two request headers into a form that can be compared as plain strings: a Host header is
 * lower-cased and split from its port, and a Content-Type is compared without its parameters.
 */
#include "http_guards.h"

#include <cctype>

namespace dax::http_guards {
namespace {

std::string LowerWithoutBlanks(std::string_view text) {
  std::string out;
  for (char c : text)
    if (c != ' ' && c != '\t')
      out.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
  return out;
}

std::string LowerTrimmed(std::string_view text) {
  const size_t a = text.find_first_not_of(" \t");
  if (a == std::string_view::npos) return {};
  text = text.substr(a, text.find_last_not_of(" \t") - a + 1);
  std::string out;
  for (char c : text) out.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
  return out;
}

}  // namespace

Host SplitHost(std::string_view header) {
  const std::string host = LowerTrimmed(header);
  // An IPv6 literal carries colons of its own inside its brackets.
  const size_t end = host.starts_with('[') ? host.find(']') : 0;
  const size_t colon = host.rfind(':');
  // In [::1]:8080 the last colon comes after the bracket and splits off the port. In [::1] it
  // comes before, so the name stays whole, as it does when the bracket is never closed.
  if (end == std::string::npos || colon == std::string::npos || colon < end) return {host, ""};
  return {host.substr(0, colon), host.substr(colon + 1)};
}

bool IsJsonContentType(std::string_view header) {
  // Without a semicolon find gives npos, and substr then takes the whole header.
  return LowerWithoutBlanks(header.substr(0, header.find(';'))) == "application/json";
}

}  // namespace dax::http_guards
