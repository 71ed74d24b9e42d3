/*
 * Serves the HTTP interface: jobs posted to registers, their state, operators' decisions, the
 * dashboard's files, probes and metrics. Mount installs the guards that run before routing and
 * then the routes, each of which refuses query parameters it does not know. PostJob validates a
 * request, records it in the journal and wakes the register's worker; AnswerJob then watches the
 * journal until the job is final or the wait is over. Handlers share the journals and the
 * supervisor and do not talk to a register themselves. Errors go through SendError, which gives
 * them one shape.
 */
#include "http_api.h"

#include <arpa/inet.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <map>
#include <tuple>

#include "dashboard_web.h"
#include "http_guards.h"
#include "log.h"
#include "method_table.h"
#include "requests.h"
#include "routes.h"

namespace dax::service {

using nlohmann::json;
using Clock = std::chrono::steady_clock;

namespace {

constexpr double kDefaultWaitS = 30;
constexpr double kMaxWaitS = 300;
constexpr size_t kMaxKeyLength = 255;

constexpr const char* kAuthPath = "/v1/auth";
// The probes an orchestrator or a load balancer asks without a token.
constexpr const char* kHealthPath = "/healthz";
constexpr const char* kReadyPath = "/readyz";
// What a client waits before it sends a job again to a service that stops.
constexpr const char* kRetryAfterS = "5";
constexpr int kDefaultJobList = 50;
constexpr int kMaxJobList = 200;
// A page of jobs ends here, whatever its limit, and says where to go on.
constexpr size_t kMaxJobListBytes = 1 << 20;

const char* ContentType(std::string_view path) {
  if (path.ends_with(".html")) return "text/html; charset=utf-8";
  if (path.ends_with(".css")) return "text/css; charset=utf-8";
  if (path.ends_with(".js")) return "text/javascript; charset=utf-8";
  if (path.ends_with(".png")) return "image/png";
  return "application/octet-stream";
}

// Where a page's file is served: "/" for the index, "/technician" for
// technician.html, every other file under its own name.
std::string WebPath(std::string_view file) {
  // The index has to be tested before the general rule, which would turn it into "/index". Five
  // characters are the length of ".html", so "/technician.html" becomes "/technician".
  if (file == "/index.html") return "/";
  if (file.ends_with(".html")) return std::string(file.substr(0, file.size() - 5));
  return std::string(file);
}

// The pages' files.
const dashboard_web::EmbeddedFile* DashboardFile(const std::string& path) {
  for (const dashboard_web::EmbeddedFile& f : dashboard_web::Files())
    if (WebPath(f.path) == path) return &f;
  return nullptr;
}

std::string Lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}

// The range starts above the space, so a key has no blanks or control characters and goes into
// headers and logs as it is. The empty key is invalid here; PostJob handles a missing one before
// it asks.
bool ValidKey(const std::string& key) {
  if (key.empty() || key.size() > kMaxKeyLength) return false;
  for (unsigned char c : key)
    if (c < 0x21 || c > 0x7E) return false;
  return true;
}

// An uncertain job counts as final, because waiting longer does not settle it: it stays so until
// an operator resolves it.
bool IsFinal(JobState state) {
  return state == kDone || state == kFailed || state == kUncertain;
}

// Clients see a queued job as running. JobJson adds a queued flag for those who want the
// difference, and ListJobs maps the filter "running" back to both states.
JobState ApiState(JobState state) {
  return state == kQueued ? kRunning : state;
}

// A wait in seconds, 0 to 300; nothing when malformed.
std::optional<double> ParseWait(const http::Request& req) {
  // The default holds for an absent parameter, not for an empty one, which is malformed. The
  // character tests keep signs, exponents and a lone dot from stod, which would throw on the last.
  // Six characters suffice for 299.99.
  if (!req.has_param("wait")) return kDefaultWaitS;
  const std::string text = req.get_param_value("wait");
  if (text.empty() || text.size() > 6 ||
      text.find_first_not_of("0123456789.") != std::string::npos ||
      std::count(text.begin(), text.end(), '.') > 1 || text == ".")
    return std::nullopt;
  const double v = std::stod(text);
  if (v > kMaxWaitS) return std::nullopt;
  return v;
}

const char* StatusTitle(int status) {
  switch (status) {
    case 400:
      return "Bad Request";
    case 401:
      return "Unauthorized";
    case 403:
      return "Forbidden";
    case 404:
      return "Not Found";
    case 405:
      return "Method Not Allowed";
    case 409:
      return "Conflict";
    case 413:
      return "Content Too Large";
    case 415:
      return "Unsupported Media Type";
    case 423:
      return "Locked";
    case 500:
      return "Internal Server Error";
    case 503:
      return "Service Unavailable";
    case 507:
      return "Insufficient Storage";
    default:
      return "Error";
  }
}

// Reads the status already set in the response, so it must be called after that. Other statuses
// get no header: a 507, for example, invites no automatic retry.
void SetRetryAfter(http::Response& res) {
  // A job still running, a register waiting for an operator, a service
  // that stops or lost its journal: each worth asking again, not at once.
  const char* after = res.status == 202   ? "1"
                      : res.status == 423 ? "10"
                      : res.status == 503 ? kRetryAfterS
                                          : nullptr;
  if (after != nullptr) res.set_header("Retry-After", after);
}

// Milliseconds since 1970 as an RFC 3339 time in UTC.
std::string Rfc3339(int64_t ms) {
  // Seconds and milliseconds are split because strftime knows no fractions. The remainder is
  // padded to three digits: 61005 ms ends in 00:01:01.005Z, not in 01.5Z.
  const time_t seconds = static_cast<time_t>(ms / 1000);
  std::tm utc{};
  gmtime_r(&seconds, &utc);
  char text[32];
  const size_t n = std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &utc);
  std::snprintf(text + n, sizeof text - n, ".%03dZ", static_cast<int>(ms % 1000));
  return text;
}

