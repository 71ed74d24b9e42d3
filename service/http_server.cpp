/*
 * Carries each accepted connection through a chain of asynchronous steps: read the header, run the
 * checks and find the route, read the body, run the handler, write the answer, then wait for
 * another request or close. Socket steps run on the thread inside Run, checks and handlers on the
 * pool, and each side hands over by posting to the other. A session lives while a pending step
 * holds a shared pointer to it. TLS, routes and hooks must be set before Run, since they are read
 * without a lock. After a stop, Run returns only once the last session is gone.
 */
#include "http_server.h"

// clang-format off
// Before Asio: its awaitable.hpp uses std::exchange without including it.
#include <utility>
// clang-format on

#include <atomic>
#include <boost/asio.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <cerrno>
#include <map>
#include <mutex>
#include <optional>
#include <vector>

namespace dax::service::http {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace wire = boost::beast::http;
using tcp = asio::ip::tcp;
using ErrorCode = boost::system::error_code;

// How long a closed connection's unread bytes are taken and dropped, so that
// the kernel sends the answer before it, rather than a reset in its place.
constexpr auto kLinger = std::chrono::seconds(1);
// A failed accept (no descriptor left) is tried again after this.
constexpr auto kAcceptRetry = std::chrono::milliseconds(100);
constexpr size_t kReadChunk = 4096;

std::string Text(boost::beast::string_view s) {
  return std::string(s.data(), s.size());
}

struct Route {
  std::regex pattern;
  Server::Handler handler;
};

class Connection {
 public:
  virtual ~Connection() = default;
  // Between requests, or before one has come whole: closed. Called on the
  // I/O thread when the server stops.
  virtual void CloseIfIdle() = 0;
};

}  // namespace

struct Server::Impl {
  explicit Impl(const Limits& l) : limits(l), pool(static_cast<size_t>(l.threads)) {}

  Limits limits;
  asio::io_context io{1};
  // While a handler runs on the pool its session has no socket operation pending, so this guard is
  // what keeps io.run() from returning in the meantime.
  asio::executor_work_guard<asio::io_context::executor_type> work{io.get_executor()};
  asio::thread_pool pool;
  tcp::acceptor acceptor{io};
  asio::steady_timer accept_retry{io};
  std::unique_ptr<asio::ssl::context> tls;
  // Pool threads keep pointers to handlers inside these vectors while a body is read, so adding a
  // route during service could leave them dangling.
  std::map<std::string, std::vector<Route>> routes;  // by method
  PreRoutingHandler pre_routing;
  Handler error_handler;
  ExceptionHandler exception_handler;
  std::atomic<bool> stopping{false};

  std::mutex mutex;  // the counts and the connections below
  int open = 0;
  // Keyed by the address text without the port; an entry is erased when its count falls to 0, so
  // the map holds only peers that are connected now.
  std::map<std::string, int> per_peer;
  // Weak pointers, so that being listed here does not keep a connection alive; the raw pointer is
  // just the key its Slot erases.
  std::map<Connection*, std::weak_ptr<Connection>> connections;

  // Ends the I/O loop once the server stops and the last connection is gone.
  void EndIfDone() {
    asio::post(io, [this] { work.reset(); });
  }

  void Accept();
  void Admit(tcp::socket socket);
  const Handler* FindRoute(Request& req) const;
  void Complete(const Request& req, Response& res) const;
};

namespace {

// A connection's place in the counts, held for as long as it lives.
class Slot {
 public:
  Slot(Server::Impl& impl, std::string peer) : impl_(impl), peer_(std::move(peer)) {}
  Slot(const Slot&) = delete;
  Slot& operator=(const Slot&) = delete;
  // Runs on whichever thread drops the last reference to the session. Stopping is set under the
  // same mutex, so either Stop finds no connections and ends the loop itself, or the last Slot to
  // go does it.
  ~Slot() {
    std::lock_guard lock(impl_.mutex);
    --impl_.open;
    if (--impl_.per_peer[peer_] == 0) impl_.per_peer.erase(peer_);
    impl_.connections.erase(owner_);
    if (impl_.stopping && impl_.connections.empty()) impl_.EndIfDone();
  }
  void Own(Connection* owner, std::weak_ptr<Connection> self) {
    owner_ = owner;
    std::lock_guard lock(impl_.mutex);
    impl_.connections.emplace(owner, std::move(self));
  }
  const std::string& peer() const { return peer_; }

