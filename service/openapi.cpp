// The OpenAPI 3.0 description, built from the job-kind table and the body
// rules the requests are checked by.
#include "http_api.h"
#include "routes.h"

namespace dax::service {

using nlohmann::json;

namespace {

// The name must be a key of the object Schemas returns. Nothing checks this when the document is
// built, so a misspelt name leaves a reference that leads nowhere.
json Ref(const std::string& name) {
  return {{"$ref", "#/components/schemas/" + name}};
}

// Describes an answer with a single media type. Callers pass either a Ref or a schema written in
// place, since both are plain JSON here.
json Reply(const std::string& what, const json& schema, const char* type = "application/json") {
  return {{"description", what}, {"content", {{type, {{"schema", schema}}}}}};
}

// Failures share one schema and the problem+json type; only the description differs, and it often
// starts with the code a client will find in the body.
json Error(const std::string& what) {
  return Reply(what, Ref("Error"), "application/problem+json");
}

json Header(const std::string& what, const json& schema = {{"type", "string"}}) {
  return {{"description", what}, {"schema", schema}};
}

// Works on its own copy, so the reply passed in is left as it was. Indexing creates the headers
// object when the reply has none yet, and keeps other headers when it has.
json Retrying(json reply) {
  reply["headers"]["Retry-After"] = Header("seconds before asking again");
  return reply;
}

// A job's answer, with the headers it carries.
json JobReply(const std::string& what, std::initializer_list<const char*> headers) {
  json out = Reply(what, Ref("Job"));
  // Copying each name into a std::string makes the comparisons below compare text and not
  // pointers. A name that matches none of the three adds nothing and gives no error, so a new
  // header needs a branch here as well as a mention by the caller.
  for (const std::string h : headers) {
    if (h == "Location") out["headers"][h] = Header("the new job's URL, /v1/jobs/{id}");
    if (h == "Idempotent-Replayed")
      out["headers"][h] = Header("true when the key's job existed: nothing ran again",
                                 {{"type", "string"}, {"enum", {"true"}}});
    if (h == "Retry-After") out["headers"][h] = Header("seconds before asking again");
  }
  return out;
}

// An operation; token: it needs the bearer token where one is configured.
json Operation(const std::string& id, const std::string& tag, const std::string& summary,
               const std::string& description, bool token, json responses) {
  // Adding 401 here keeps it in step with the security entry below: an operation has both or
  // neither.
  if (token) {
    responses["401"] = Error("unauthorized: no valid bearer token");
  }
  // Added whatever the token setting is, so callers leave 403 out of the responses they pass; one
  // they gave would be overwritten.
  responses["403"] = Error("bad_host or origin_not_allowed: the request came from another site");
  json op = {{"operationId", id},
             {"tags", {tag}},
             {"summary", summary},
             {"description", description},
             {"responses", std::move(responses)}};
  // "bearer" has to match the scheme's name under securitySchemes in OpenApiDocument. The empty
  // array means no scopes. Operations without this entry are open, because the document sets no
  // security at its top level that they would inherit.
  if (token) op["security"] = {{{"bearer", json::array()}}};
  return op;
}

// A request body of these rules, with an example that follows them.
json JsonBody(std::span<const Field> fields, const char* example) {
  // Both the required flag and the schema come from the same fields, so they cannot drift apart.
  // The example is parsed each time the document is built: malformed JSON in it compiles but
  // throws at that point. That it obeys the fields is not checked here.
  return {{"required", BodyRequired(fields)},
          {"content",
           {{"application/json",
             {{"schema", BodySchema(fields)}, {"example", json::parse(example)}}}}}};
}

// The answers of a job's routes; created: a POST, which may make the job.
json JobResponses(bool created) {
  // The HTTP status tells whether the job has ended, not whether it went well: a failed or
  // uncertain job is also a 200, and the client must read state. 202 means the wait ran out while
  // the job goes on, hence Retry-After. 503 is for requests where nothing was done, so it too
  // invites another try.
  json out = {{"200", JobReply(created ? "the key's job, ended: done, failed or uncertain (state)"
                                       : "the job, ended: done, failed or uncertain (state)",
                               {"Idempotent-Replayed"})},
              {"202", JobReply("still running when the wait ran out",
                               {"Location", "Idempotent-Replayed", "Retry-After"})},
              {"400", Error("invalid request, named field")},
              {"404", Error(created ? "no such register" : "no such job")},
              {"500", Error("internal: the service failed to serve this request")},
              {"503", Retrying(Error("stopping or journal_lost: nothing was done"))}};
  // These arise only where a job can be made. 201 is a new job that ended within the wait, while
  // 200 above is the job an earlier request with the same key made.
  if (created) {
    out["201"] = JobReply(
        "made and ended: done, failed or uncertain (state); a failed job "
        "did not print",
        {"Location"});
    out["409"] = Error("the Idempotency-Key was used with another request");
    out["415"] = Error("the body is not application/json");
    // A blocked register is a passing state that an operator ends, so this answer carries
    // Retry-After, unlike the 409 for a key used with another request.
    out["423"] =
        Retrying(Error("the register is blocked: by an uncertain job, or because the "
                       "journal does not explain what it shows (confirm it)"));
    out["507"] = Error("journal_unwritable: the job could not be journaled, nothing was sent");
  }
  return out;
}

// Builds the paths object: first one POST for each job kind, then the fixed routes. Each
// assignment sets the whole entry of its path, so a second HTTP method on a path must go into the
// same object, or it would replace the first. The JSON type sorts its keys, so the order of the
// code does not show in the output.
json Paths() {
  json paths = json::object();
  // Shared by the routes with {name} in their path; the parameter's name must equal the text in
  // the braces, and a path parameter must be marked required.
  const json name_param = {{"name", "name"},
                           {"in", "path"},
                           {"required", true},
                           {"description", "the register's name in the configuration"},
                           {"schema", {{"type", "string"}}}};
  // The schema gives no default because the routes differ: the job POSTs wait 30 s and get_job 0,
  // as their descriptions say.
  const json wait_param = {{"name", "wait"},
                           {"in", "query"},
                           {"required", false},
                           {"description", "seconds to hold the request until the job ends"},
                           {"schema", {{"type", "number"}, {"minimum", 0}, {"maximum", 300}}}};
  // An entry added to kJobKinds appears here without further work. Its kind has to be unique, as
  // it makes the operationId, and so does its route, as two kinds with one route would leave only
  // the later one.
  for (const JobKind& kind : kJobKinds) {
    // Built inside the loop because required depends on the kind: a fiscal job must carry a key,
    // so that a repeated request cannot print twice, while for the others it is optional.
    const json key_param = {
        {"name", "Idempotency-Key"},
        {"in", "header"},
        {"required", kind.fiscal},
        {"description", "the same key returns the first outcome, never runs again"},
        {"schema", {{"type", "string"}, {"minLength", 1}, {"maxLength", 255}}}};
    json op = Operation(
        std::string("post_") + kind.kind, "jobs", kind.summary,
        std::string(kind.summary) + " on the register, as a job of kind " + kind.kind +
            (kind.fiscal ? "; it prints, so it needs an Idempotency-Key" : "; it prints nothing") +
            ". The request waits for the job's end (wait, default 30 s).",
        true, JobResponses(true));
    op["parameters"] = {name_param, key_param, wait_param};
    op["requestBody"] = JsonBody(kind.body, kind.example);
    // {name} stays in the path literally; it is the placeholder name_param describes, not
    // something filled in here.
    paths[std::string("/v1/registers/{name}/") + kind.route] = {{"post", op}};
  }

  json registers =
      Operation("list_registers", "registers", "The registers",
                "Each register with its link, worker, whether it answers, shift, counters, queue, "
                "profile and why it is blocked when it is",
                true, {{"200", Reply("the registers", Ref("Registers"))}});
  paths["/v1/registers"] = {{"get", registers}};

  // Asks for no token, so that a client can find out whether it needs one. The schema is written
  // in place, since no other route uses it.
  paths["/v1/auth"] = {
      {"get",
       Operation("get_auth", "service", "Whether a token is needed",
                 "Whether a bearer token is required, and whether the one sent is accepted; no "
                 "token is needed to ask",
                 false,
                 {{"200", Reply("token_required and token_accepted",
                                {{"type", "object"},
                                 {"properties",
                                  {{"token_required", {{"type", "boolean"}}},
                                   {"token_accepted", {{"type", "boolean"}}}}},
                                 {"required", {"token_required", "token_accepted"}}})}})}};
  // The entry's fields are listed in words because the Methods schema describes its items only as
  // objects.
  paths["/v1/methods"] = {
      {"get", Operation("list_methods", "calls", "The IFunc methods",
                        "The IFunc methods /calls runs, in the interface's order: name, dispid, "
                        "return type, help, parameters (name, I4 or BSTR, inout), service_only "
                        "where /calls refuses it",
                        true, {{"200", Reply("the methods", Ref("Methods"))}})}};

  // Paging goes by job number, not by page number: a client passes next back as starting_after. A
  // page may hold fewer jobs than limit because of the size bound, so has_more, and not a short
  // page, tells whether to go on.
  json list = Operation(
      "list_jobs", "jobs", "The latest jobs",
      "The latest jobs, newest first, uncertain ones on top of the first page with their "
      "steps; by register, state or Idempotency-Key. A page stops at its limit or at about "
      "1 MB; has_more says whether there are more, next is the starting_after of the page "
      "after it. Unknown query parameters are refused",
      true,
      {{"200", Reply("the jobs", Ref("JobList"))},
       {"400", Error("a query parameter unknown or out of range, named in field")}});
  // None is required, so a bare request gives the first page of 50. before has the same schema as
  // starting_after and is marked deprecated, which keeps it described for clients that still send
  // it. Queued is not among the states: such jobs are found under running, and the job's own
  // queued field tells them apart.
  list["parameters"] = {
      {{"name", "limit"},
       {"in", "query"},
       {"required", false},
       {"description", "how many jobs (default 50)"},
       {"schema", {{"type", "integer"}, {"minimum", 1}, {"maximum", 200}}}},
      {{"name", "starting_after"},
       {"in", "query"},
       {"required", false},
       {"description", "the cursor: the next of the page before; jobs older than it"},
       {"schema", {{"type", "integer"}, {"minimum", 1}}}},
      {{"name", "before"},
       {"in", "query"},
       {"required", false},
       {"deprecated", true},
       {"description", "the older name of starting_after"},
       {"schema", {{"type", "integer"}, {"minimum", 1}}}},
      {{"name", "register"},
       {"in", "query"},
       {"required", false},
       {"description", "only this register's jobs"},
       {"schema", {{"type", "string"}}}},
      {{"name", "state"},
       {"in", "query"},
       {"required", false},
       {"description", "only jobs in this state (running includes queued)"},
       {"schema", {{"type", "string"}, {"enum", {"running", "done", "failed", "uncertain"}}}}},
      {{"name", "key"},
       {"in", "query"},
       {"required", false},
       {"description", "the job of this Idempotency-Key, while it is kept"},
       {"schema", {{"type", "string"}, {"minLength", 1}, {"maxLength", 255}}}}};
  paths["/v1/jobs"] = {{"get", list}};

  // JobResponses(false) leaves out the answers about making a job, such as 201 and 507, since this
  // route only reads one.
  json job = Operation("get_job", "jobs", "A job",
                       "A job's state, result and steps, waiting up "
                       "to wait seconds (default 0) for its end",
                       true, JobResponses(false));
  // The same wait_param as on the job POSTs, with the same limit of 300 seconds.
  job["parameters"] = {{{"name", "id"},
                        {"in", "path"},
                        {"required", true},
                        {"description", "the job's number"},
                        {"schema", {{"type", "integer"}, {"minimum", 1}}}},
                       wait_param};
  paths["/v1/jobs/{id}"] = {{"get", job}};

  json resolve = Operation(
      "resolve_job", "registers", "Resolve the uncertain job",
      "Tell the outcome of the register's uncertain job, after a look at its tape, and release "
      "its queue",
      true, JobResponses(false));
  resolve["parameters"] = {name_param};
  // Replaces the text from JobResponses(false), which speaks of a missing job: here the path names
  // a register. The 409 and 415 below are added because that set has neither.
  resolve["responses"]["404"] = Error("no such register");
  resolve["responses"]["409"] = Error("no job of this register is uncertain, or another one is");
  resolve["responses"]["415"] = Error("the body is not application/json");
  // The body names the job as well as the outcome, so that an answer meant for job 7 is refused
  // with 409 when another job is the uncertain one.
  resolve["requestBody"] = JsonBody(rules::kResolve, R"({"outcome":"printed","job":7})");
  paths["/v1/registers/{name}/resolve"] = {{"post", resolve}};

  // The operator sends back the serial number that was shown. If the register now shows another,
  // the answer is 409, so a confirmation holds only for the device that was looked at.
  json confirm = Operation(
      "confirm_register", "registers", "Confirm a blocked register",
      "Confirm a register blocked because its journal does not explain it, as the register it "
      "showed (GET /v1/registers gives blocked_identity); its queue runs again",
      true,
      {{"200", Reply("confirmed", {{"type", "object"},
                                   {"properties",
                                    {{"register", {{"type", "string"}}},
                                     {"confirmed", {{"type", "boolean"}}}}}})},
       {"400", Error("invalid body")},
       {"404", Error("no such register")},
       {"409", Error("not blocked, or blocked showing another serial number")},
       {"415", Error("the body is not application/json")}});
  confirm["parameters"] = {name_param};
  // The serial is a string in the example: as a number, 00001234 would lose its leading zeros.
  confirm["requestBody"] = JsonBody(rules::kConfirm, R"({"serial":"00001234"})");
  paths["/v1/registers/{name}/confirm"] = {{"post", confirm}};

  // Only says that the service itself answers; the state of the workers and registers belongs to
  // /readyz, so an unplugged register does not make the service look dead.
  paths["/healthz"] = {
      {"get",
       Operation("get_health", "service", "Liveness", "The service serves; no token is needed",
                 false,
                 {{"200", Reply("alive", {{"type", "object"},
                                          {"properties", {{"alive", {{"type", "boolean"}}}}}})}})}};
  // One schema for both the 200 and the 503 of /readyz, so a probe reads the same fields either
  // way. That 503 is therefore plain JSON and not the Error problem used by other routes.
  const json ready = {{"type", "object"},
                      {"properties",
                       {{"ready", {{"type", "boolean"}}},
                        {"not_ready", {{"type", "array"}, {"items", {{"type", "string"}}}}}}}};
  paths["/readyz"] = {
      {"get", Operation("get_readiness", "service", "Readiness",
                        "Every worker up and its register answering; no token is needed", false,
                        {{"200", Reply("ready", ready)},
                         {"503", Reply("not ready: one line per register that is not, or the stop",
                                       ready)}})}};
  // Unlike the two probes this needs the token, so a scraper has to be given it where one is
  // configured. The schema is a bare string because the body is text, not JSON.
  paths["/metrics"] = {
      {"get", Operation("get_metrics", "service", "Metrics",
                        "Counters, gauges and histograms in the Prometheus text format", true,
                        {{"200", Reply("the metrics", {{"type", "string"}}, "text/plain")}})}};
  // The description asks for the token too, and gives its own schema merely as an object.
  paths["/openapi.json"] = {
      {"get", Operation("get_openapi", "service", "This description",
                        "The OpenAPI 3.0 description "
                        "of this API",
                        true, {{"200", Reply("OpenAPI 3.0.3", {{"type", "object"}})}})}};
  return paths;
}

// Builds the shared schemas. Those returned at the end can be reached with Ref; step and
// register_entry are not among them and are copied into the schema that uses them, so a Ref to
// either would fail.
json Schemas() {
  const json integer = {{"type", "integer"}};
  const json text = {{"type", "string"}};
  // All five fields are required, so a step that was sent and not yet answered still carries ret
  // and message.
  const json step = {
      {"type", "object"},
      {"properties",
       {{"method", text},
        {"ret", integer},
        {"message", text},
        {"state", {{"type", "string"}, {"enum", {"sent", "answered", "resolved", "lost"}}}},
        {"attempt", integer}}},
      {"required", {"method", "ret", "message", "state", "attempt"}}};
  // code takes two types: a string for a fault the service names, an integer for one the register
  // reports. Clients must handle both. field and link_error are not required, as they apply only
  // to some errors.
  const json error_body = {
      {"type", "object"},
      {"description", "code: a name of the service's, or the register's own number"},
      {"properties",
       {{"code", {{"oneOf", {{{"type", "string"}}, {{"type", "integer"}}}}}},
        {"message", text},
        {"field", {{"type", "string"}, {"description", "the field at fault, as a path"}}},
        {"link_error",
         {{"type", "object"},
          {"properties", {{"code", integer}, {"message", text}}},
          {"description", "why the link failed, when the register stopped answering"}}}}},
      {"required", {"code", "message"}}};
  // error, steps, key, queued and before are not in required, so clients must expect them to be
  // absent. Money is an integer in 1/100: the example's total of 9180 is 91.80 and its change of
  // 10820 is 108.20. created_ms and created tell the same moment twice, so the example's two
  // values have to be changed together.
  const json job = {
      {"type", "object"},
      {"properties",
       {{"job", integer},
        {"register", text},
        {"kind", text},
        {"state", {{"type", "string"}, {"enum", {"running", "done", "failed", "uncertain"}}}},
        {"queued", {{"type", "boolean"}}},
        {"key", {{"type", "string"}, {"description", "the Idempotency-Key, while kept"}}},
        {"created_ms", {{"type", "integer"}, {"description", "when, in ms since 1970"}}},
        {"created", {{"type", "string"}, {"format", "date-time"}, {"description", "when, in UTC"}}},
        {"before",
         {{"type", "object"},
          {"description",
           "the register's counters before the attempt: state, shift, document, receipt"}}},
        {"result",
         {{"type", "object"},
          {"description", "a receipt: number, document, total and change in 1/100"}}},
        {"error", Ref("ErrorBody")},
        {"steps",
         {{"type", "array"},
          {"items", step},
          {"description", "a job's own; in a list, an uncertain job's only"}}}}},
      {"required", {"job", "register", "kind", "state", "result", "created_ms", "created"}},
      {"example",
       {{"job", 2},
        {"register", "emu"},
        {"kind", "receipt"},
        {"key", "sale-1"},
        {"state", "done"},
        {"created_ms", 1766664000000},
        {"created", "2025-12-25T12:00:00.000Z"},
        {"result", {{"number", 1}, {"document", 2}, {"total", 9180}, {"change", 10820}}},
        {"steps",
         {{{"method", "StartReceipt"},
           {"ret", 0},
           {"message", "Ошибок нет"},
           {"state", "answered"},
           {"attempt", 1}}}}}}};
  // A problem as RFC 9457 has it, with the error object of the API's first
  // version beside it.
  const json error = {
      {"type", "object"},
      {"properties",
       {{"type", {{"type", "string"}, {"description", "about:blank: the status says it"}}},
        {"title", text},
        {"status", integer},
        {"detail", text},
        {"code", {{"type", "string"}, {"description", "what went wrong, for programs"}}},
        {"field", {{"type", "string"}, {"description", "the field or parameter at fault"}}},
        {"error", Ref("ErrorBody")}}},
      {"required", {"type", "title", "status", "detail", "code", "error"}},
      {"example",
       {{"type", "about:blank"},
        {"title", "Bad Request"},
        {"status", 400},
        {"detail", "missing"},
        {"code", "invalid_request"},
        {"field", "items[0].price"},
        {"error",
         {{"code", "invalid_request"}, {"message", "missing"}, {"field", "items[0].price"}}}}}};
  // nullable is how OpenAPI 3.0 allows null; version 3.1 dropped the keyword, so these fields
  // would need rewriting if the version in OpenApiDocument were raised. A nullable field that is
  // also outside required, such as shift_open, may be null or missing, and clients should accept
  // both.
  const json register_entry = {
      {"type", "object"},
      {"properties",
       {{"name", text},
        {"link", text},
        {"worker_up", {{"type", "boolean"}}},
        {"worker_pid", integer},
        {"answers", {{"type", "boolean"}}},
        {"shift_open", {{"type", "boolean"}, {"nullable", true}}},
        {"document", {{"type", "integer"}, {"nullable", true}}},
        {"receipt", {{"type", "integer"}, {"nullable", true}}},
        {"queue", integer},
        {"restarts", integer},
        {"profile", text},
        {"profile_contradiction", {{"type", "string"}, {"nullable", true}}},
        {"blocked", text},
        {"blocked_by", integer}}},
      {"required", {"name", "link", "worker_up", "answers", "queue"}}};
  // These keys are the names Ref points at, so renaming one means changing its uses in Paths and
  // in the schemas above. In JobList next is required and nullable: the key is there even when it
  // has no value.
  return {{"Job", job},
          {"ErrorBody", error_body},
          {"Error", error},
          {"JobList",
           {{"type", "object"},
            {"properties",
             {{"jobs", {{"type", "array"}, {"items", Ref("Job")}}},
              {"has_more", {{"type", "boolean"}}},
              {"next", {{"type", "integer"}, {"nullable", true}}}}},
            {"required", {"jobs", "has_more", "next"}}}},
          {"Registers",
           {{"type", "object"},
            {"properties", {{"registers", {{"type", "array"}, {"items", register_entry}}}}},
            {"required", {"registers"}}}},
          {"Methods",
           {{"type", "object"},
            {"properties", {{"methods", {{"type", "array"}, {"items", {{"type", "object"}}}}}}},
            {"required", {"methods"}}}}};
}

}  // namespace

// Puts the document together anew on each call. Three things must agree with the code above: the
// version with the nullable style of the schemas, the scheme name bearer with the one Operation
// writes, and the four tag names with the tags passed to Operation. A tag used there but not
// listed here would appear without a description.
json OpenApiDocument() {
  return {{"openapi", "3.0.3"},
          {"info",
           {{"title", "daxd"},
            {"version", "1.0.0"},
            {"description", "A local fiscal service: jobs that print at most once"}}},
          {"servers", {{{"url", "http://127.0.0.1:8765"}}}},
          {"tags",
           {{{"name", "jobs"}, {"description", "Jobs on a register, and their outcomes"}},
            {{"name", "registers"}, {"description", "The registers and an operator's decisions"}},
            {{"name", "calls"}, {"description", "The technician's raw calls"}},
            {{"name", "service"}, {"description", "Probes, metrics and this description"}}}},
          {"components",
           {{"securitySchemes", {{"bearer", {{"type", "http"}, {"scheme", "bearer"}}}}},
            {"schemas", Schemas()}}},
          {"paths", Paths()}};
}

}  // namespace dax::service