// The routes as registered: each pattern's methods and query parameters. A
// known path asked with another method answers 405 with Allow, and a query
// parameter a route does not take is refused as an unknown body field is.
class RouteTable {
 public:
  using Handler = std::function<void(const http::Request&, http::Response&)>;
  explicit RouteTable(http::Server& server) : server_(server) {}

  void Add(const std::string& method, const std::string& pattern,
           std::initializer_list<const char*> params, Handler handler) {
    // The parameter names are copied into a vector the handler owns, since the storage behind an
    // initializer_list is gone once Add returns.
    Handler checked = [params = std::vector<std::string>(params.begin(), params.end()),
                       handler = std::move(handler)](const http::Request& req,
                                                     http::Response& res) {
      for (const auto& [name, value] : req.params)
        if (std::find(params.begin(), params.end(), name) == params.end())
          return SendError(res, 400, "invalid_request", "unknown query parameter", name);
      handler(req, res);
    };
    Register(method, pattern, std::move(checked));
    // Methods are gathered under their pattern, so that a path registered twice, say for GET and
    // POST, gets one Allow list with both.
    auto known = std::find_if(paths_.begin(), paths_.end(),
                              [&](const auto& p) { return p.first == pattern; });
    if (known == paths_.end()) known = paths_.insert(paths_.end(), {pattern, {}});
    known->second.push_back(method);
  }

  // After every route: the methods each path does not take.
  void RefuseOtherMethods() {
    // Works from what Add has collected, so it has to run last. For a path with GET alone it
    // registers four refusals that carry Allow: GET. A method added to that path afterwards would
    // stand behind its own refusal.
    for (const auto& [pattern, methods] : paths_) {
      std::string allow;
      for (const std::string& m : methods) allow += (allow.empty() ? "" : ", ") + m;
      for (const char* method : kMethods)
        if (std::find(methods.begin(), methods.end(), method) == methods.end())
          Register(method, pattern, [allow](const http::Request& req, http::Response& res) {
            res.set_header("Allow", allow);
            SendError(res, 405, "method_not_allowed",
                      req.method + " is not allowed here; use " + allow);
          });
    }
  }

 private:
  // OPTIONS is left out because GuardOrigin ends such a request before it is routed.
  static constexpr const char* kMethods[] = {"GET", "POST", "PUT", "PATCH", "DELETE"};

  // A method other than these five registers nothing and gives no error. The names exclude one
  // another, so the handler is moved once at most.
  void Register(const std::string& method, const std::string& pattern, Handler h) {
    if (method == "GET") server_.Get(pattern, std::move(h));
    if (method == "POST") server_.Post(pattern, std::move(h));
    if (method == "PUT") server_.Put(pattern, std::move(h));
    if (method == "PATCH") server_.Patch(pattern, std::move(h));
    if (method == "DELETE") server_.Delete(pattern, std::move(h));
  }

  http::Server& server_;
  std::vector<std::pair<std::string, std::vector<std::string>>> paths_;
};

}  // namespace

void SendError(http::Response& res, int status, const std::string& code, const std::string& message,
               const std::string& field) {
  // A problem as RFC 9457 has it; code and field for programs, and the
  // error object the API answered before, for the clients that read it.
  json error = {{"code", code}, {"message", message}};
  if (!field.empty()) error["field"] = field;
  json problem = {{"type", "about:blank"}, {"title", StatusTitle(status)},
                  {"status", status},      {"detail", message},
                  {"code", code},          {"error", error}};
  if (!field.empty()) problem["field"] = field;
  // The status must be in place before SetRetryAfter looks at it.
  res.status = status;
  SetRetryAfter(res);
  res.set_content(problem.dump(), "application/problem+json");
}

// Tells a lost journal, which is worth a later retry, from one that refuses writes. The type is
// tested at run time, so one function serves both catch clauses of its callers; an exception that
// is not JournalLost becomes a 507.
void SendJournalError(http::Response& res, const std::exception& e) {
  if (dynamic_cast<const JournalLost*>(&e) != nullptr)
    return SendError(res, 503, "journal_lost", e.what());
  SendError(res, 507, "journal_unwritable",
            std::string("the journal cannot be written, nothing was done: ") + e.what());
}

Api::Api(const Config& config, JournalSet& journals, Supervisor& supervisor, const TokenSet* tokens)
    : config_(config),
      journals_(journals),
      supervisor_(supervisor),
      tokens_(tokens),
      waits_(config.waits_per_register, config.http_threads / 2) {}

bool Api::HostAllowed(const std::string& header) const {
  const http_guards::Host host = http_guards::SplitHost(header);
  // A Host without a port passes this test; one with a port must name the port Mount was given.
  // port_ is therefore set before a request can arrive.
  if (!host.port.empty() && host.port != std::to_string(port_)) return false;
  if (host.name == "localhost" || host.name == config_.listen_host) return true;
  // Bound to every address: any address literal names this machine, and a
  // name could be rebound to it.
  if (config_.listen_host == "0.0.0.0") {
    in_addr a{};
    return inet_pton(AF_INET, host.name.c_str(), &a) == 1;
  }
  return false;
}

