// The OpenAPI 3 description, built from the route table.
#include "http_api.h"
#include "routes.h"

namespace dax::service {

using nlohmann::json;

namespace {

json Ref(const std::string& name) {
  return {{"$ref", "#/components/schemas/" + name}};
}

json Int(int64_t lo, int64_t hi, const std::string& what) {
  return {{"type", "integer"}, {"minimum", lo}, {"maximum", hi}, {"description", what}};
}

json Str(size_t max, const std::string& what) {
  return {{"type", "string"}, {"maxLength", max}, {"description", what}};
}

json Object(json properties, json required) {
  return {{"type", "object"},
          {"additionalProperties", false},
          {"properties", std::move(properties)},
          {"required", std::move(required)}};
}

json JobResponses() {
  auto job = [](const std::string& what) {
    return json{{"description", what},
                {"content", {{"application/json", {{"schema", Ref("Job")}}}}}};
  };
  auto error = [](const std::string& what) {
    return json{{"description", what},
                {"content", {{"application/json", {{"schema", Ref("Error")}}}}}};
  };
  return {{"200", job("done")},
          {"202", job("still running when the wait ran out")},
          {"400", error("invalid request, named field")},
          {"404", error("no such register")},
          {"409", error("the Idempotency-Key was used with another request")},
          {"415", error("the body is not application/json")},
          {"422", job("failed: the register refused, with its code and message")},
          {"423", error("the register is blocked: by an uncertain job, or because the journal "
                        "does not explain what it shows (confirm it)")},
          {"500", job("uncertain: the register could not tell whether it printed")},
          {"503",
           {{"description",
             "failed: the register did not answer, it did not print (a job); or journal_lost: "
             "the journal is not where it was, nothing was done (an error)"},
            {"content",
             {{"application/json", {{"schema", {{"oneOf", {Ref("Job"), Ref("Error")}}}}}}}}}},
          {"507", error("journal_unwritable: the job could not be journaled, nothing was sent")}};
}

json Schema(const std::string& kind) {
  const int64_t max = 2147483647;
  if (kind == kReceipt)
    return Object(
        {{"doc_type", Int(0, 255, "0 sale, 1 return")},
         {"copies", Int(0, 255, "copies")},
         {"items",
          {{"type", "array"},
           {"minItems", 1},
           {"maxItems", 500},
           {"items", Object({{"name", Str(40, "item name")},
                             {"code", Str(20, "item code")},
                             {"unit", Str(3, "unit of measure")},
                             {"section", Str(20, "section")},
                             {"price", Int(0, max, "price in 1/100")},
                             {"quantity", Int(1, max, "quantity in 1/1000")},
                             {"type", Int(0, 255, "item type")}},
                            {"name", "price", "quantity", "type"})}}},
         {"commission", Object({{"kind", Int(0, 255, "bit 0 surcharge, bit 1 on the last item")},
                                {"percent", Int(0, 100000, "percent in 1/1000")},
                                {"sum", Int(0, max, "sum in 1/100")}},
                               {"kind"})},
         {"payments",
          {{"type", "array"},
           {"minItems", 1},
           {"maxItems", 16},
           {"items", Object({{"type", Int(0, 15, "payment type")},
                             {"amount", Int(0, max, "amount in 1/100")},
                             {"card", Str(40, "card text")}},
                            {"type", "amount"})}}}},
        {"doc_type", "copies", "items", "payments"});
  if (kind == kShiftOpen)
    return Object({{"text", Str(200, "text printed with the shift")}}, json::array());
  if (kind == kCash)
    return Object({{"direction", {{"type", "string"}, {"enum", {"in", "out"}}}},
                   {"amount", Int(0, max, "amount in 1/100")}},
                  {"direction", "amount"});
  if (kind == kText)
    return Object({{"lines",
                    {{"type", "array"},
                     {"minItems", 1},
                     {"maxItems", 500},
                     {"items", Str(40, "one line, no control characters")}}}},
                  {"lines"});
  if (kind == kCalls) {
    const json arg = {{"oneOf", {{{"type", "integer"}}, {{"type", "string"}}}}};
    const json call =
        Object({{"method", Str(64, "an IFunc method; not the link, session or password methods")},
                {"args", {{"type", "array"}, {"items", arg}}},
                {"fields", {{"type", "boolean"}, {"description", "return the answer's fields"}}}},
               {"method"});
    return Object(
        {{"calls", {{"type", "array"}, {"minItems", 1}, {"maxItems", 100}, {"items", call}}}},
        {"calls"});
  }
  return Object(json::object(), json::array());
}

}  // namespace

json OpenApiDocument() {
  json paths = json::object();
  const json name_param = {
      {"name", "name"}, {"in", "path"}, {"required", true}, {"schema", {{"type", "string"}}}};
  const json wait_param = {
      {"name", "wait"},
      {"in", "query"},
      {"required", false},
      {"description", "seconds to hold the request until the job ends (default 30)"},
      {"schema", {{"type", "number"}, {"minimum", 0}, {"maximum", 300}}}};
  for (const JobRoute& route : kJobRoutes) {
    const bool fiscal = IsFiscalKind(route.kind);
    const json key_param = {
        {"name", "Idempotency-Key"},
        {"in", "header"},
        {"required", fiscal},
        {"description", "the same key returns the first outcome, never runs again"},
        {"schema", {{"type", "string"}, {"maxLength", 255}}}};
    paths[std::string("/v1/registers/{name}/") + route.path] = {
        {"post",
         {{"summary", route.summary},
          {"parameters", {name_param, key_param, wait_param}},
          {"requestBody",
           {{"required", std::string(route.kind) == kReceipt || std::string(route.kind) == kCash ||
                             std::string(route.kind) == kText || std::string(route.kind) == kCalls},
            {"content",
             {{"application/json",
               {{"schema", Schema(route.kind)}, {"example", json::parse(route.example)}}}}}}},
          {"responses", JobResponses()}}}};
  }
  paths["/v1/registers"] = {
      {"get",
       {{"summary", "The registers: link, worker, whether the register answers, shift, counters"},
        {"responses", {{"200", {{"description", "the registers"}}}}}}}};
  paths["/v1/auth"] = {
      {"get",
       {{"summary",
         "Whether a bearer token is required, and whether the one sent is accepted (no token "
         "needed to ask)"},
        {"responses",
         {{"200",
           {{"description", "token_required and token_accepted, both booleans"},
            {"content",
             {{"application/json",
               {{"schema", Object({{"token_required", {{"type", "boolean"}}},
                                   {"token_accepted", {{"type", "boolean"}}}},
                                  {"token_required", "token_accepted"})}}}}}}}}}}}};
  paths["/v1/methods"] = {
      {"get",
       {{"summary",
         "The IFunc methods /calls runs, in the interface's order: name, dispid, return type, "
         "help, parameters (name, I4 or BSTR, inout), service_only where /calls refuses it"},
        {"responses", {{"200", {{"description", "{\"methods\":[...]}"}}}}}}}};
  paths["/v1/jobs"] = {
      {"get",
       {{"summary",
         "The latest jobs, newest first, uncertain ones on top with their steps; the others' "
         "steps come with the job. A page stops at about 1 MB; next is the cursor to the rest"},
        {"parameters",
         {{{"name", "limit"},
           {"in", "query"},
           {"required", false},
           {"description", "how many jobs (default 50)"},
           {"schema", {{"type", "integer"}, {"minimum", 1}, {"maximum", 200}}}},
          {{"name", "before"},
           {"in", "query"},
           {"required", false},
           {"description", "the next of the page before: jobs older than it"},
           {"schema", {{"type", "integer"}, {"minimum", 1}}}}}},
        {"responses",
         {{"200",
           {{"description", "the jobs"},
            {"content",
             {{"application/json",
               {{"schema", Object({{"jobs", {{"type", "array"}, {"items", Ref("Job")}}},
                                   {"next", {{"type", "integer"}, {"nullable", true}}}},
                                  {"jobs", "next"})}}}}}}},
          {"400",
           {{"description", "limit or before out of range"},
            {"content", {{"application/json", {{"schema", Ref("Error")}}}}}}}}}}}};
  paths["/v1/jobs/{id}"] = {
      {"get",
       {{"summary", "A job's state, result and steps"},
        {"parameters",
         {{{"name", "id"}, {"in", "path"}, {"required", true}, {"schema", {{"type", "integer"}}}},
          wait_param}},
        {"responses", JobResponses()}}}};
  paths["/v1/registers/{name}/resolve"] = {
      {"post",
       {{"summary", "Tell the outcome of the uncertain job and release the register's queue"},
        {"parameters", {name_param}},
        {"requestBody",
         {{"required", true},
          {"content",
           {{"application/json",
             {{"schema",
               Object({{"outcome", {{"type", "string"}, {"enum", {"printed", "not_printed"}}}},
                       {"job", {{"type", "integer"}}},
                       {"note", Str(200, "what the operator found")}},
                      {"outcome"})}}}}}}},
        {"responses", JobResponses()}}}};
  paths["/healthz"] = {{"get",
                        {{"summary", "Liveness: the service serves (no token needed)"},
                         {"responses", {{"200", {{"description", "{\"alive\": true}"}}}}}}}};
  paths["/readyz"] = {
      {"get",
       {{"summary", "Readiness: every worker up and its register answering (no token needed)"},
        {"responses",
         {{"200", {{"description", "ready"}}},
          {"503",
           {{"description", "not_ready: one line per register that is not, or the stop"}}}}}}}};
  paths["/metrics"] = {
      {"get",
       {{"summary", "Counters and gauges in the Prometheus text format"},
        {"responses", {{"200", {{"description", "text/plain; version=0.0.4"}}}}}}}};
  paths["/v1/registers/{name}/confirm"] = {
      {"post",
       {{"summary",
         "Confirm a register blocked because its journal does not explain it, as the register "
         "it showed (GET /v1/registers gives blocked_identity); its queue runs again"},
        {"parameters", {name_param}},
        {"requestBody",
         {{"required", true},
          {"content",
           {{"application/json",
             {{"schema", Object({{"serial", Str(32, "the serial number the register showed")}},
                                {"serial"})}}}}}}},
        {"responses",
         {{"200", {{"description", "confirmed"}}},
          {"400", {{"description", "invalid body"}}},
          {"404", {{"description", "no such register"}}},
          {"409", {{"description", "not blocked, or blocked showing another serial number"}}}}}}}};
  paths["/openapi.json"] = {{"get",
                             {{"summary", "This description"},
                              {"responses", {{"200", {{"description", "OpenAPI 3"}}}}}}}};

  json step =
      Object({{"method", {{"type", "string"}}},
              {"ret", {{"type", "integer"}}},
              {"message", {{"type", "string"}}},
              {"state", {{"type", "string"}, {"enum", {"sent", "answered", "resolved", "lost"}}}},
              {"attempt", {{"type", "integer"}}}},
             {"method", "ret", "message"});
  json job =
      Object({{"job", {{"type", "integer"}}},
              {"register", {{"type", "string"}}},
              {"kind", {{"type", "string"}}},
              {"state", {{"type", "string"}, {"enum", {"running", "done", "failed", "uncertain"}}}},
              {"queued", {{"type", "boolean"}}},
              {"key", {{"type", "string"}, {"description", "the Idempotency-Key, while kept"}}},
              {"created_ms", {{"type", "integer"}, {"description", "when, in ms since 1970"}}},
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
                {"description", "a job's own; in a list, an uncertain job's only"}}}},
             {"job", "state", "result"});
  json error_body = Object({{"code", {{"oneOf", {{{"type", "string"}}, {{"type", "integer"}}}}}},
                            {"message", {{"type", "string"}}},
                            {"field", {{"type", "string"}}}},
                           {"code", "message"});
  return {{"openapi", "3.0.3"},
          {"info",
           {{"title", "daxd"},
            {"version", "1.0.0"},
            {"description", "A local fiscal service: jobs that print at most once"}}},
          {"servers", {{{"url", "http://127.0.0.1:8765"}}}},
          {"components",
           {{"securitySchemes", {{"bearer", {{"type", "http"}, {"scheme", "bearer"}}}}},
            {"schemas",
             {{"Job", job},
              {"ErrorBody", error_body},
              {"Error", Object({{"error", Ref("ErrorBody")}}, {"error"})}}}}},
          {"paths", paths}};
}

}  // namespace dax::service
