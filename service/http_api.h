// The HTTP API: routes, the checks every request passes (Host, Origin,
// token, content type, size), and the job JSON.
#pragma once

#include <atomic>
#include <mutex>
#include <optional>
#include <span>
#include <string>

#include "body_rules.h"
#include "config.h"
#include "http_server.h"
#include "journal_set.h"
#include "supervisor.h"
#include "token_set.h"
#include "wait_gate.h"

namespace dax::service {

struct JobKind;

class Api {
 public:
  // tokens: null when no token is required.
  Api(const Config& config, JournalSet& journals, Supervisor& supervisor, const TokenSet* tokens);

  // Installs the routes and checks; bound_port is the port actually bound.
  void Mount(http::Server& server, int bound_port);

  // The service stops: new jobs get 503 with Retry-After, the rest is served.
  void StopAccepting() { stopping_ = true; }
  // After the drain: requests waiting for their jobs are answered now (202
  // for one still running), so that the server can stop.
  void EndWaits() { waits_end_ = true; }

 private:
  bool HostAllowed(const std::string& host_header) const;
  bool OriginAllowed(const std::string& origin, const std::string& host_header) const;
  bool TokenAccepted(const http::Request& req) const;

  // The checks every request passes before its route, in order; each one
  // answers a request it refuses and returns true.
  using Guard = bool (Api::*)(const http::Request&, http::Response&) const;
  bool GuardHost(const http::Request& req, http::Response& res) const;
  bool GuardOrigin(const http::Request& req, http::Response& res) const;
  bool GuardToken(const http::Request& req, http::Response& res) const;
  bool GuardJsonBody(const http::Request& req, http::Response& res) const;

  void PostJob(const JobKind& kind, const http::Request& req, http::Response& res);
  void GetJob(const http::Request& req, http::Response& res);
  void ListJobs(const http::Request& req, http::Response& res);
  void GetRegisters(const http::Request& req, http::Response& res);
  void Resolve(const http::Request& req, http::Response& res);
  void Ready(http::Response& res);
  void GetMetrics(http::Response& res);
  void Confirm(const http::Request& req, http::Response& res);
  // An operator's body to a register's route: the register known, a JSON
  // object of these fields only; else answered with the error, and nothing.
  std::optional<nlohmann::json> OperatorBody(const http::Request& req, http::Response& res,
                                             std::span<const Field> fields) const;
  // Holds the request until the job ends or the wait runs out, then answers.
  // created: this request made the job, which answers 201 once it ended.
  void AnswerJob(int64_t id, double wait_s, http::Response& res, bool created = false);
  // steps: null leaves them out, as lists do.
  // A register's numbers as journaled, with the names its profile gives them.
  nlohmann::json Numbered(const std::string& register_name, const nlohmann::json& counters) const;
  nlohmann::json JobJson(const JobRecord& job, const std::vector<StepRecord>* steps) const;

  const Config& config_;
  JournalSet& journals_;
  Supervisor& supervisor_;
  const TokenSet* tokens_;
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  std::atomic<bool> waits_end_{false};
  WaitGate waits_;
};

void SendError(http::Response& res, int status, const std::string& code, const std::string& message,
               const std::string& field = "");
// A journal that cannot be written or is not where it was: nothing was done.
void SendJournalError(http::Response& res, const std::exception& e);

// The OpenAPI 3 description of the API.
nlohmann::json OpenApiDocument();

}  // namespace dax::service
