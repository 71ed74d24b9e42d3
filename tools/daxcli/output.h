// What daxcli prints for one call: a line for a person, or one JSON object.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "daxcli/method_info.h"

namespace dax::cli {

using Text = std::optional<std::u16string>;  // nullopt is the null BSTR

struct CallResult {
  VarType type = VarType::I4;
  int32_t i4 = 0;
  int64_t currency = 0;  // in 1/10000 units
  Text text;
  std::vector<Text> out;  // final values of the [in,out] arguments, in order
};

// A JSON string literal in UTF-8; control characters become \u00XX and a
// lone surrogate its \uXXXX escape. A null text is null.
std::string JsonText(const Text& text);

// {"call":"Name","hr":H,"ret":R,"out":[...]}
std::string JsonResult(const std::string& name, int32_t hr, const CallResult& result);
// {"call":"Name","hr":H,"error":"text"}
std::string JsonError(const std::string& name, int32_t hr, const std::u16string& description);

// 12345 -> "1.2345"
std::string FormatCurrency(int64_t value);

// The message that goes with an I4 result: the object's LastError and its text,
// asked for right after the call.
struct ResultNote {
  int32_t last_error = 0;
  std::u16string message;
};

std::string HumanResult(const std::string& name, const CallResult& result,
                        const std::optional<ResultNote>& note);
std::string HumanError(const std::string& name, int32_t hr, const std::u16string& description);

// The name of a well-known failed HRESULT, or its hex form.
std::string HresultName(int32_t hr);

}  // namespace dax::cli
