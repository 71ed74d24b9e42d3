// The job routes, one table for the server and its OpenAPI description.
#pragma once

#include "requests.h"

namespace dax::service {

struct JobRoute {
  const char* path;  // after /v1/registers/{name}/
  const char* kind;
  const char* summary;
  const char* example;  // a request body
};

inline constexpr JobRoute kJobRoutes[] = {
    {"receipts", kReceipt, "Print a whole receipt",
     R"({"doc_type":0,"copies":1,"items":[{"name":"Хлеб","code":"460123","unit":"шт","section":"1","price":4590,"quantity":2000,"type":1}],"commission":{"kind":0,"percent":5000,"sum":0},"payments":[{"type":0,"amount":20000,"card":""}]})"},
    {"shift/open", kShiftOpen, "Open the shift", R"({"text":""})"},
    {"shift/close", kShiftClose, "Close the shift (Z report)", "{}"},
    {"xreport", kXReport, "Print the X report", "{}"},
    {"cash", kCash, "Put cash in or take it out", R"({"direction":"in","amount":10000})"},
    {"text", kText, "Print lines of free text", R"({"lines":["Спасибо!"]})"},
    {"calls", kCalls, "Run raw method calls",
     R"({"calls":[{"method":"GetNumbers","args":[]},{"method":"GetFldWord","args":[6],"fields":true}]})"},
};

}  // namespace dax::service