bool Api::OriginAllowed(const std::string& origin, const std::string& host_header) const {
  // The dashboard's own requests: a browser sends Origin with every POST,
  // even to the site the page came from. The Host has passed its check.
  const char* scheme = config_.tls_cert_file.empty() ? "http://" : "https://";
  if (!host_header.empty() && origin == scheme + Lower(host_header)) return true;
  return std::find(config_.cors_origins.begin(), config_.cors_origins.end(), origin) !=
         config_.cors_origins.end();
}

// Without a token set the service asks for none. The scheme name is matched in any case, as HTTP
// has it, while the token is passed on unchanged. The length test refuses a header that ends right
// after the scheme, and it makes the substr calls valid.
bool Api::TokenAccepted(const http::Request& req) const {
  if (tokens_ == nullptr) return true;
  const std::string header = req.get_header_value("Authorization");
  const std::string prefix = "Bearer ";
  if (header.size() <= prefix.size() || Lower(header.substr(0, prefix.size())) != "bearer ")
    return false;
  return tokens_->Accepts(std::string_view(header).substr(prefix.size()));
}

// The guards share one convention: true means that the response is filled in and the request ends
// here, false hands it to the next guard.
bool Api::GuardHost(const http::Request& req, http::Response& res) const {
  // A page on another site that got its name pointed at this machine
  // still sends its own name as Host.
  if (HostAllowed(req.get_header_value("Host"))) return false;
  SendError(res, 403, "bad_host", "the Host header names neither this service nor localhost");
  return true;
}

bool Api::GuardOrigin(const http::Request& req, http::Response& res) const {
  // An empty Origin is let through, since programs other than browsers do not send one; the token
  // check still follows for them.
  const std::string origin = req.get_header_value("Origin");
  if (!origin.empty()) {
    if (!OriginAllowed(origin, req.get_header_value("Host"))) {
      SendError(res, 403, "origin_not_allowed",
                "cross-origin requests from this origin are refused");
      return true;
    }
    // Set before the later guards and the handler run, so that a page on an allowed origin can
    // read their errors too, such as a 401. Vary keeps a cache from giving one origin's answer to
    // another.
    res.set_header("Access-Control-Allow-Origin", origin);
    res.set_header("Vary", "Origin");
  }
  // A preflight is answered here, ahead of GuardToken, because browsers send no Authorization with
  // it. Behind the token check it would fail and the real request would not be sent. A client
  // header that a page has to send must be added to the list below.
  if (req.method != "OPTIONS") return false;
  res.set_header("Access-Control-Allow-Methods", "GET, POST, OPTIONS");
  res.set_header("Access-Control-Allow-Headers", "Content-Type, Idempotency-Key, Authorization");
  res.set_header("Access-Control-Max-Age", "600");
  res.status = 204;
  return true;
}

bool Api::GuardToken(const http::Request& req, http::Response& res) const {
  // The page's files hold no data: the page asks for the token and sends
  // it with each of its calls.
  // It asks first whether it needs one, so a page without it meets no 401.
  const bool open_route =
      req.method == "GET" && (DashboardFile(req.path) != nullptr || req.path == kAuthPath ||
                              req.path == kHealthPath || req.path == kReadyPath);
  // TokenAccepted is asked last, so the pages, the probes and the token question answer even to a
  // caller with a wrong token.
  if (open_route || TokenAccepted(req)) return false;
  res.set_header("WWW-Authenticate", "Bearer");
  SendError(res, 401, "unauthorized", "a valid bearer token is required");
  return true;
}

bool Api::GuardJsonBody(const http::Request& req, http::Response& res) const {
  // POST is the one method here whose handlers read a body. The header is tested whether or not
  // there is a body, so a POST with nothing in it goes through the same check.
  if (req.method != "POST") return false;
  // A form or a text/plain body would reach us from any page without a
  // preflight; JSON cannot.
  if (http_guards::IsJsonContentType(req.get_header_value("Content-Type"))) return false;
  SendError(res, 415, "unsupported_media_type", "bodies must be application/json");
  return true;
}

