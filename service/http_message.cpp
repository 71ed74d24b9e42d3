/*
 * Looks up request headers and query parameters by name and index, fills in response headers, and
 * decodes URLs. Both lookups share one multimap search, so a missing name and an index past the
 * last value alike read as an empty string. A query is split at its separators first and decoded
 * after, so an escaped & or = stays part of its name or value.
 */
#include "http_message.h"

#include <algorithm>
#include <cctype>
#include <iterator>

#include "core/hex.h"

namespace dax::service::http {
namespace {

template <class Map>
std::string Nth(const Map& map, const std::string& key, size_t id) {
  // Equal keys keep their insertion order, so id 1 is the second value added; the count is checked
  // first because stepping beyond last is undefined.
  const auto [first, last] = map.equal_range(key);
  if (static_cast<size_t>(std::distance(first, last)) <= id) return {};
  return std::next(first, static_cast<std::ptrdiff_t>(id))->second;
}

}  // namespace

bool CaseInsensitiveLess::operator()(const std::string& a, const std::string& b) const {
  return std::lexicographical_compare(
      a.begin(), a.end(), b.begin(), b.end(),
      [](unsigned char x, unsigned char y) { return std::tolower(x) < std::tolower(y); });
}

std::string Request::get_header_value(const std::string& name, size_t id) const {
  return Nth(headers, name, id);
}

bool Request::has_header(const std::string& name) const {
  return headers.count(name) > 0;
}

bool Request::has_param(const std::string& name) const {
  return params.count(name) > 0;
}

std::string Request::get_param_value(const std::string& name, size_t id) const {
  return Nth(params, name, id);
}

void Response::set_header(const std::string& name, const std::string& value) {
  // A value with a line break would start a header of its own.
  if (name.find_first_of("\r\n:") != std::string::npos ||
      value.find_first_of("\r\n") != std::string::npos)
    return;
  headers.emplace(name, value);
}

void Response::set_content(const std::string& content, const std::string& content_type) {
  body = content;
  // The map allows repeated names, so without the erase a second call would leave two Content-Type
  // headers.
  headers.erase("Content-Type");
  set_header("Content-Type", content_type);
}

std::string DecodeUrl(const std::string& text, bool plus_as_space) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    // An escape needs two characters after the %, so a trailing "%4" is copied unchanged.
    if (c == '%' && i + 2 < text.size()) {
      if (const HexReading byte = HexToByte(std::string_view(text).substr(i + 1, 2)); byte.ok) {
        out.push_back(static_cast<char>(byte.value));
        i += 2;
        continue;
      }
    }
    out.push_back(plus_as_space && c == '+' ? ' ' : c);
  }
  return out;
}

Params ParseQuery(const std::string& query) {
  Params params;
  size_t start = 0;
  // For "a=1&b=2" start goes 0, 4, 8 and the loop ends; the empty piece in "a=1&&b=2" is skipped.
  while (start <= query.size()) {
    size_t end = query.find('&', start);
    if (end == std::string::npos) end = query.size();
    const std::string pair = query.substr(start, end - start);
    if (!pair.empty()) {
      const size_t eq = pair.find('=');
      params.emplace(
          DecodeUrl(pair.substr(0, eq), true),
          eq == std::string::npos ? std::string() : DecodeUrl(pair.substr(eq + 1), true));
    }
    start = end + 1;
  }
  return params;
}

}  // namespace dax::service::http