 private:
  Server::Impl& impl_;
  std::string peer_;
  Connection* owner_ = nullptr;
};

// One connection, plain or TLS. Its stream and buffer are touched on the
// I/O thread only; the request and the response on a pool thread only while
// it is Busy, so the two never meet.
template <class Stream>
class Session : public Connection, public std::enable_shared_from_this<Session<Stream>> {
 public:
  // The extra arguments build the stream: the socket, and for TLS the context as well. The buffer
  // is capped at one header, one body and one read; with the default limits that is 16384 + 65536
  // + 4096 = 86016 bytes.
  template <class... Args>
  Session(Server::Impl& impl, std::string peer, Args&&... args)
      : impl_(impl),
        slot_(impl, std::move(peer)),
        stream_(std::forward<Args>(args)...),
        buffer_(impl.limits.header_limit + impl.limits.body_limit + kReadChunk) {}

  void Start() {
    // Registered here and not in the constructor, because weak_from_this yields nothing until a
    // shared_ptr owns the object.
    slot_.Own(this, this->weak_from_this());
    if constexpr (kTls) {
      state_ = State::Handshake;
      // The handshake gets a full request's time, so a client that connects and then says nothing
      // is dropped.
      Tcp().expires_after(std::chrono::milliseconds(impl_.limits.request_ms));
      stream_.async_handshake(asio::ssl::stream_base::server,
                              [self = this->shared_from_this()](const ErrorCode& ec) {
                                if (ec) return self->Close();
                                self->WaitForRequest();
                              });
    } else {
      WaitForRequest();
    }
  }

  void CloseIfIdle() override {
    // A busy or writing session is left to finish its answer, and Respond then ends the connection
    // because the server is stopping. In the other states closing makes the pending operation
    // fail, and its callback releases the session.
    if (state_ != State::Busy && state_ != State::Writing) Close();
  }

 private:
  static constexpr bool kTls = !std::is_same_v<Stream, beast::tcp_stream>;
  enum class State { Handshake, Idle, Reading, Busy, Writing, Lingering, Closed };

  beast::tcp_stream& Tcp() { return beast::get_lowest_layer(stream_); }

  // The idle time-out runs until the next request's first byte; from there
  // the request's own deadline, once for its header and body together.
  void WaitForRequest() {
    if (impl_.stopping) return Close();
    // Bytes of a further request may have arrived along with the previous one. Waiting for more
    // here would stall a client that has already sent everything.
    if (buffer_.size() > 0) return ReadHeader();
    state_ = State::Idle;
    Tcp().expires_after(std::chrono::milliseconds(impl_.limits.idle_ms));
    stream_.async_read_some(buffer_.prepare(kReadChunk),
                            [self = this->shared_from_this()](const ErrorCode& ec, size_t n) {
                              self->buffer_.commit(n);
                              if (ec || n == 0) return self->Close();
                              self->ReadHeader();
                            });
  }

  void ReadHeader() {
    state_ = State::Reading;
    Tcp().expires_after(std::chrono::milliseconds(impl_.limits.request_ms));
    // A parser serves one message only, so each request gets a new one, and the limits have to be
    // set on it again.
    parser_.emplace();
    parser_->header_limit(static_cast<uint32_t>(impl_.limits.header_limit));
    parser_->body_limit(impl_.limits.body_limit);
    wire::async_read_header(stream_, buffer_, *parser_,
                            [self = this->shared_from_this()](const ErrorCode& ec, size_t) {
                              if (ec) return self->Refuse(ec);
                              self->OnHeader();
                            });
  }

