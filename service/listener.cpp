/*
 * Decides whether the configured address may be served and builds the HTTP server for it.
 * ExposureAllowed weighs settings alone and opens nothing; MakeServer copies the limits and, when
 * a certificate is configured, passes SetUp to the server to fill its TLS context. Reasons for
 * refusal travel back in error.
 */
#include "listener.h"

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "token_set.h"

namespace dax::service {
namespace {

// Takes the oldest queued error and drops the rest, so a later failure is not explained by a
// leftover.
std::string OpenSslReason() {
  const unsigned long code = ERR_get_error();
  ERR_clear_error();
  if (code == 0) return "unknown OpenSSL error";
  char text[256];
  ERR_error_string_n(code, text, sizeof text);
  return text;
}

bool KeyIsPrivate(const std::string& path, std::string& error) {
  // The e flag keeps this descriptor from programs started by exec meanwhile.
  std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(path.c_str(), "rbe"), &std::fclose);
  if (!file) {
    error = path + ": cannot read the TLS key: " + std::strerror(errno);
    return false;
  }
  return PrivateFile(fileno(file.get()), path, error);
}

bool SetUp(SSL_CTX& ctx, const Config& config, std::string& error) {
  // Older versions have known attacks; every client a shop runs speaks 1.2.
  if (SSL_CTX_set_min_proto_version(&ctx, TLS1_2_VERSION) != 1) {
    error = "TLS: " + OpenSslReason();
    return false;
  }
  SSL_CTX_set_options(
      &ctx, SSL_OP_NO_COMPRESSION | SSL_OP_NO_RENEGOTIATION | SSL_OP_CIPHER_SERVER_PREFERENCE);
  // Rules TLS 1.2 alone; the 1.3 suites are set by another call. Without kRSA, the certificate's
  // key is not enough to decrypt recorded traffic.
  if (SSL_CTX_set_cipher_list(&ctx, "HIGH:!aNULL:!kRSA:!PSK:!SRP:!MD5:!RC4:!SHA1") != 1) {
    error = "TLS: " + OpenSslReason();
    return false;
  }
  if (SSL_CTX_use_certificate_chain_file(&ctx, config.tls_cert_file.c_str()) != 1) {
    error = config.tls_cert_file + ": cannot use the TLS certificate: " + OpenSslReason();
    return false;
  }
  if (!KeyIsPrivate(config.tls_key_file, error)) return false;
  // Comes after the certificate, since SSL_CTX_check_private_key compares the key with the
  // certificate already loaded.
  if (SSL_CTX_use_PrivateKey_file(&ctx, config.tls_key_file.c_str(), SSL_FILETYPE_PEM) != 1 ||
      SSL_CTX_check_private_key(&ctx) != 1) {
    error =
        config.tls_key_file + ": cannot use the TLS key with its certificate: " + OpenSslReason();
    return false;
  }
  if (!config.tls_client_ca_file.empty()) {
    const char* ca = config.tls_client_ca_file.c_str();
    STACK_OF(X509_NAME)* names = SSL_load_client_CA_file(ca);
    if (names == nullptr || SSL_CTX_load_verify_locations(&ctx, ca, nullptr) != 1) {
      // Still ours to free here; SSL_CTX_set_client_CA_list below hands the list to the context.
      if (names != nullptr) sk_X509_NAME_pop_free(names, X509_NAME_free);
      error = config.tls_client_ca_file + ": cannot use the client CA: " + OpenSslReason();
      return false;
    }
    SSL_CTX_set_client_CA_list(&ctx, names);
    // SSL_VERIFY_PEER alone would let in a client that sends no certificate.
    SSL_CTX_set_verify(&ctx, SSL_VERIFY_PEER | SSL_VERIFY_FAIL_IF_NO_PEER_CERT, nullptr);
  }
  return true;
}

}  // namespace

bool ExposureAllowed(const Config& config, bool has_token, std::string& error,
                     std::string& warning) {
  if (!config.tls_client_ca_file.empty() && config.tls_cert_file.empty()) {
    error = "\"tls\": a client CA needs the service's own certificate and key";
    return false;
  }
  if (IsLoopbackHost(config.listen_host)) return true;
  // TLS does not replace the token, nor does plaintext_beyond_loopback.
  if (!has_token) {
    error = "listening beyond loopback needs a token_file in the configuration";
    return false;
  }
  if (!config.tls_cert_file.empty()) return true;
  if (!config.plaintext_beyond_loopback) {
    error = "listening on " + config.listen_host +
            " needs \"tls\" with cert_file and key_file in the configuration (or "
            "\"plaintext_beyond_loopback\": true for a network you vouch for)";
    return false;
  }
  warning = "serving " + config.listen_host +
            " in clear text: the token and every receipt cross the network readable";
  return true;
}

std::unique_ptr<http::Server> MakeServer(const Config& config, std::string& error) {
  http::Limits limits;
  limits.threads = config.http_threads;
  limits.request_ms = config.request_ms;
  limits.idle_ms = config.idle_ms;
  limits.max_connections = config.max_connections;
  limits.max_connections_per_peer = config.max_connections_per_peer;
  limits.body_limit = config.body_limit;
  auto server = std::make_unique<http::Server>(limits);
  if (config.tls_cert_file.empty()) return server;
  if (!server->UseTls([&](SSL_CTX& ctx) { return SetUp(ctx, config, error); })) {
    // A reason given by SetUp is kept; an empty error means the failure came from elsewhere in
    // UseTls.
    if (error.empty()) error = "TLS: " + OpenSslReason();
    return nullptr;
  }
  return server;
}

}  // namespace dax::service