// Takes the port actually bound, because HostAllowed compares it with the Host header and a
// configured port 0 would not match. It also captures this in the handlers, so the Api must
// outlive the server's use of them.
void Api::Mount(http::Server& server, int bound_port) {
  port_ = bound_port;

  server.set_pre_routing_handler([this](const http::Request& req, http::Response& res) {
    // In this order: a request from another site is refused before its token
    // is looked at, and a body only once its sender is known.
    for (const Guard guard :
         {&Api::GuardHost, &Api::GuardOrigin, &Api::GuardToken, &Api::GuardJsonBody})
      if ((this->*guard)(req, res)) return http::Server::HandlerResponse::Handled;
    return http::Server::HandlerResponse::Unhandled;
  });

  server.set_error_handler([](const http::Request&, http::Response& res) {
    // The library calls this for error statuses in general, those set by SendError included. A
    // response that already has a body is left alone, and the switch covers errors the library
    // raised by itself.
    if (!res.body.empty()) return;
    switch (res.status) {
      case 404:
        SendError(res, 404, "not_found", "no such resource");
        break;
      case 413:
        SendError(res, 413, "body_too_large", "the request body is too large");
        break;
      case 405:
        SendError(res, 405, "method_not_allowed", "method not allowed here");
        break;
      default:
        SendError(res, res.status, "http_error", "the request could not be served");
    }
  });

  // Catches what handlers let through, so that most of them can use the journal without a try of
  // their own. The last clause keeps the exception's text out of the answer.
  server.set_exception_handler(
      [](const http::Request&, http::Response& res, std::exception_ptr failure) {
        try {
          std::rethrow_exception(failure);
        } catch (const JournalError& e) {
          SendJournalError(res, e);
        } catch (const JournalLost& e) {
          SendJournalError(res, e);
        } catch (...) {
          SendError(res, 500, "internal", "the service failed to serve this request");
        }
      });

  RouteTable routes(server);
  for (const dashboard_web::EmbeddedFile& f : dashboard_web::Files()) {
    // The handler holds a reference to the embedded file, so the table of files must live as long
    // as the server.
    routes.Add("GET", WebPath(f.path), {}, [&f](const http::Request&, http::Response& res) {
      // Nothing from elsewhere, and no other site may frame the page to
      // steer an operator's clicks.
      res.set_header(
          "Content-Security-Policy",
          "default-src 'self'; img-src 'self' data:; frame-ancestors 'none'; base-uri 'none'; "
          "form-action 'none'");
      res.set_header("X-Frame-Options", "DENY");
      res.set_header("X-Content-Type-Options", "nosniff");
      res.set_header("Cache-Control", "no-cache");
      res.set_content(std::string(f.data), ContentType(f.path));
    });
  }

  routes.Add("GET", kHealthPath, {}, [](const http::Request&, http::Response& res) {
    res.set_content("{\"alive\":true}", "application/json");
  });
  routes.Add("GET", kReadyPath, {},
             [this](const http::Request&, http::Response& res) { Ready(res); });
  routes.Add("GET", "/metrics", {},
             [this](const http::Request&, http::Response& res) { GetMetrics(res); });
  routes.Add("GET", "/openapi.json", {}, [](const http::Request&, http::Response& res) {
    res.set_content(OpenApiDocument().dump(2), "application/json");
  });
  routes.Add("GET", "/v1/registers", {},
             [this](const http::Request& req, http::Response& res) { GetRegisters(req, res); });
  // Reachable without a token. It reports both whether one is needed and whether the one sent with
  // this request is good, so a page can test what an operator typed without meeting a 401.
  routes.Add("GET", kAuthPath, {}, [this](const http::Request& req, http::Response& res) {
    res.set_content(
        json{{"token_required", tokens_ != nullptr}, {"token_accepted", TokenAccepted(req)}}.dump(),
        "application/json");
  });
  // The technician's page builds its forms from this.
  routes.Add("GET", "/v1/methods", {}, [](const http::Request&, http::Response& res) {
    json list = MethodListJson();
    // Marks the methods the service reserves for itself, so a form can leave them out or show them
    // as such; they stay in the list.
    for (json& m : list)
      if (ServiceKeepsMethod(m["name"].get<std::string>())) m["service_only"] = true;
    res.set_content(json{{"methods", list}}.dump(), "application/json");
  });
  routes.Add("GET", "/v1/jobs", {"limit", "starting_after", "before", "register", "state", "key"},
             [this](const http::Request& req, http::Response& res) { ListJobs(req, res); });
  // Eighteen digits fit in 64 signed bits, so the stoll in GetJob cannot overflow. A longer number
  // does not match the route and is answered as not found.
  routes.Add("GET", R"(/v1/jobs/(\d{1,18}))", {"wait"},
             [this](const http::Request& req, http::Response& res) { GetJob(req, res); });
  // One route for each row of the table of kinds. The handler refers to the row itself, not to a
  // copy, so the table must outlive the server.
  for (const JobKind& kind : kJobKinds) {
    const std::string pattern = std::string(R"(/v1/registers/([^/]+)/)") + kind.route;
    routes.Add(
        "POST", pattern, {"wait"},
        [this, &kind](const http::Request& req, http::Response& res) { PostJob(kind, req, res); });
  }
  routes.Add("POST", R"(/v1/registers/([^/]+)/resolve)", {},
             [this](const http::Request& req, http::Response& res) { Resolve(req, res); });
  routes.Add("POST", R"(/v1/registers/([^/]+)/confirm)", {},
             [this](const http::Request& req, http::Response& res) { Confirm(req, res); });
  // Must stay after the last Add, for the reason given by its order of registration.
  routes.RefuseOtherMethods();
}

// Adds readable names to the raw counters and keeps the raw ones beside them. A register that is
// no longer configured has no profile, so old jobs of it show their counters as recorded.
json Api::Numbered(const std::string& register_name, const json& counters) const {
  if (!counters.is_object()) return counters;
  json out = counters;
  const RegisterConfig* reg = config_.Find(register_name);
  if (reg == nullptr) return out;
  // Named only where the register's profile says what they mean.
  const Reading r = Read(reg->rules, Counters::FromJson(counters));
  if (r.shift) out["shift"] = *r.shift;
  if (r.document) out["document"] = *r.document;
  if (r.receipt) out["receipt"] = *r.receipt;
  if (r.shift_open) out["shift_open"] = *r.shift_open;
  if (r.receipt_open) out["receipt_open"] = *r.receipt_open;
  return out;
}