  void OnHeader() {
    const auto& msg = parser_->get();
    req_ = std::make_unique<Request>();
    req_->method = Text(msg.method_string());
    const std::string target = Text(msg.target());
    const size_t question = target.find('?');
    // For "/a%20b?x=1" the path becomes "/a b" and the parameters x=1. The split comes before
    // decoding, so an escaped ? stays in the path, and a + in the path is left as it is.
    req_->path = DecodeUrl(target.substr(0, question), false);
    if (question != std::string::npos) req_->params = ParseQuery(target.substr(question + 1));
    for (const auto& field : msg)
      req_->headers.emplace(Text(field.name_string()), Text(field.value()));
    req_->remote_addr = slot_.peer();
    keep_alive_ = msg.keep_alive();
    head_ = req_->method == "HEAD";
    // HEAD is routed as GET and so runs the same handler; head_ remembers to leave the body out of
    // the answer.
    if (head_) req_->method = "GET";
    // From here the request belongs to the pool, and the I/O thread leaves it alone until the pool
    // posts back.
    state_ = State::Busy;
    asio::post(impl_.pool, [self = this->shared_from_this()] { self->Dispatch(); });
  }

  // On the pool: the checks, the route, and the handler once the body is in.
  void Dispatch() {
    res_ = Response{};
    const Server::Handler* handler = nullptr;
    try {
      if (impl_.pre_routing && impl_.pre_routing(*req_, res_) == Server::HandlerResponse::Handled)
        return Respond();
      handler = impl_.FindRoute(*req_);
    } catch (...) {
      return Fail(std::current_exception());
    }
    if (handler == nullptr) {
      res_.status = 404;
      return Respond();
    }
    // A request without a body is complete once its header is read and goes straight to its
    // handler. Otherwise the parser belongs to the I/O thread again until the body is in.
    if (!parser_->is_done()) {
      // Read the body only for a request that will be served.
      asio::post(impl_.io, [self = this->shared_from_this(), handler] { self->ReadBody(handler); });
      return;
    }
    Run(handler);
  }

  void ReadBody(const Server::Handler* handler) {
    state_ = State::Reading;
    // The client is told to go on only after the checks and the route have passed, so a refused
    // request never invites its body. The flag lets the second entry, made from the write's
    // callback, go on to the read.
    if (!continue_sent_ &&
        beast::iequals(Text(parser_->get()[wire::field::expect]), "100-continue")) {
      continue_sent_ = true;
      // Static, because the buffer must outlive this function until the asynchronous write has
      // completed.
      static const std::string kContinue = "HTTP/1.1 100 Continue\r\n\r\n";
      asio::async_write(stream_, asio::buffer(kContinue),
                        [self = this->shared_from_this(), handler](const ErrorCode& ec, size_t) {
                          if (ec) return self->Close();
                          self->ReadBody(handler);
                        });
      return;
    }
    // No new expiry is set, so the time the header and the checks took counts against the body as
    // well.
    wire::async_read(stream_, buffer_, *parser_,
                     [self = this->shared_from_this(), handler](const ErrorCode& ec, size_t) {
                       if (ec) return self->Refuse(ec);
                       self->state_ = State::Busy;
                       asio::post(self->impl_.pool, [self, handler] { self->Run(handler); });
                     });
  }

  void Run(const Server::Handler* handler) {
    try {
      req_->body = std::move(parser_->get().body());
      (*handler)(*req_, res_);
    } catch (...) {
      return Fail(std::current_exception());
    }
    Respond();
  }

  void Fail(std::exception_ptr failure) {
    // Whatever the handler had filled in before it threw is discarded; the 500 stands unless the
    // exception handler sets another status.
    res_ = Response{};
    res_.status = 500;
    try {
      if (impl_.exception_handler) impl_.exception_handler(*req_, res_, failure);
    } catch (...) {
      res_.status = 500;
    }
    Respond();
  }

