// The kinds of job, written once: each one's route, description, example,
// whether it prints, the rules of its body and how a worker runs it. The
// request checks, the OpenAPI description and the runner's dispatch are
// derived from this table.
#pragma once

#include <limits>
#include <span>
#include <string>

#include "body_rules.h"
#include "requests.h"

namespace dax::service {

// How a worker runs a kind; the runner picks its code by this.
enum class Runner { Receipt, Document, Text, Calls };

struct JobKind {
  const char* kind;   // as stored in the journal
  const char* route;  // after /v1/registers/{name}/
  const char* summary;
  const char* example;  // a request body
  bool fiscal;          // it prints a fiscal or cash document: it needs an Idempotency-Key
  std::span<const Field> body;
  Runner runner;
  // What the rules cannot say, checked on the plan they gave; null when nothing.
  bool (*check)(const nlohmann::json& plan, Invalid& invalid) = nullptr;
};

namespace rules {

inline constexpr int64_t kMax = std::numeric_limits<int32_t>::max();
using T = FieldType;

inline constexpr Field kItem[] = {
    {"name", T::Text, true, 0, 40, "item name"},
    {"code", T::Text, false, 0, 20, "item code"},
    {"unit", T::Text, false, 0, 3, "unit of measure"},
    {"section", T::Text, false, 0, 20, "section"},
    {"price", T::Integer, true, 0, kMax, "price in 1/100"},
    {"quantity", T::Integer, true, 1, kMax, "quantity in 1/1000"},
    {"type", T::Integer, true, 0, 255, "item type"},
};
inline constexpr Field kCommission[] = {
    {"kind", T::Integer, true, 0, 255, "bit 0 surcharge, bit 1 on the last item"},
    {"percent", T::Integer, false, 0, 100000, "percent in 1/1000"},
    {"sum", T::Integer, false, 0, kMax, "sum in 1/100"},
};
inline constexpr Field kPayment[] = {
    {"type", T::Integer, true, 0, 15, "payment type"},
    {"amount", T::Integer, true, 0, kMax, "amount in 1/100"},
    {"card", T::Text, false, 0, 40, "card text"},
};
inline constexpr Field kItemEntry[] = {{"", T::Object, true, 0, 0, "an item", kItem}};
inline constexpr Field kPaymentEntry[] = {{"", T::Object, true, 0, 0, "a payment", kPayment}};
inline constexpr Field kReceipt[] = {
    {"doc_type", T::Integer, true, 0, 255, "0 sale, 1 return"},
    {"copies", T::Integer, true, 0, 255, "copies"},
    {"items", T::List, true, 1, 500, "the items, in order", kItemEntry},
    {"commission", T::Object, false, 0, 0, "a commission or surcharge on the receipt", kCommission},
    {"payments", T::List, true, 1, 16, "the tenders, in order", kPaymentEntry},
};

inline constexpr Field kShiftOpen[] = {
    {"text", T::Text, false, 0, 200, "text printed with the shift"},
};

inline constexpr const char* kDirections[] = {"in", "out"};
inline constexpr Field kCash[] = {
    {"direction", T::Choice, true, 0, 0, "into the drawer or out of it", {}, kDirections},
    {"amount", T::Integer, true, 0, kMax, "amount in 1/100"},
};

inline constexpr Field kLine[] = {{"", T::Text, true, 0, 40, "one line, no control characters"}};
inline constexpr Field kText[] = {
    {"lines", T::List, true, 1, 500, "the lines, in order", kLine},
};

inline constexpr Field kCall[] = {
    {"method", T::Text, true, 0, 64, "an IFunc method; not the link, session or password methods"},
    {"args", T::Arguments, false, 0, 0, "its arguments: integers and strings, in order"},
    {"fields", T::Boolean, false, 0, 0, "return the answer's fields"},
};
inline constexpr Field kCallEntry[] = {{"", T::Object, true, 0, 0, "a call", kCall}};
inline constexpr Field kCalls[] = {
    {"calls", T::List, true, 1, 100, "the calls, run in order", kCallEntry},
};

// The operator's bodies, to the routes beside the jobs'.
inline constexpr const char* kOutcomes[] = {"printed", "not_printed"};
inline constexpr Field kResolve[] = {
    {"outcome", T::Choice, true, 0, 0, "what the tape shows", {}, kOutcomes},
    {"job", T::Integer, false, 1, std::numeric_limits<int64_t>::max(),
     "the uncertain job, to be sure it is the one looked at"},
    {"note", T::Text, false, 0, 200, "what the operator found"},
};
inline constexpr Field kConfirm[] = {
    {"serial", T::Text, true, 1, 32, "the serial number the register showed"},
};

}  // namespace rules

inline constexpr JobKind kJobKinds[] = {
    {kReceipt, "receipts", "Print a whole receipt",
     R"({"doc_type":0,"copies":1,"items":[{"name":"Хлеб","code":"460123","unit":"шт","section":"1","price":4590,"quantity":2000,"type":1}],"commission":{"kind":0,"percent":5000,"sum":0},"payments":[{"type":0,"amount":20000,"card":""}]})",
     true, rules::kReceipt, Runner::Receipt},
    {kShiftOpen, "shift/open", "Open the shift", R"({"text":""})", true, rules::kShiftOpen,
     Runner::Document},
    {kShiftClose, "shift/close", "Close the shift (Z report)", "{}", true, {}, Runner::Document},
    {kXReport, "xreport", "Print the X report", "{}", true, {}, Runner::Document},
    {kCash, "cash", "Put cash in or take it out", R"({"direction":"in","amount":10000})", true,
     rules::kCash, Runner::Document},
    {kText, "text", "Print lines of free text", R"({"lines":["Спасибо!"]})", true, rules::kText,
     Runner::Text},
    {kCalls, "calls", "Run raw method calls",
     R"({"calls":[{"method":"GetNumbers","args":[]},{"method":"GetFldWord","args":[6],"fields":true}]})",
     false, rules::kCalls, Runner::Calls, CheckCalls},
};

// The row of a kind, or null.
inline const JobKind* FindJobKind(const std::string& kind) {
  for (const JobKind& k : kJobKinds)
    if (kind == k.kind) return &k;
  return nullptr;
}

}  // namespace dax::service
