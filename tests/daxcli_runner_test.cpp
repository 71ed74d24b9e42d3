// Running a script: what reaches the object, what is printed, the exit status.
#include <gtest/gtest.h>

#include <sstream>

#include "daxcli/runner.h"

namespace dax::cli {
namespace {

// Stands in for the automation object: a few methods, each call recorded.
class FakeHost : public ObjectHost {
 public:
  // Matches names without regard to case and returns the table's entry, so a script's tocash is
  // reported as ToCash. The sizes are compared first because this form of std::equal reads
  // name.size() characters from m.name.
  std::optional<MethodInfo> Find(const std::string& name) override {
    for (const MethodInfo& m : methods_) {
      if (m.name.size() == name.size() &&
          std::equal(name.begin(), name.end(), m.name.begin(),
                     [](char a, char b) { return std::tolower(a) == std::tolower(b); }))
        return m;
    }
    return std::nullopt;
  }
  // The call is recorded before the result is chosen, so failing calls are counted too. args[0] is
  // read without a size check: the runner must have checked the arguments against the method
  // first.
  Invocation Invoke(const MethodInfo& method, const std::vector<Value>& args) override {
    calls.push_back(method.name + "/" + std::to_string(args.size()));
    Invocation r;
    r.result.type = method.result;
    if (method.name == "XReport") {
      // As a signed 32-bit number this is -2147418113, the form the JSON output shows; the output
      // for a person shows it in hex.
      r.hr = static_cast<int32_t>(0x8000FFFF);
      r.error = u"Out of paper \"tape\"";
    } else if (method.name == "Boom") {
      r.hr = static_cast<int32_t>(0x80004005);  // no error information with it
    } else if (method.name == "ToCash") {
      r.result.i4 = args[0].integer == 0 ? 0 : 177;
    } else if (method.name == "GetFldStr") {
      r.result.text = u"12.50";
    } else if (method.name == "ReadComm") {
      r.result.i4 = 2;
      r.result.out = {args[0].text + u"!"};
    }
    return r;
  }
  std::optional<ResultNote> Note() override {
    ++notes;
    return ResultNote{0, u"Команда выполнена."};
  }

  std::vector<std::string> calls;
  int notes = 0;

 private:
  std::vector<MethodInfo> methods_ = {
      {7, "XReport", {}, VarType::I4},
      {1000, "Boom", {}, VarType::Bstr},
      {9, "ToCash", {{"Sum", VarType::I4}}, VarType::I4},
      {48, "GetFldStr", {{"Num", VarType::I4}}, VarType::Bstr},
      {80, "ReadComm", {{"P", VarType::Bstr, true}, {"Count", VarType::I4}}, VarType::I4},
  };
};

struct Outcome {
  int status;
  std::string out;
  std::string err;
};

// The caller keeps the host, so it can look at calls and notes after the run. The empty symbols
// mean that EMU_ names are unknown here.
Outcome RunText(FakeHost& host, const std::string& script, bool json) {
  std::istringstream in(script);
  std::ostringstream out, err;
  RunOptions options;
  options.json = json;
  options.script_name = "day.dax";
  const int status = RunScript(in, out, err, host, {}, options);
  return {status, out.str(), err.str()};
}

TEST(DaxcliRunner, JsonLinesAndFailedCallsGoOn) {
  FakeHost host;
  const Outcome r = RunText(host,
                            "\xEF\xBB\xBF' a day\n"
                            "tocash 0\r\n"
                            "\n"
                            "XReport\n"
                            "GetFldStr 5\n"
                            "ReadComm \"ab\", 2\n"
                            "Boom\n",
                            true);
  // Two of the five calls fail, yet the status stays kExitOk: a failed call is a result, not a
  // script error.
  EXPECT_EQ(r.status, kExitOk) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out,
            "{\"call\":\"ToCash\",\"hr\":0,\"ret\":0,\"out\":[]}\n"
            "{\"call\":\"XReport\",\"hr\":-2147418113,\"error\":\"Out of paper \\\"tape\\\"\"}\n"
            "{\"call\":\"GetFldStr\",\"hr\":0,\"ret\":\"12.50\",\"out\":[]}\n"
            "{\"call\":\"ReadComm\",\"hr\":0,\"ret\":2,\"out\":[\"ab!\"]}\n"
            "{\"call\":\"Boom\",\"hr\":-2147467259,\"error\":\"E_FAIL (0x80004005)\"}\n");
  EXPECT_EQ(host.notes, 0) << "JSON output asks the object nothing more";
}

TEST(DaxcliRunner, PersonOutputAsksForTheMessageOfI4Results) {
  FakeHost host;
  const Outcome r = RunText(host, "ToCash 5\nGetFldStr 1\nXReport\n", false);
  EXPECT_EQ(r.status, kExitOk);
  EXPECT_EQ(r.out,
            "ToCash                  177  (LastError 0: Команда выполнена.)\n"
            "GetFldStr               \"12.50\"\n"
            "XReport                 failed: E_UNEXPECTED (0x8000FFFF): Out of paper \"tape\"\n");
  // Three calls ask for one note: GetFldStr returns text and XReport fails, which leaves ToCash.
  EXPECT_EQ(host.notes, 1);
}

TEST(DaxcliRunner, BadLineStopsTheScriptAfterTheLinesBeforeIt) {
  struct Case {
    const char* script;
    const char* message;
  };
  const Case cases[] = {
      {"ToCash 1\nToCash \"1\n", "daxcli: day.dax:2:8: unterminated string\n"},
      {"ToCash 1\nFooBar 1\n", "daxcli: day.dax:2: unknown method 'FooBar'\n"},
      {"ToCash 1\nToCash 1, 2\n",
       "daxcli: day.dax:2: ToCash takes 1 argument, 2 given: ToCash(Sum)\n"},
      {"ToCash 1\n' fine\nToCash Chr(300)\n",
       "daxcli: day.dax:3:12: Chr(300): the code must be 0 to 255\n"},
      {"ToCash 1\nGetFldStr \"5\"\n",
       "daxcli: day.dax:2: argument 1 of GetFldStr (Num) must be an integer: GetFldStr(Num)\n"},
  };
  for (const Case& c : cases) {
    FakeHost host;
    const Outcome r = RunText(host, std::string(c.script) + "ToCash 2\n", true);
    EXPECT_EQ(r.status, kExitScriptError) << c.script;
    EXPECT_EQ(r.err, c.message);
    // The script is not checked as a whole beforehand: the first line has already run when the bad
    // one is met.
    EXPECT_EQ(host.calls, std::vector<std::string>{"ToCash/1"})
        << "nothing after the bad line runs";
    EXPECT_EQ(r.out, "{\"call\":\"ToCash\",\"hr\":0,\"ret\":177,\"out\":[]}\n");
  }
}

}  // namespace
}  // namespace dax::cli