  // On the pool: the answer made ready to send. A body left unread cannot
  // be told from the next request, so its connection ends with the answer.
  void Respond() {
    impl_.Complete(*req_, res_);
    // Keeping the connection takes the client's consent, a request read to its end and a server
    // that is not stopping. A POST refused by the checks before its body was read therefore ends
    // the connection.
    const bool keep = keep_alive_ && parser_ && parser_->is_done() && !impl_.stopping;
    Prepare(keep, parser_ ? parser_->get().version() : 11);
    asio::post(impl_.io, [self = this->shared_from_this()] { self->Write(); });
  }

  void Prepare(bool keep, unsigned version) {
    out_ = {};
    out_.version(version == 10 ? 10 : 11);
    out_.result(static_cast<unsigned>(res_.status));
    // Inserting appends and does not replace, so a header the handler set twice is sent twice.
    for (const auto& [name, value] : res_.headers) out_.insert(name, value);
    out_.body() = std::move(res_.body);
    out_.keep_alive(keep);
    out_.prepare_payload();
    // Cleared only after prepare_payload has worked out Content-Length, so HEAD reports the length
    // that GET would have sent.
    if (head_) out_.body().clear();
  }

  // A request that cannot be framed, or is too large: answered when there
  // is something to say, and the connection ends, since what follows it
  // cannot be trusted to be the next request.
  void Refuse(const ErrorCode& ec) {
    // Errors not named below mean a malformed message and get 400. Time-outs and broken or ended
    // connections get no answer, since nobody is left to read one.
    int status = 400;
    if (ec == wire::error::header_limit || ec == wire::error::buffer_overflow)
      status = 431;
    else if (ec == wire::error::body_limit)
      status = 413;
    else if (ec == beast::error::timeout || ec == asio::error::eof ||
             ec == asio::error::operation_aborted || ec == asio::error::connection_reset ||
             ec == wire::error::end_of_stream || ec == wire::error::partial_message ||
             ec == asio::ssl::error::stream_truncated)
      return Close();
    // The header itself failed, so OnHeader never made a request, but the error handler called
    // through Respond needs one.
    if (!req_) {
      req_ = std::make_unique<Request>();
      req_->remote_addr = slot_.peer();
    }
    keep_alive_ = false;
    state_ = State::Busy;
    asio::post(impl_.pool, [self = this->shared_from_this(), status] {
      self->res_ = Response{};
      self->res_.status = status;
      self->Respond();
    });
  }

  void Write() {
    if (state_ == State::Closed) return;
    state_ = State::Writing;
    // The time since the request's deadline was set includes the handler's run. Without a new
    // expiry, a long-running handler would make this write time out at once.
    Tcp().expires_after(std::chrono::milliseconds(impl_.limits.request_ms));
    wire::async_write(stream_, out_,
                      [self = this->shared_from_this()](const ErrorCode& ec, size_t) {
                        if (ec) return self->Close();
                        if (!self->out_.keep_alive()) return self->Linger();
                        self->parser_.reset();
                        self->req_.reset();
                        self->continue_sent_ = false;
                        self->WaitForRequest();
                      });
  }

  void Linger() {
    state_ = State::Lingering;
    // Set once for the whole linger: Drop does not renew it, so a client that keeps sending is
    // still cut off after a second.
    Tcp().expires_after(kLinger);
    if constexpr (kTls) {
      stream_.async_shutdown(
          [self = this->shared_from_this()](const ErrorCode&) { self->Close(); });
    } else {
      ErrorCode ignored;
      // Only the sending side is closed, which tells the client the answer is complete while its
      // remaining bytes are still taken in.
      Tcp().socket().shutdown(tcp::socket::shutdown_send, ignored);
      Drop();
    }
  }

  void Drop() {
    buffer_.clear();
    Tcp().async_read_some(buffer_.prepare(kReadChunk),
                          [self = this->shared_from_this()](const ErrorCode& ec, size_t) {
                            if (ec) return self->Close();
                            self->Drop();
                          });
  }

  void Close() {
    // Closing makes pending operations fail, and their callbacks call Close again; the state makes
    // those calls harmless.
    if (state_ == State::Closed) return;
    state_ = State::Closed;
    ErrorCode ignored;
    Tcp().socket().shutdown(tcp::socket::shutdown_both, ignored);
    Tcp().close();
  }

