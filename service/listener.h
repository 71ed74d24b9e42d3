// Where daxd serves. Loopback may be plain HTTP; any other address needs a
// token and TLS, unless the operator vouched for the network in writing.
#pragma once

#include <memory>
#include <string>

#include "config.h"
#include "http_server.h"

namespace dax::service {

// Whether the configuration may serve where it says; warning is set when it
// may, but in clear text beyond loopback.
bool ExposureAllowed(const Config& config, bool has_token, std::string& error,
                     std::string& warning);

// The server with the configuration's limits: plain HTTP, or TLS 1.2 and later with the configured
// certificate and key; with a client CA, a client without a certificate it signed gets no answer.
// Nothing, with the reason, when a file is missing, private material is
// readable by others, or the key does not fit the certificate.
std::unique_ptr<http::Server> MakeServer(const Config& config, std::string& error);

}  // namespace dax::service
