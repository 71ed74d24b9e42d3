// The header checks a local HTTP server makes before its routes, shared by
// daxd and the emulator's panel: a page elsewhere that points its own name
// at this machine still sends that name as Host, and a form or a text/plain
// body reaches us from any page without a preflight, where JSON cannot.
#pragma once

#include <string>
#include <string_view>

namespace dax::http_guards {

// A Host header as its name, lower-cased, and its port ("" when it names none).
struct Host {
  std::string name;
  std::string port;
};
Host SplitHost(std::string_view header);

// The media type of a Content-Type header is application/json, whatever its
// case, blanks and parameters.
bool IsJsonContentType(std::string_view header);

}  // namespace dax::http_guards
