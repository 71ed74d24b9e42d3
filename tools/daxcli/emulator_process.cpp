/*
 * Recognises the lines in which the emulator tells its addresses and rejects the rest. A field is
 * written only after its whole line has passed, so a rejected line leaves endpoints as it was.
 */
#include "daxcli/emulator_process.h"

#include <charconv>

namespace dax::cli {

bool ParseEndpointLine(std::string_view line, EmulatorEndpoints& endpoints) {
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  if (line.rfind("serial ", 0) == 0) {
    const std::string_view path = line.substr(7);
    if (path.empty() || path.front() != '/' || path.find(' ') != std::string_view::npos)
      return false;
    endpoints.serial = std::string(path);
    return true;
  }
  if (line.rfind("tcp ", 0) != 0) return false;
  const std::string_view address = line.substr(4);
  const size_t colon = address.rfind(':');
  if (colon == std::string_view::npos) return false;
  const std::string_view host = address.substr(0, colon);
  const std::string_view port_text = address.substr(colon + 1);
  // Scripts talk to this machine only.
  const bool loopback =
      host == "localhost" || (host.rfind("127.", 0) == 0 &&
                              host.find_first_not_of("0123456789.") == std::string_view::npos);
  if (!loopback) return false;
  int port = 0;
  const auto [end, ec] =
      std::from_chars(port_text.data(), port_text.data() + port_text.size(), port);
  // The whole text must be a number: "80x" stops short of the end, and an empty port gives an
  // error code.
  if (ec != std::errc() || end != port_text.data() + port_text.size() || port < 1 || port > 65535)
    return false;
  endpoints.host = std::string(host);
  endpoints.port = port;
  return true;
}

}  // namespace dax::cli
