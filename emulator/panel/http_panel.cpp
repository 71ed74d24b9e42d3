/*
 * Serves a web page and a JSON interface that show one emulator and steer it. The emulator's
 * observer writes what happens into a log; event streams follow that log by sequence number and
 * add the register's state when it has changed. Start binds the port and runs the server on a
 * thread of its own, with handlers working on a pool of further threads. Stop has to end the
 * streams and join that thread before the server object goes.
 */
#include "emulator/panel/http_panel.h"

#include <arpa/inet.h>
#include <httplib.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <system_error>

#include "core/hex.h"
#include "http_guards.h"
#include "panel_web.h"
#include "platform/posix/exclusive_listen.h"

namespace dax::emu {
namespace {

using nlohmann::json;

constexpr int kMaxCount = 1000000;
// An idle stream makes twenty such waits, about ten seconds, between two heartbeats.
constexpr auto kStreamWait = std::chrono::milliseconds(500);
constexpr int kHeartbeatWaits = 20;  // a comment line now and then finds a gone reader

std::string Dump(const json& j) {
  // Bytes that are not valid UTF-8 are replaced; with the default handler dump would throw on
  // them.
  return j.dump(-1, ' ', false, json::error_handler_t::replace);
}

void Error(httplib::Response& res, int status, const std::string& message) {
  res.status = status;
  res.set_content(Dump({{"error", {{"status", status}, {"message", message}}}}),
                  "application/json");
}

std::string FormatMoney(int64_t hundredths) {
  char text[32];
  const int64_t a = hundredths < 0 ? -hundredths : hundredths;
  // The sign is written apart from the digits, since -5 / 100 is 0 and would lose it: -5 gives
  // "-0.05".
  std::snprintf(text, sizeof text, "%s%lld.%02lld", hundredths < 0 ? "-" : "",
                static_cast<long long>(a / 100), static_cast<long long>(a % 100));
  return text;
}

const char* ContentType(std::string_view path) {
  struct Type {
    std::string_view ext, type;
  };
  static constexpr Type kTypes[] = {{".html", "text/html; charset=utf-8"},
                                    {".css", "text/css; charset=utf-8"},
                                    {".js", "text/javascript; charset=utf-8"},
                                    {".png", "image/png"},
                                    {".svg", "image/svg+xml"}};
  for (const Type& t : kTypes)
    if (path.ends_with(t.ext)) return t.type.data();
  return "application/octet-stream";
}

// The body of POST /api/faults as a Fault, or the reason it is none.
std::optional<Fault> ParseFaultBody(const std::string& body, int late_ms, std::string& why) {
  // With exceptions off, a syntax error yields a discarded value, tested next.
  const json j = json::parse(body, nullptr, false);
  if (j.is_discarded() || !j.is_object()) {
    why = "the body is not a JSON object";
    return std::nullopt;
  }
  for (const auto& [key, value] : j.items())
    if (key != "kind" && key != "count" && key != "always" && key != "code") {
      // A misspelt field is refused, not ignored. The echo is cut to 40 bytes; should that split a
      // character, Dump replaces the broken part.
      why = "unknown field \"" + key.substr(0, 40) + "\"";
      return std::nullopt;
    }
  Fault fault;
  // Set whatever the kind, from the panel's options; the body has no field for it.
  fault.delay_ms = late_ms;
  const auto kind = j.find("kind");
  if (kind == j.end() || !kind->is_string()) {
    why = "\"kind\" must be a string";
    return std::nullopt;
  }
  const auto k = FaultKindFromName(kind->get_ref<const std::string&>());
  if (!k) {
    std::string names;
    for (std::string_view n : FaultKindNames())
      names += (names.empty() ? "" : ", ") + std::string(n);
    why = "\"kind\" is one of " + names;
    return std::nullopt;
  }
  fault.kind = *k;
  bool always = false;
  if (const auto a = j.find("always"); a != j.end()) {
    if (!a->is_boolean()) {
      why = "\"always\" must be true or false";
      return std::nullopt;
    }
    always = a->get<bool>();
  }
  if (const auto c = j.find("count"); c != j.end()) {
    if (always) {
      why = "\"count\" and \"always\" exclude each other";
      return std::nullopt;
    }
    // The type is tested first, as get would convert a fraction or throw on a string. An unsigned
    // value too large for int64_t turns negative and fails the lower bound.
    if (!c->is_number_integer() || c->get<int64_t>() < 1 || c->get<int64_t>() > kMaxCount) {
      why = "\"count\" must be an integer from 1 to " + std::to_string(kMaxCount);
      return std::nullopt;
    }
    fault.count = static_cast<int>(c->get<int64_t>());
  }
  // -1 takes the place of a count for a fault that does not run out.
  if (always) fault.count = -1;
  // A null code counts as no code given.
  if (const auto c = j.find("code"); c != j.end() && !c->is_null()) {
    const HexReading code =
        c->is_string() ? ParseHex(c->get_ref<const std::string&>(), 2) : HexReading{};
    // The length is tested as well, so that a single digit such as "A" is refused.
    if (!c->is_string() || c->get_ref<const std::string&>().size() != 2 || !code.ok) {
      why = "\"code\" must be two hex digits";
      return std::nullopt;
    }
    fault.code = static_cast<int>(code.value);
  }
  return fault;
}

}  // namespace

// These callbacks run with the emulator's lock held, so they must keep to the log: a call to
// emulator_ from one of them would deadlock.
HttpPanel::HttpPanel(Emulator& emulator, PanelOptions options)
    : emulator_(emulator), options_(options), log_(options.charset) {
  Observer observer;
  observer.exchange = [this](bool request, std::string_view bytes) {
    log_.Exchange(request, bytes);
  };
  observer.fault = [this](const Fault& fault, int code) { log_.Fired(fault, code); };
  observer.changed = [this] { log_.Changed(); };
  observer.tape = [this](std::string_view text) { log_.Tape(text); };
  emulator_.SetObserver(std::move(observer));
}

HttpPanel::~HttpPanel() {
  // Stop comes first, so that no handler is still running. The observer is then replaced, because
  // its callbacks hold this pointer and the emulator outlives the panel.
  Stop();
  emulator_.SetObserver({});
}

std::string HttpPanel::StateJson() const {
  const Snapshot s = emulator_.State();
  json faults = json::array();
  // State and Faults lock separately, so a fault may fire between the two readings.
  for (const Fault& f : emulator_.Faults()) faults.push_back(FaultJson(f));
  json kinds = json::array();
  for (std::string_view n : FaultKindNames()) kinds.push_back(std::string(n));
  // The display keeps two lines of forty characters.
  json display = json::array();
  std::string line;
  size_t chars = 0;
  for (size_t i = 0; i < s.display.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(s.display[i]);
    // Bytes of the form 10xxxxxx continue a UTF-8 character and are not counted. The line is
    // broken before the first byte of the 41st character, so forty Cyrillic letters, 80 bytes,
    // stay on one line and none is split.
    if ((c & 0xC0) != 0x80 && chars == 40) {
      display.push_back(line);
      line.clear();
      chars = 0;
    }
    if ((c & 0xC0) != 0x80) ++chars;
    line.push_back(s.display[i]);
  }
  display.push_back(line);
  // An empty or short display still gives the page two lines.
  if (display.size() < 2) display.push_back("");
  return Dump({{"session", s.session},
               {"shift_open", s.shift_open},
               {"shift_number", s.shift_number},
               {"receipt_open", s.receipt_open},
               {"free_text", s.free_text},
               {"cash", s.cash},
               {"cash_text", FormatMoney(s.cash)},
               {"document_number", s.document_number},
               {"receipt_number", s.receipt_number},
               {"eklz_documents", s.eklz_documents},
               {"requests", s.requests},
               {"drawer", {{"open", s.drawer_open}, {"openings", s.drawer_openings}}},
               {"display", display},
               {"faults", faults},
               {"fault_kinds", kinds}});
}

uint16_t HttpPanel::Start(const std::string& host, uint16_t port) {
  if (server_) throw std::system_error(EALREADY, std::generic_category(), "the panel runs");
  // Only a dotted address, so that nothing is ever looked up.
  const std::string dotted = host == "localhost" ? "127.0.0.1" : host;
  in_addr addr{};
  if (::inet_pton(AF_INET, dotted.c_str(), &addr) != 1)
    throw std::system_error(EINVAL, std::generic_category(), "not a dotted IPv4 address");
  server_ = std::make_unique<httplib::Server>();
  // An open event stream keeps a worker busy for as long as it lasts, so kThreads has to stay
  // above kMaxStreams for other requests to be answered.
  server_->new_task_queue = [] { return new httplib::ThreadPool(kThreads); };
  server_->set_payload_max_length(kMaxBody);
  server_->set_keep_alive_timeout(2);
  // Has to come before the bind, which is when the options are applied to the socket.
  server_->set_socket_options(::dax::platform::ExclusiveListenOptions);
  Routes();
  const int bound = port == 0 ? server_->bind_to_any_port(dotted)
                              : (server_->bind_to_port(dotted, port) ? port : -1);
  if (bound <= 0) {
    // Taken before reset, which may change errno. If errno was left at zero, the port is reported
    // as in use.
    const int e = errno != 0 ? errno : EADDRINUSE;
    server_.reset();
    throw std::system_error(e, std::generic_category(),
                            "cannot listen on " + dotted + ":" + std::to_string(port));
  }
  // Both are set before the thread starts, because the pre-routing handler compares the Host
  // header with them. port_ takes the bound port, which differs from the argument when that was 0.
  host_ = dotted;
  port_ = static_cast<uint16_t>(bound);
  stop_ = false;
  listen_ended_ = false;
  thread_ = std::thread([this] {
    server_->listen_after_bind();
    // Ends the wait below if listening fails at once and the server never counts as running.
    listen_ended_ = true;
  });
  // A stop before the loop runs would be lost, and Stop would wait for ever.
  while (!server_->is_running() && !listen_ended_) std::this_thread::yield();
  return port_;
}

void HttpPanel::Stop() {
  if (!server_) return;
  // The flag is set before the wake-up, so that a stream roused from its wait finds it and ends.
  // The join then waits for the listening loop, and the server, which that thread uses, is
  // destroyed last.
  stop_ = true;
  log_.WakeAll();
  server_->stop();
  if (thread_.joinable()) thread_.join();
  server_.reset();
}

void HttpPanel::Routes() {
  httplib::Server& s = *server_;
  s.set_default_headers({{"X-Content-Type-Options", "nosniff"},
                         {"Cache-Control", "no-store"},
                         {"Referrer-Policy", "no-referrer"},
                         {"Content-Security-Policy",
                          "default-src 'self'; img-src 'self' data:; frame-ancestors 'none'"}});

  // A page from elsewhere that resolves its own name to us (DNS rebinding)
  // sends its own Host; a page that posts to us cross-origin cannot send
  // JSON without asking first, and nothing here answers that question.
  s.set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
    const http_guards::Host h = http_guards::SplitHost(req.get_header_value("Host"));
    // Port and name must both fit: with the panel on port 8080, localhost:8080 passes and
    // localhost:9090 gets 403.
    if (h.port != std::to_string(port_) ||
        (h.name != host_ && h.name != "localhost" && h.name != "127.0.0.1")) {
      Error(res, 403, "this panel answers only to its own address");
      return httplib::Server::HandlerResponse::Handled;
    }
    // Runs before routing, so it covers the POST routes without a test in their handlers; GET and
    // DELETE are not held to a content type.
    if (req.method == "POST" &&
        !http_guards::IsJsonContentType(req.get_header_value("Content-Type"))) {
      Error(res, 415, "POST bodies are application/json");
      return httplib::Server::HandlerResponse::Handled;
    }
    return httplib::Server::HandlerResponse::Unhandled;
  });
  s.set_error_handler(
      httplib::Server::HandlerWithResponse([](const httplib::Request&, httplib::Response& res) {
        // A body is already there when a handler called Error itself; its message is kept. The
        // texts below are for errors the HTTP library raises.
        if (!res.body.empty()) return httplib::Server::HandlerResponse::Unhandled;
        Error(res, res.status,
              res.status == 413   ? "the body is too large"
              : res.status == 404 ? "no such page or route"
                                  : "refused");
        return httplib::Server::HandlerResponse::Handled;
      }));

  // The pattern has no slash after the first, so the /api/ routes cannot match it. Names are
  // compared with the embedded list and no path on disk is opened.
  s.Get(R"(/([a-z0-9_.-]*))", [](const httplib::Request& req, httplib::Response& res) {
    const std::string path = req.path == "/" ? "/index.html" : req.path;
    for (const panel_web::EmbeddedFile& f : panel_web::Files())
      if (f.path == path) {
        // The length is passed along, so images with zero bytes in them go out whole.
        res.set_content(f.data.data(), f.data.size(), ContentType(path));
        return;
      }
    Error(res, 404, "no such page or route");
  });

  s.Get("/api/state", [this](const httplib::Request&, httplib::Response& res) {
    res.set_content(StateJson(), "application/json");
  });
  s.Get("/api/tape", [this](const httplib::Request&, httplib::Response& res) {
    res.set_content(emulator_.Tape(), "text/plain; charset=utf-8");
    res.set_header("Content-Disposition", "inline; filename=\"tape.txt\"");
  });
  s.Get("/api/faults", [this](const httplib::Request&, httplib::Response& res) {
    json armed = json::array();
    for (const Fault& f : emulator_.Faults()) armed.push_back(FaultJson(f));
    res.set_content(Dump({{"armed", armed}, {"fired", log_.FiredList()}}), "application/json");
  });
  s.Post("/api/faults", [this](const httplib::Request& req, httplib::Response& res) {
    std::string why;
    const auto fault = ParseFaultBody(req.body, options_.late_ms, why);
    if (!fault) return Error(res, 400, why);
    // Refused with 409 and not 400, since the body is good and the same request can succeed once a
    // fault is gone.
    if (emulator_.Faults().size() >= kMaxArmed)
      return Error(res, 409, "at most " + std::to_string(kMaxArmed) + " faults are armed at once");
    const int id = emulator_.AddFault(*fault);
    log_.Changed();
    res.status = 201;
    res.set_content(Dump({{"id", id}}), "application/json");
  });
  // Nine digits at most keep std::stoi in range: 999999999 still fits an int. A longer id matches
  // no route and gets 404.
  s.Delete(R"(/api/faults/([0-9]{1,9}))",
           [this](const httplib::Request& req, httplib::Response& res) {
             const int id = std::stoi(req.matches[1].str());
             if (!emulator_.RemoveFault(id)) return Error(res, 404, "no fault armed with that id");
             log_.Changed();
             res.set_content(Dump({{"removed", id}}), "application/json");
           });
  s.Post("/api/drawer/close", [this](const httplib::Request& req, httplib::Response& res) {
    if (!req.body.empty()) {
      const json j = json::parse(req.body, nullptr, false);
      // No body and {} are both accepted; an object with fields is refused, as the route takes
      // none.
      if (j.is_discarded() || !j.is_object() || !j.empty())
        return Error(res, 400, "the body is empty or {}");
    }
    emulator_.CloseDrawer();
    res.set_content(Dump({{"drawer", {{"open", false}}}}), "application/json");
  });

  s.Get("/api/events", [this](const httplib::Request&, httplib::Response& res) {
    // Counting before testing means that two requests arriving together cannot both take the last
    // place. A refused one gives its place back.
    if (++streams_ > kMaxStreams) {
      --streams_;
      return Error(res, 503, "too many event streams open");
    }
    // Takes over the place counted above. The provider holds it through a shared_ptr, so the place
    // is given back when the provider is destroyed, however the stream ended.
    struct Stream {
      explicit Stream(std::atomic<int>& c) : count(c) {}
      ~Stream() { --count; }
      std::atomic<int>& count;
      bool started = false;
      uint64_t seq = 0;
      std::string state;
      int quiet = 0;
    };
    auto stream = std::make_shared<Stream>(streams_);
    // The library calls this again and again until it returns false; one call is one round of
    // sending and waiting, and stream carries the position from round to round.
    res.set_chunked_content_provider(
        "text/event-stream", [this, stream](size_t, httplib::DataSink& sink) {
          auto send = [&sink](const char* type, const std::string& data) {
            // The blank line ends the event. data must not contain a line break, which holds
            // because Dump writes JSON on one line.
            const std::string text = std::string("event: ") + type + "\ndata: " + data + "\n\n";
            return sink.write(text.data(), text.size());
          };
          if (stop_) return false;
          std::vector<PanelLog::Event> events;
          uint64_t last = 0;
          // The first round, and a later one for which After returns false, sends the whole
          // backlog and the state in place of single events.
          if (!stream->started || !log_.After(stream->seq, events, last)) {
            stream->started = true;
            const json backlog = log_.Backlog(stream->seq);
            // Read after the backlog, so the state sent is not older than the events before it.
            stream->state = StateJson();
            return send("init", Dump(backlog)) && send("state", stream->state);
          }
          for (const PanelLog::Event& e : events)
            if (!send(e.type.c_str(), Dump(e.data))) return false;
          // Moved on after the writes have succeeded; a failed write has already ended the stream.
          stream->seq = last;
          std::string state = StateJson();
          // Compared as text, so a change in one field sends the whole state and an unchanged
          // state is not sent again.
          if (state != stream->state) {
            stream->state = std::move(state);
            if (!send("state", stream->state)) return false;
          }
          if (events.empty() && ++stream->quiet >= kHeartbeatWaits) {
            stream->quiet = 0;
            // A line that starts with a colon is a comment, which event-stream readers skip. A
            // failed write ends the stream and frees its place.
            if (!sink.write(": \n\n", 4)) return false;
          }
          // The time limit brings a quiet stream round again for its heartbeat, and the flag is
          // tested once more so that a stop during the wait ends the stream here.
          log_.Wait(stream->seq, kStreamWait, stop_);
          return !stop_;
        });
  });
}

}  // namespace dax::emu