json Api::JobJson(const JobRecord& job, const std::vector<StepRecord>* steps) const {
  // A job without a result yet gets an empty object, so clients can read the member without
  // testing for null.
  json out = {{"job", job.id},
              {"register", job.register_name},
              {"kind", job.kind},
              {"state", ApiState(job.state)},
              {"result", job.result.is_null() ? json::object() : job.result},
              {"created_ms", job.created_ms},
              {"created", Rfc3339(job.created_ms)}};
  if (!job.key.empty()) out["key"] = job.key;
  // What an operator compares the tape with when the job is in doubt.
  if (job.before.is_object()) out["before"] = Numbered(job.register_name, job.before);
  if (job.state == kQueued) out["queued"] = true;
  if (!job.error.is_null()) out["error"] = job.error;
  // A null pointer leaves steps out entirely, while an empty list shows as an empty array: not
  // read and none taken remain distinguishable.
  if (steps == nullptr) return out;
  json list = json::array();
  for (const StepRecord& s : *steps)
    list.push_back({{"method", s.method},
                    {"ret", s.ret},
                    {"message", s.message},
                    {"state", s.state},
                    {"attempt", s.attempt}});
  out["steps"] = list;
  return out;
}

// Watches one job for up to wait_s seconds and answers with its state. The journal is what
// decides; the supervisor's signal just says when to look again. The handler's thread is held
// meanwhile, which is why waits_ limits how many may do so.
void Api::AnswerJob(int64_t id, double wait_s, http::Response& res, bool created) {
  const auto until = Clock::now() + std::chrono::milliseconds(static_cast<int64_t>(wait_s * 1000));
  std::optional<JobRecord> job;
  WaitGate::Pass pass;
  for (;;) {
    // Taken before the job is read. A change that falls between the two then shows as a newer
    // generation, and the wait below need not sleep through it.
    const uint64_t seen = supervisor_.Generation();
    job = journals_.Job(id);
    // Tested before a place among the waiters is taken, so a wait of 0 and a job already final
    // cost none. waits_end_ releases the waiters before their time is up.
    if (!job || IsFinal(job->state) || Clock::now() >= until || waits_end_) break;
    // Past the register's share of waiters: 202 at once, the client polls.
    if (!pass && !(pass = waits_.Enter(job->register_name))) break;
    // A worker that goes away leaves its job to the next one; look again now
    // and then in any case.
    supervisor_.WaitForChange(std::min(until, Clock::now() + std::chrono::seconds(1)), seen);
  }
  if (!job) return SendError(res, 404, "not_found", "no such job");
  const std::vector<StepRecord> steps = journals_.Steps(*job);
  // The state is in the body, whatever it is: a refusal of the register, a
  // job out of time and one in doubt were all handled, none is a fault of
  // the request nor of the service.
  const int status = !IsFinal(job->state) ? 202 : created ? 201 : 200;
  res.status = status;
  SetRetryAfter(res);
  res.set_content(JobJson(*job, &steps).dump(), "application/json");
}

// Runs the checks that need no journal first, so a refused request leaves nothing behind. After
// CreateJob the job exists whatever becomes of the connection, and a client that lost the answer
// finds it again by its key.
void Api::PostJob(const JobKind& row, const http::Request& req, http::Response& res) {
  const std::string kind = row.kind;
  const std::string name = req.matches[1];
  if (config_.Find(name) == nullptr)
    return SendError(res, 404, "unknown_register", "no register of that name");
  if (stopping_) {
    return SendError(res, 503, "stopping", "the service is stopping; send the job again later");
  }
  const std::string key = req.get_header_value("Idempotency-Key");
  if (!key.empty() && !ValidKey(key))
    return SendError(res, 400, "invalid_idempotency_key",
                     "an Idempotency-Key is 1 to 255 printable ASCII characters");
  // A client that got no answer has to send again. With a key that finds the first job; without
  // one it could print a second receipt, so kinds that are not fiscal are the ones that may go
  // without.
  if (key.empty() && row.fiscal)
    return SendError(res, 400, "idempotency_key_required",
                     "this request prints: send an Idempotency-Key header");
  // Parsed before the job is created, so that a malformed wait does not leave behind a job whose
  // sender was told 400.
  const auto wait = ParseWait(req);
  if (!wait) return SendError(res, 400, "invalid_wait", "wait is a number of seconds, 0 to 300");
  // A missing body is treated as an empty object, which suits kinds without required fields; for
  // the others the validation names the field that is missing.
  json body = json::object();
  if (!req.body.empty()) {
    std::string twice;
    body = ParseBody(req.body, twice);
    // Asked before the syntax check, so a repeated key gets its own answer. Quietly taking one of
    // two amounts would be a guess at what the sender meant.
    if (!twice.empty())
      return SendError(res, 400, "duplicate_key", "a key occurs twice in one object", twice);
    if (body.is_discarded()) return SendError(res, 400, "invalid_json", "the body is not JSON");
  }
  Invalid invalid;
  const auto plan = ValidateRequest(kind, body, invalid);
  if (!plan) return SendError(res, 400, "invalid_request", invalid.message, invalid.field);

  CreateOutcome created;
  try {
    // Looks at the journal's file before writing. A failure here or in CreateJob is answered in
    // place, before the worker is woken.
    journals_.CheckFile(name);
    created = journals_.CreateJob(name, kind, key, RequestHash(name, kind, body), *plan);
  } catch (const JournalError& e) {
    return SendJournalError(res, e);
  } catch (const JournalLost& e) {
    return SendJournalError(res, e);
  }
  if (created.kind == CreateOutcome::Conflict)
    return SendError(res, 409, "idempotency_key_reused",
                     "this Idempotency-Key was used with a different request");
  // Blocked comes in two forms told apart by id. 0 means the register itself waits for a
  // confirmation, and any other number is the uncertain job that waits to be resolved. The answers
  // point to different operator requests.
  if (created.kind == CreateOutcome::Blocked && created.id == 0)
    return SendError(
        res, 423, "register_blocked",
        created.blocked + "; once checked, POST to /v1/registers/" + name + "/confirm");
  if (created.kind == CreateOutcome::Blocked) {
    SendError(res, 423, "register_blocked",
              "job " + std::to_string(created.id) +
                  " on this register is uncertain; resolve it before new jobs run");
    return;
  }
  if (created.kind == CreateOutcome::Existing) res.set_header("Idempotent-Replayed", "true");
  // A repeated request wakes nobody and is not logged as accepted, as its job is already in the
  // journal. It still goes on to AnswerJob and may wait for the outcome of the first.
  if (created.kind == CreateOutcome::Created) {
    res.set_header("Location", "/v1/jobs/" + std::to_string(created.id));
    json fields = {{"job", created.id}, {"kind", kind}, {"register", name}};
    if (!key.empty()) fields["key"] = key;
    Log("job_accepted", fields);
    supervisor_.Wake(name);
  }
  AnswerJob(created.id, *wait, res, created.kind == CreateOutcome::Created);
}

