/*
 * Calls TFunc methods by name with JSON arguments and returns their results as JSON. One macro
 * list is expanded into two arrays in the same order: kMethods describes the methods and kInvokers
 * holds the function that makes each call. FindMethod gives a pointer into kMethods, CheckArgs
 * tests the arguments against that entry, and CallMethod turns the pointer back into an index into
 * kInvokers. CheckArgs has to pass first, since the call path does not test ranges or text again.
 */
#include "method_table.h"

#include <limits>
#include <memory>

#include "automation/ifunc_methods.h"
#include "platform/utf8.h"

namespace dax::service {
namespace {

using nlohmann::json;

// The arguments of one call, taken in order; the texts it allocates are freed
// with it.
class ArgReader {
 public:
  explicit ArgReader(const json& args) : args_(args) {}
  // Frees only the plain input strings; those made by InOut are freed in TakeOut, so that must run
  // after the call.
  ~ArgReader() {
    for (BSTR b : owned_) SysFreeString(b);
  }
  ArgReader(const ArgReader&) = delete;
  ArgReader& operator=(const ArgReader&) = delete;

  // The cast keeps the value because CheckArgs has held it to 32 bits; at() throws if the list is
  // too short.
  LONG I4() { return static_cast<LONG>(args_.at(next_++).get<int64_t>()); }
  BSTR Bstr() {
    owned_.push_back(Alloc(args_.at(next_++).get<std::string>()));
    return owned_.back();
  }
  // Each BSTR has its own heap cell, so the address handed to the method stays valid when a later
  // InOut makes the vector grow.
  BSTR* InOut() {
    inout_.push_back(std::make_unique<BSTR>(Alloc(args_.at(next_++).get<std::string>())));
    return inout_.back().get();
  }
  // Reads the cells as the method left them, so a string it put in place of the input is the one
  // read and freed. Null gives an empty text.
  std::vector<std::string> TakeOut() {
    std::vector<std::string> out;
    for (auto& p : inout_) {
      out.push_back(*p != nullptr ? ToUtf8(std::u16string_view(reinterpret_cast<char16_t*>(*p),
                                                               SysStringLen(*p)))
                                  : std::string());
      SysFreeString(*p);
      *p = nullptr;
    }
    return out;
  }