  Server::Impl& impl_;
  // Declared before the stream and so destroyed after it: the place in the counts is given back
  // only once the socket is gone.
  Slot slot_;
  Stream stream_;
  beast::flat_buffer buffer_;
  std::optional<wire::request_parser<wire::string_body>> parser_;
  std::unique_ptr<Request> req_;
  Response res_;
  // A member, because the asynchronous write refers to it until its callback runs.
  wire::response<wire::string_body> out_;
  State state_ = State::Idle;
  bool keep_alive_ = false;
  bool head_ = false;
  bool continue_sent_ = false;
};

}  // namespace

void Server::Impl::Accept() {
  acceptor.async_accept([this](const ErrorCode& ec, tcp::socket socket) {
    // Stop closes the acceptor, which completes the pending accept; returning here without another
    // Accept ends the chain.
    if (!acceptor.is_open()) return;
    if (ec) {
      // Out of descriptors, say: the client stays queued until one is free.
      accept_retry.expires_after(kAcceptRetry);
      accept_retry.async_wait([this](const ErrorCode& e) {
        if (!e) Accept();
      });
      return;
    }
    Admit(std::move(socket));
    Accept();
  });
}

void Server::Impl::Admit(tcp::socket socket) {
  ErrorCode ec;
  const tcp::endpoint remote = socket.remote_endpoint(ec);
  if (ec) return;
  // Answers go out in more than one write; waiting to coalesce them costs a till 40 ms.
  socket.set_option(tcp::no_delay(true), ec);
  std::string peer = remote.address().to_string();
  {
    std::lock_guard lock(mutex);
    // Beyond a cap the connection is closed at once: it costs no more than
    // the accept.
    if (stopping || open >= limits.max_connections ||
        per_peer[peer] >= limits.max_connections_per_peer) {
      // The lookup in the condition or in this line creates an entry for an unknown peer, so a
      // zero count is erased again and refused addresses do not pile up.
      if (per_peer[peer] == 0) per_peer.erase(peer);
      return;
    }
    // Counted under the same lock as the check, before the session exists; its Slot gives both
    // counts back.
    ++open;
    ++per_peer[peer];
  }
  if (tls) {
    using Tls = beast::ssl_stream<beast::tcp_stream>;
    std::make_shared<Session<Tls>>(*this, std::move(peer), std::move(socket), *tls)->Start();
  } else {
    std::make_shared<Session<beast::tcp_stream>>(*this, std::move(peer), std::move(socket))
        ->Start();
  }
}

// The matches hold iterators into req.path, so the path must not change while they are in use. A
// path known only under another method finds nothing here and is answered with 404.
const Server::Handler* Server::Impl::FindRoute(Request& req) const {
  const auto list = routes.find(req.method);
  if (list == routes.end()) return nullptr;
  for (const Route& route : list->second)
    if (std::regex_match(req.path, req.matches, route.pattern)) return &route.handler;
  return nullptr;
}

// Each answer passes here before it is sent. A bare 404 goes to the error handler for a body,
// while an error that already has one is left alone; if the handler throws, the answer goes out as
// it stands.
void Server::Impl::Complete(const Request& req, Response& res) const {
  if (res.status == -1) res.status = 200;
  if (res.status < 400 || !res.body.empty() || !error_handler) return;
  try {
    error_handler(req, res);
  } catch (...) {
  }
}

Server::Server(const Limits& limits) : impl_(std::make_unique<Impl>(limits)) {}

Server::~Server() {
  Stop();
  impl_->pool.join();
}

bool Server::UseTls(const std::function<bool(SSL_CTX&)>& setup) {
  // Admit chooses TLS or plain by whether this is set. It stays set when setup returns false, so a
  // failed setup does not fall back to plain connections.
  impl_->tls = std::make_unique<asio::ssl::context>(asio::ssl::context::tls_server);
  return setup(*impl_->tls->native_handle());
}