void Api::GetJob(const http::Request& req, http::Response& res) {
  // Without the parameter this answers at once, unlike PostJob, which takes the default of
  // ParseWait. That is why the presence is tested here.
  const auto wait = req.has_param("wait") ? ParseWait(req) : std::optional<double>(0);
  if (!wait) return SendError(res, 400, "invalid_wait", "wait is a number of seconds, 0 to 300");
  AnswerJob(std::stoll(req.matches[1]), *wait, res);
}

void Api::ListJobs(const http::Request& req, http::Response& res) {
  int limit = kDefaultJobList;
  if (req.has_param("limit")) {
    const std::string text = req.get_param_value("limit");
    // The length and digit tests come first in the condition, so stoi does not see text it would
    // throw on.
    if (text.empty() || text.size() > 3 ||
        text.find_first_not_of("0123456789") != std::string::npos || std::stoi(text) < 1 ||
        std::stoi(text) > kMaxJobList)
      return SendError(res, 400, "invalid_limit",
                       "limit is a number of jobs, 1 to " + std::to_string(kMaxJobList), "limit");
    limit = std::stoi(text);
  }
  // starting_after is the cursor; before, its older name, is still read.
  if (req.has_param("starting_after") && req.has_param("before"))
    return SendError(res, 400, "invalid_cursor", "starting_after and before are the same cursor",
                     "before");
  // 0 stands for no cursor, the first page, which is why a client may not send it. At most one of
  // the two names is present at this point, so the loop reads a single value.
  int64_t before = 0;
  for (const char* name : {"starting_after", "before"}) {
    if (!req.has_param(name)) continue;
    const std::string text = req.get_param_value(name);
    if (text.empty() || text.size() > 18 ||
        text.find_first_not_of("0123456789") != std::string::npos || std::stoll(text) < 1)
      return SendError(res, 400, "invalid_cursor",
                       std::string(name) + " is a job number from a page's next", name);
    before = std::stoll(text);
  }
  JobFilter filter;
  if (req.has_param("register")) {
    filter.register_name = req.get_param_value("register");
    if (config_.Find(filter.register_name) == nullptr)
      return SendError(res, 400, "unknown_register", "no register of that name", "register");
  }
  if (req.has_param("key")) {
    filter.key = req.get_param_value("key");
    if (!ValidKey(filter.key))
      return SendError(res, 400, "invalid_idempotency_key",
                       "an Idempotency-Key is 1 to 255 printable ASCII characters", "key");
  }
  if (req.has_param("state")) {
    const std::string state = req.get_param_value("state");
    if (state == "running")
      filter.states = {kQueued, kRunning};  // a queued job shows as running
    else if (state == "done" || state == "failed" || state == "uncertain")
      filter.states = {JobStateNamed(state)};
    else
      return SendError(res, 400, "invalid_state", "state is running, done, failed or uncertain",
                       "state");
  }
  std::vector<JobRecord> jobs;
  std::map<int64_t, std::vector<StepRecord>> doubtful;
  // Only the rows are read under the files' locks; their JSON is built
  // after. One more than the page, to know whether there are more.
  jobs = journals_.RecentJobs(limit + 1, before, filter);
  // An operator judges an uncertain job by its steps; there is one per
  // register at most, since it stops the queue.
  for (const JobRecord& job : jobs)
    if (job.state == kUncertain) doubtful[job.id] = journals_.Steps(job);
  json list = json::array();
  size_t bytes = 0;
  int64_t next = 0;
  // With a limit of 50 the query asks for 51 rows. The 51st proves that another page exists and is
  // dropped without being shown.
  const bool beyond = static_cast<int>(jobs.size()) > limit;
  if (beyond) jobs.pop_back();
  for (const JobRecord& job : jobs) {
    const auto steps = doubtful.find(job.id);
    json item = JobJson(job, steps != doubtful.end() ? &steps->second : nullptr);
    bytes += item.dump().size();
    // The first job is listed whatever its size. Without that exception a job larger than the page
    // would give an empty page and a cursor that does not advance.
    if (bytes > kMaxJobListBytes && !list.empty()) break;
    list.push_back(std::move(item));
    // On the first page an uncertain job does not move the cursor, wherever it stands in the list;
    // on later pages each listed job does.
    if (job.state != kUncertain || before != 0) next = job.id;
  }
  // There is more when the size limit cut the page short or when the extra row was found. A cursor
  // of 1 is not handed out, as no positive job number lies below it.
  const bool more = (list.size() < jobs.size() || beyond) && next > 1;
  res.set_content(
      json{{"jobs", list}, {"has_more", more}, {"next", more ? json(next) : json(nullptr)}}.dump(),
      "application/json");
}

