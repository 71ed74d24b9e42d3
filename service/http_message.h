// A request and its response as the routes see them: parsed, whole, and
// free of the server that carried them.
#pragma once

#include <map>
#include <regex>
#include <string>

namespace dax::service::http {

// Header names compare without regard to case.
struct CaseInsensitiveLess {
  bool operator()(const std::string& a, const std::string& b) const;
};

using Headers = std::multimap<std::string, std::string, CaseInsensitiveLess>;
// The query's parameters, decoded; a name may come more than once.
using Params = std::multimap<std::string, std::string>;
// The route's groups, into the request's path.
using Match = std::smatch;

struct Request {
  std::string method;
  std::string path;  // decoded, without the query
  Headers headers;
  std::string body;
  Params params;
  Match matches;
  std::string remote_addr;

  // The id-th value of a header or parameter; empty when there is none.
  std::string get_header_value(const std::string& name, size_t id = 0) const;
  bool has_header(const std::string& name) const;
  bool has_param(const std::string& name) const;
  std::string get_param_value(const std::string& name, size_t id = 0) const;
};

struct Response {
  int status = -1;  // -1: the handler set none, 200 is sent
  Headers headers;
  std::string body;

  void set_header(const std::string& name, const std::string& value);
  void set_content(const std::string& content, const std::string& content_type);
};

// "%41+b" as "A b" (plus_as_space for a query); a broken escape stays as it is.
std::string DecodeUrl(const std::string& text, bool plus_as_space);

// A query's "a=1&b=2" as parameters.
Params ParseQuery(const std::string& query);

}  // namespace dax::service::http