namespace {
Server& AddRoute(Server& server, std::map<std::string, std::vector<Route>>& routes,
                 const char* method, const std::string& pattern, Server::Handler handler) {
  // Appended, so routes are tried in the order they were added and a specific pattern must come
  // before a broader one. A malformed pattern throws std::regex_error.
  routes[method].push_back({std::regex(pattern), std::move(handler)});
  return server;
}
}  // namespace

Server& Server::Get(const std::string& p, Handler h) {
  return AddRoute(*this, impl_->routes, "GET", p, std::move(h));
}
Server& Server::Post(const std::string& p, Handler h) {
  return AddRoute(*this, impl_->routes, "POST", p, std::move(h));
}
Server& Server::Put(const std::string& p, Handler h) {
  return AddRoute(*this, impl_->routes, "PUT", p, std::move(h));
}
Server& Server::Patch(const std::string& p, Handler h) {
  return AddRoute(*this, impl_->routes, "PATCH", p, std::move(h));
}
Server& Server::Delete(const std::string& p, Handler h) {
  return AddRoute(*this, impl_->routes, "DELETE", p, std::move(h));
}
Server& Server::Options(const std::string& p, Handler h) {
  return AddRoute(*this, impl_->routes, "OPTIONS", p, std::move(h));
}

Server& Server::set_pre_routing_handler(PreRoutingHandler handler) {
  impl_->pre_routing = std::move(handler);
  return *this;
}
Server& Server::set_error_handler(Handler handler) {
  impl_->error_handler = std::move(handler);
  return *this;
}
Server& Server::set_exception_handler(ExceptionHandler handler) {
  impl_->exception_handler = std::move(handler);
  return *this;
}

int Server::Bind(const std::string& host, int port, void (*options)(int fd)) {
  ErrorCode ec;
  // The name is not looked up: it can only mean loopback.
  const auto address = asio::ip::make_address(host == "localhost" ? "127.0.0.1" : host, ec);
  if (ec) {
    errno = EINVAL;
    return -1;
  }
  const tcp::endpoint endpoint(address, static_cast<unsigned short>(port));
  tcp::acceptor& acceptor = impl_->acceptor;
  acceptor.open(endpoint.protocol(), ec);
  if (!ec) {
    // Applied between open and bind, because options such as address reuse have an effect on the
    // bind only when set before it.
    if (options != nullptr) options(acceptor.native_handle());
    acceptor.bind(endpoint, ec);
  }
  if (!ec) acceptor.listen(asio::socket_base::max_listen_connections, ec);
  if (ec) {
    errno = ec.value();
    acceptor.close();
    return -1;
  }
  // Read back from the socket, since with port 0 the system chose the number.
  return acceptor.local_endpoint().port();
}

void Server::Run() {
  impl_->Accept();
  impl_->io.run();
  // A pool thread may still be releasing the last session, whose Slot uses the mutex; the join
  // waits for that before the caller can destroy the server.
  impl_->pool.join();
}

void Server::Stop() {
  Impl& impl = *impl_;
  // Everything below touches the acceptor and the sessions, which belong to the I/O thread. Before
  // Run the task just waits in the queue and is carried out once Run starts.
  asio::post(impl.io, [&impl] {
    // Declared outside the lock on purpose: if one of these is the last reference, its Slot takes
    // the mutex on destruction and would deadlock inside the locked block.
    std::vector<std::shared_ptr<Connection>> live;
    {
      std::lock_guard lock(impl.mutex);
      impl.stopping = true;
      // A session already being destroyed yields no pointer and is skipped; its Slot then erases
      // the entry and, if it was the last, ends the loop.
      for (auto& [owner, weak] : impl.connections)
        if (auto c = weak.lock()) live.push_back(std::move(c));
      if (impl.connections.empty()) impl.EndIfDone();
    }
    ErrorCode ignored;
    impl.acceptor.close(ignored);
    impl.accept_retry.cancel();
    for (auto& c : live) c->CloseIfIdle();
  });
}

}  // namespace dax::service::http