void Api::GetRegisters(const http::Request&, http::Response& res) {
  json list = json::array();
  for (const RegisterConfig& reg : config_.registers) {
    const RegisterStatus s = supervisor_.Status(reg.name);
    std::vector<int64_t> open;
    std::optional<JobRecord> head;
    std::optional<RegisterRecord> known;
    std::string lost;
    try {
      // A lost file is remembered as text and shown in this register's entry as journal_error,
      // where it replaces what the worker reported.
      journals_.CheckFile(reg.name);
    } catch (const JournalLost& e) {
      lost = e.what();
    }
    journals_.Read(reg.name, [&](Journal& j) {
      open = j.OpenJobs(reg.name);
      head = j.NextJob(reg.name);
      known = j.Register(reg.name);
    });
    const json& st = s.register_state;
    // The members are set to null first and filled in when known, so a client finds the same names
    // for a register that has not answered yet.
    json entry = {{"name", reg.name},
                  {"link", reg.LinkText()},
                  {"worker_up", s.worker_up},
                  {"worker_pid", s.worker_pid},
                  {"answers", st.is_object() && st.value("answers", false)},
                  {"shift_open", nullptr},
                  {"document", nullptr},
                  {"receipt", nullptr},
                  {"queue", open.size()},
                  {"restarts", s.restarts},
                  {"profile", reg.rules.name},
                  {"profile_contradiction", nullptr}};
    if (st.is_object()) {
      // The numbers only where the register's profile says what they mean.
      if (st.value("answers", false))
        for (const char* key : {"shift_open", "document", "receipt"})
          if (st.contains(key)) entry[key] = st[key];
      if (st.contains("profile")) entry["profile"] = st["profile"];
      if (st.contains("profile_contradiction"))
        entry["profile_contradiction"] = st["profile_contradiction"];
    }
    if (known)
      entry["identity"] = {{"serial", known->serial},
                           {"numbers", Numbered(reg.name, known->numbers)}};
    if (!s.journal_error.is_null()) entry["journal_error"] = s.journal_error;
    if (!lost.empty()) entry["journal_error"] = lost;
    // A blocked register is reported ahead of an uncertain job, and the two texts send the
    // operator to different requests, confirm or resolve.
    if (known && known->blocked.is_object()) {
      // What the register showed, for the operator to compare with it.
      entry["blocked_identity"] = known->blocked;
      if (known->blocked.contains("numbers"))
        entry["blocked_identity"]["numbers"] = Numbered(reg.name, known->blocked["numbers"]);
      entry["blocked"] =
          known->blocked.value("reason", "") + "; once checked, POST {\"serial\": \"" +
          known->blocked.value("serial", "") + "\"} to /v1/registers/" + reg.name + "/confirm";
    } else if (head && head->state == kUncertain) {
      entry["blocked_by"] = head->id;
      entry["blocked"] = "job " + std::to_string(head->id) +
                         " is uncertain: check the register's tape and POST its outcome to "
                         "/v1/registers/" +
                         reg.name + "/resolve";
    }
    list.push_back(entry);
  }
  res.set_content(json{{"registers", list}}.dump(), "application/json");
}

// Collects the reasons instead of stopping at the first. For each register the chain below gives
// the first worker problem that applies, and the journal and a block can add their own. One
// register that does not answer makes the whole service not ready.
void Api::Ready(http::Response& res) {
  json missing = json::array();
  if (stopping_) missing.push_back("the service is stopping");
  for (const RegisterConfig& reg : config_.registers) {
    const RegisterStatus s = supervisor_.Status(reg.name);
    if (!s.busy.empty())
      missing.push_back(reg.name + ": " + s.busy);
    else if (!s.worker_up)
      missing.push_back(reg.name + ": its worker is not up");
    else if (!s.register_state.is_object())
      missing.push_back(reg.name + ": the register has not been asked yet");
    else if (!s.register_state.value("answers", false))
      missing.push_back(reg.name + ": the register does not answer");
    std::optional<RegisterRecord> known;
    // Caught here so that an unreadable journal becomes one more reason in the 503 rather than an
    // error of the probe itself.
    try {
      known = journals_.Read(reg.name, [&](Journal& j) { return j.Register(reg.name); });
    } catch (const std::exception& e) {
      missing.push_back(reg.name + ": the journal cannot be read: " + e.what());
    }
    if (known && known->blocked.is_object())
      missing.push_back(reg.name + ": blocked: " + known->blocked.value("reason", ""));
  }
  res.status = missing.empty() ? 200 : 503;
  SetRetryAfter(res);
  res.set_content(json{{"ready", missing.empty()}, {"not_ready", missing}}.dump(),
                  "application/json");
}