 private:
  static BSTR Alloc(const std::string& utf8) {
    const std::u16string text = FromUtf8(utf8).value_or(u"");
    return SysAllocStringLen(reinterpret_cast<const OLECHAR*>(text.data()),
                             static_cast<UINT>(text.size()));
  }
  const json& args_;
  size_t next_ = 0;
  std::vector<BSTR> owned_;
  std::vector<std::unique_ptr<BSTR>> inout_;
};

void SetValue(json& v, LONG x) {
  v = x;
}
// CY is a 64-bit count of 1/10000: 12.34 becomes the integer 123400, with no floating point on the
// way.
void SetValue(json& v, CY x) {
  v = x.int64;
}
// Takes over the string: it is freed here once its text is copied.
void SetValue(json& v, BSTR x) {
  v = x != nullptr ? ToUtf8(std::u16string_view(reinterpret_cast<char16_t*>(x), SysStringLen(x)))
                   : std::string();
  SysFreeString(x);
}

// A braced list evaluates its members left to right, so the arguments are
// read in their order.
template <auto Method>
struct Invoke {
  template <class... A>
  Invoke(TFunc& f, A... a) : hr((f.*Method)(a...)) {}
  HRESULT hr;
};

using Invoker = HRESULT (*)(TFunc&, ArgReader&, json&);

#define DAX_RET_I4 LONG
#define DAX_RET_BSTR BSTR
#define DAX_RET_CY CY
// These end in a comma so that "params & out" forms a whole argument list, and with no parameters
// leaves just "& out".
#define DAX_IN_I4(n) r.I4(),
#define DAX_IN_BSTR(n) r.Bstr(),
#define DAX_INOUT_BSTR(n) r.InOut(),
#define DAX_INVOKER(dispid, name, ret, params)                          \
  [](TFunc& f, [[maybe_unused]] ArgReader& r, json& value) -> HRESULT { \
    DAX_RET_##ret out{};                                                \
    Invoke<&TFunc::name> call{f, params & out};                         \
    if (SUCCEEDED(call.hr)) SetValue(value, out);                       \
    return call.hr;                                                     \
  },
const Invoker kInvokers[] = {DAX_IFUNC_METHODS(DAX_INVOKER)};
#undef DAX_INVOKER
#undef DAX_IN_I4
#undef DAX_IN_BSTR
#undef DAX_INOUT_BSTR

#define DAX_IN_I4(n) ArgKind::I4,
#define DAX_IN_BSTR(n) ArgKind::Bstr,
#define DAX_INOUT_BSTR(n) ArgKind::InOutBstr,
// DAX_SPEC pastes the list's return word onto _KIND, so each return type needs a constant here.
constexpr RetKind I4_KIND = RetKind::I4;
constexpr RetKind BSTR_KIND = RetKind::Bstr;
constexpr RetKind CY_KIND = RetKind::Cy;
#define DAX_SPEC(dispid, name, ret, params) MethodSpec{#name, {params}, ret##_KIND},
const MethodSpec kMethods[] = {DAX_IFUNC_METHODS(DAX_SPEC)};
#undef DAX_SPEC
#undef DAX_IN_I4
#undef DAX_IN_BSTR
#undef DAX_INOUT_BSTR
#undef DAX_RET_I4
#undef DAX_RET_BSTR
#undef DAX_RET_CY

// Equal length is all this proves; equal order comes from expanding the same list.
static_assert(std::size(kMethods) == std::size(kInvokers));

json Param(const char* name, const char* type, bool inout) {
  json p = {{"name", name}, {"type", type}};
  if (inout) p["inout"] = true;
  return p;
}

}  // namespace

json MethodListJson() {
  json list = json::array();
#define DAX_IN_I4(n) Param(#n, "I4", false),
#define DAX_IN_BSTR(n) Param(#n, "BSTR", false),
#define DAX_INOUT_BSTR(n) Param(#n, "BSTR", true),
#define DAX_ENTRY(dispid, name, ret, params, help) \
  list.push_back({{"name", #name},                 \
                  {"dispid", dispid},              \
                  {"returns", #ret},               \
                  {"help", help},                  \
                  {"params", json(std::vector<json>{params})}});
  DAX_IFUNC_METHODS_HELP(DAX_ENTRY)
#undef DAX_ENTRY
#undef DAX_IN_I4
#undef DAX_IN_BSTR
#undef DAX_INOUT_BSTR
  return list;
}

std::optional<std::u16string> FromUtf8(const std::string& text) {
  return utf::Utf8ToUtf16(text);
}
std::string ToUtf8(std::u16string_view text) {
  return utf::Utf16ToUtf8(text);
}

const MethodSpec* FindMethod(const std::string& name) {
  for (const MethodSpec& m : kMethods)
    if (name == m.name) return &m;
  return nullptr;
}

// Stops at the first fault. For an I4, 2147483647 passes and 2147483648 does not fit; in/out texts
// follow the same rule as plain ones.
std::string CheckArgs(const MethodSpec& method, const json& args) {
  if (!args.is_array()) return "args must be a list";
  if (args.size() != method.args.size())
    return std::string(method.name) + " takes " + std::to_string(method.args.size()) + " arguments";
  for (size_t i = 0; i < args.size(); ++i) {
    const json& a = args[i];
    const std::string where = "args[" + std::to_string(i) + "]";
    if (method.args[i] == ArgKind::I4) {
      if (!a.is_number_integer()) return where + " must be an integer";
      const int64_t v = a.get<int64_t>();
      if (v < std::numeric_limits<int32_t>::min() || v > std::numeric_limits<int32_t>::max())
        return where + " does not fit 32 bits";
    } else {
      if (!a.is_string()) return where + " must be a string";
      if (!FromUtf8(a.get<std::string>())) return where + " is not valid UTF-8";
    }
  }
  return {};
}

CallOutcome CallMethod(TFunc& func, const MethodSpec& method, const json& args) {
  CallOutcome outcome;
  ArgReader reader(args);
  // The method must be the element of kMethods itself, as FindMethod returns it: the subtraction
  // means nothing for a copy.
  const size_t index = static_cast<size_t>(&method - kMethods);
  const HRESULT hr = kInvokers[index](func, reader, outcome.value);
  outcome.ok = SUCCEEDED(hr);
  // Done on failure too, because this is what frees the in/out strings; value then stays null.
  outcome.out = reader.TakeOut();
  return outcome;
}

}  // namespace dax::service
