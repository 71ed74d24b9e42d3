// daxd's HTTP/1.1 server: one I/O thread reads and writes every connection,
// a bounded pool of threads runs the handlers, so that a client that is slow,
// idle or waiting holds a socket and a few kilobytes, never a thread.
#pragma once

#include <openssl/ssl.h>

#include <exception>
#include <functional>
#include <memory>
#include <string>

#include "http_message.h"

namespace dax::service::http {

struct Limits {
  int threads = 16;                     // the handlers' pool
  int request_ms = 10000;               // a request's header and body, in all
  int idle_ms = 5000;                   // a kept-alive connection between requests
  int max_connections = 4096;           // open at once, in all
  int max_connections_per_peer = 1024;  // open at once from one address
  size_t body_limit = 64 * 1024;        // larger bodies are refused with 413
  size_t header_limit = 16 * 1024;      // larger headers are refused with 431
};

class Server {
 public:
  using Handler = std::function<void(const Request&, Response&)>;
  enum class HandlerResponse { Handled, Unhandled };
  using PreRoutingHandler = std::function<HandlerResponse(const Request&, Response&)>;
  using ExceptionHandler = std::function<void(const Request&, Response&, std::exception_ptr)>;

  explicit Server(const Limits& limits);
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  // TLS on every connection; setup configures the context (versions,
  // ciphers, certificate, key, client CA) and says whether it could.
  bool UseTls(const std::function<bool(SSL_CTX&)>& setup);

  // The first route whose pattern matches the whole path wins.
  Server& Get(const std::string& pattern, Handler handler);
  Server& Post(const std::string& pattern, Handler handler);
  Server& Put(const std::string& pattern, Handler handler);
  Server& Patch(const std::string& pattern, Handler handler);
  Server& Delete(const std::string& pattern, Handler handler);
  Server& Options(const std::string& pattern, Handler handler);

  // Runs before routing, with the headers only; Handled answers at once.
  Server& set_pre_routing_handler(PreRoutingHandler handler);
  // For an answer of status 400 or more that has no body yet (404 when no
  // route matches, 413, ...).
  Server& set_error_handler(Handler handler);
  Server& set_exception_handler(ExceptionHandler handler);

  // Binds and listens on HOST:PORT (port 0 picks one) with options(fd)
  // applied to the socket first; the port bound, or -1 with errno set.
  int Bind(const std::string& host, int port, void (*options)(int fd));
  // Serves until Stop; returns once every connection has ended.
  void Run();
  // Stops accepting, closes the connections between requests, lets the
  // requests being served finish. Any thread, any time, even before Run.
  void Stop();

  // The state behind it, for the connections in http_server.cpp.
  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace dax::service::http