// Gathers the values that are read at the moment of the request and hands them to the supervisor's
// metrics for rendering. Two registers that each stand at an uncertain job make uncertain 2.
void Api::GetMetrics(http::Response& res) {
  std::vector<Metrics::RegisterGauges> gauges;
  int64_t uncertain = 0;
  for (const RegisterConfig& reg : config_.registers) {
    const RegisterStatus s = supervisor_.Status(reg.name);
    Metrics::RegisterGauges g;
    g.name = reg.name;
    g.worker_up = s.worker_up;
    g.answers = s.register_state.is_object() && s.register_state.value("answers", false);
    journals_.Read(reg.name, [&](Journal& j) {
      g.queue = j.OpenJobs(reg.name).size();
      // The queue stops at an uncertain job: at most one per register.
      const auto head = j.NextJob(reg.name);
      if (head && head->state == kUncertain) ++uncertain;
      const auto known = j.Register(reg.name);
      g.blocked = known && known->blocked.is_object();
    });
    std::tie(g.commits, g.syncs) = journals_.Writes(reg.name);
    // The profile the worker reports wins over the configured one, which serves until the worker
    // has reported a state.
    const std::string profile = s.register_state.is_object()
                                    ? s.register_state.value("profile", reg.rules.name)
                                    : reg.rules.name;
    g.profile_kept = profile != "unknown";
    gauges.push_back(g);
  }
  res.set_content(supervisor_.metrics().Render(gauges, journals_.Bytes(), uncertain),
                  "text/plain; version=0.0.4; charset=utf-8");
}

// Shared entry of Resolve and Confirm. When it returns nothing the response is already filled in,
// and the caller just returns.
std::optional<json> Api::OperatorBody(const http::Request& req, http::Response& res,
                                      std::span<const Field> fields) const {
  if (config_.Find(req.matches[1]) == nullptr) {
    SendError(res, 404, "unknown_register", "no register of that name");
    return std::nullopt;
  }
  std::string twice;
  json body = ParseBody(req.body, twice);
  if (!twice.empty()) {
    SendError(res, 400, "duplicate_key", "a key occurs twice in one object", twice);
    return std::nullopt;
  }
  if (body.is_discarded() || !body.is_object()) {
    SendError(res, 400, "invalid_json", "the body is not a JSON object");
    return std::nullopt;
  }
  // The body as sent, once its rules passed: what it leaves out says something.
  Invalid invalid;
  if (!CheckBody(fields, body, invalid)) {
    SendError(res, 400, "invalid_request", invalid.message, invalid.field);
    return std::nullopt;
  }
  // Returns the body and not the plan CheckBody built, because the plan would hold a default for
  // an optional integer and Resolve could no longer tell that job was left out.
  return body;
}

void Api::Resolve(const http::Request& req, http::Response& res) {
  const std::string name = req.matches[1];
  const std::optional<json> checked = OperatorBody(req, res, rules::kResolve);
  if (!checked) return;
  const json& body = *checked;
  // Read without a test for presence, so the rules for this request must keep outcome required.
  const std::string outcome = body["outcome"];
  const std::string note = body.value("note", "");
  enum class Found { Nothing, AnotherJob, Resolved };
  int64_t id = 0;
  // Finding the head of the queue and resolving it happen in one Write call. The result is carried
  // out as a value, and the response is built after the journal has been left.
  const Found found = journals_.Write(name, [&](Journal& j) {
    const auto head = j.NextJob(name);
    if (!head || head->state != kUncertain) return Found::Nothing;
    id = head->id;
    // The number is optional. When given it must match, so a decision made about one job is not
    // applied to another that has become uncertain since.
    if (body.contains("job") && body["job"].get<int64_t>() != id) return Found::AnotherJob;
    j.Resolve(id, outcome == "printed", note);
    return Found::Resolved;
  });
  if (found == Found::Nothing)
    return SendError(res, 409, "nothing_to_resolve", "no job of this register is uncertain");
  if (found == Found::AnotherJob)
    return SendError(res, 409, "not_the_uncertain_job",
                     "the uncertain job is " + std::to_string(id));
  // The queue stood still at the uncertain job, so the worker has to be told that it can go on.
  // The answer then shows the job as the journal now has it, without waiting.
  supervisor_.Wake(name);
  AnswerJob(id, 0, res);
}

void Api::Confirm(const http::Request& req, http::Response& res) {
  const std::string name = req.matches[1];
  const std::optional<json> checked = OperatorBody(req, res, rules::kConfirm);
  if (!checked) return;
  const json& body = *checked;
  bool confirmed = false;
  // The operator names the register they looked at: a confirmation meant
  // for another one changes nothing.
  confirmed =
      journals_.Write(name, [&](Journal& j) { return j.ConfirmRegister(name, body["serial"]); });
  // One answer covers both cases, since ConfirmRegister reports just whether something was
  // changed. Nothing is woken then, because the register's state is as before.
  if (!confirmed)
    return SendError(res, 409, "nothing_to_confirm",
                     "the register is not blocked, or it showed another serial number");
  supervisor_.Wake(name);
  res.set_content(json{{"register", name}, {"confirmed", true}}.dump(), "application/json");
}

}  // namespace dax::service
