// Running a script: what reaches the object, what is printed, the exit status.
#include <gtest/gtest.h>

#include <sstream>

#include "daxcli/runner.h"

namespace dax::cli {
namespace {

// Stands in for the automation object: a few methods, each call recorded.
class FakeHost : public ObjectHost {
 public:
  // Ignores case but returns the table's entry, so a script's "tocash" is reported as ToCash. The
  // sizes are compared first because this form of std::equal would read past the end of a shorter
  // m.name.
  std::optional<MethodInfo> Find(const std::string& name) override {
    for (const MethodInfo& m : methods_) {
      if (m.name.size() == name.size() &&
          std::equal(name.begin(), name.end(), m.name.begin(),
                     [](char a, char b) { return std::tolower(a) == std::tolower(b); }))
        return m;
    }
    return std::nullopt;
  }
  // Records the call as name/argument count before acting, so failed calls appear in the list too.
  // The args[0] reads below rely on RunScript having refused a wrong argument count or type
  // beforehand.
  Invocation Invoke(const MethodInfo& method, const std::vector<Value>& args) override {
    calls.push_back(method.name + "/" + std::to_string(args.size()));
    Invocation r;
    r.result.type = method.result;
    if (method.name == "XReport") {
      r.hr = static_cast<int32_t>(0x8000FFFF);
      r.error = u"Out of paper \"tape\"";
    } else if (method.name == "Boom") {
      r.hr = static_cast<int32_t>(0x80004005);  // no error information with it
    } else if (method.name == "ToCash") {
      // Kept for Note(), which decides from the sum whether LastError is set.
      last_sum = args[0].integer;
      // A nonzero sum returns 177, yet that alone is no failure: for 5 the note still says 0, and
      // only a sum over 100 sets LastError.
      r.result.i4 = args[0].integer == 0 ? 0 : 177;
    } else if (method.name == "GetFldStr") {
      r.result.text = u"12.50";
    } else if (method.name == "ReadComm") {
      r.result.i4 = 2;
      // One entry for the single in/out parameter, P; Count is input and yields none.
      r.result.out = {args[0].text + u"!"};
    }
    return r;
  }
  // Counts its calls, so that tests can check when the runner asks for LastError. The answer
  // depends on the last recorded call, so an earlier refused sum does not leak into later methods.
  std::optional<ResultNote> Note() override {
    ++notes;
    // ToCash with a sum over 100 leaves LastError set, as a refusing register would.
    if (!calls.empty() && calls.back() == "ToCash/1" && last_sum > 100) return ResultNote{177, u""};
    return ResultNote{0, u"Команда выполнена."};
  }
  std::vector<std::string> Names() override {
    std::vector<std::string> names;
    for (const MethodInfo& m : methods_) names.push_back(m.name);
    return names;
  }

  std::vector<std::string> calls;
  int notes = 0;
  int32_t last_sum = 0;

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

// The script name given here is the prefix the tests expect in error messages, as in
// "day.dax:2:8".
Outcome RunText(FakeHost& host, const std::string& script, bool json, bool stop = false) {
  std::istringstream in(script);
  std::ostringstream out, err;
  RunOptions options;
  options.json = json;
  options.stop_on_error = stop;
  options.script_name = "day.dax";
  const int status = RunScript(in, out, err, host, {}, options);
  return {status, out.str(), err.str()};
}

TEST(DaxcliRunner, JsonLinesAndFailedCallsGoOn) {
  FakeHost host;
  // The script opens with a UTF-8 byte order mark and a comment, and mixes CRLF with LF. Neither
  // the comment nor the blank line produces output, so seven lines give five JSON objects.
  const Outcome r = RunText(host,
                            "\xEF\xBB\xBF' a day\n"
                            "tocash 0\r\n"
                            "\n"
                            "XReport\n"
                            "GetFldStr 5\n"
                            "ReadComm \"ab\", 2\n"
                            "Boom\n",
                            true);
  EXPECT_EQ(r.status, kExitCallFailed) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out,
            "{\"call\":\"ToCash\",\"hr\":0,\"ret\":0,\"out\":[]}\n"
            "{\"call\":\"XReport\",\"hr\":-2147418113,\"error\":\"Out of paper \\\"tape\\\"\"}\n"
            "{\"call\":\"GetFldStr\",\"hr\":0,\"ret\":\"12.50\",\"out\":[]}\n"
            "{\"call\":\"ReadComm\",\"hr\":0,\"ret\":2,\"out\":[\"ab!\"]}\n"
            "{\"call\":\"Boom\",\"hr\":-2147467259,\"error\":\"E_FAIL (0x80004005)\"}\n");
  // The two are ToCash and ReadComm. GetFldStr returns a string, and XReport, though declared I4,
  // fails by its HRESULT, so it has no result to ask about.
  EXPECT_EQ(host.notes, 2) << "LastError is asked after each I4 result, for the exit status";
}

TEST(DaxcliRunner, PersonOutputAsksForTheMessageOfI4Results) {
  FakeHost host;
  const Outcome r = RunText(host, "ToCash 5\nGetFldStr 1\nXReport\n", false);
  EXPECT_EQ(r.status, kExitCallFailed);
  EXPECT_EQ(r.out,
            "ToCash                  177  (LastError 0: Команда выполнена.)\n"
            "GetFldStr               \"12.50\"\n"
            "XReport                 failed: E_UNEXPECTED (0x8000FFFF): Out of paper \"tape\"\n");
  EXPECT_EQ(host.notes, 1);
}

TEST(DaxcliRunner, BadLineStopsTheScriptAfterTheLinesBeforeIt) {
  struct Case {
    const char* script;
    const char* message;
  };
  // Positions are line:column, both counted from 1, and comment lines count: in "ToCash Chr(300)"
  // the number starts at column 12 of the third line.
  const Case cases[] = {
      {"ToCash 1\nToCash \"1\n", "daxcli: day.dax:2:8: unterminated string\n"},
      {"ToCash 1\nFooBar 1\n", "daxcli: day.dax:2:1: unknown method 'FooBar'\n"},
      {"ToCash 1\nToCash 1, 2\n",
       "daxcli: day.dax:2:1: ToCash takes 1 argument, 2 given: ToCash(Sum)\n"},
      {"ToCash 1\n' fine\nToCash Chr(300)\n",
       "daxcli: day.dax:3:12: Chr(300): the code must be 0 to 255\n"},
      {"ToCash 1\nGetFldStr \"5\"\n",
       "daxcli: day.dax:2:11: argument 1 of GetFldStr (Num) must be an integer: GetFldStr(Num)\n"},
  };
  for (const Case& c : cases) {
    FakeHost host;
    // The added ToCash 2 would show up in host.calls if the runner went on past the bad line. The
    // first ToCash has already run by then, so lines are executed as they are read, not checked in
    // advance as a whole.
    const Outcome r = RunText(host, std::string(c.script) + "ToCash 2\n", true);
    EXPECT_EQ(r.status, kExitScriptError) << c.script;
    EXPECT_EQ(r.err, c.message);
    EXPECT_EQ(host.calls, std::vector<std::string>{"ToCash/1"})
        << "nothing after the bad line runs";
    EXPECT_EQ(r.out, "{\"call\":\"ToCash\",\"hr\":0,\"ret\":177,\"out\":[]}\n");
  }
}

// The exit status tells a shell script what happened; -e stops at the
// first failed call, by its HRESULT or by its LastError.
TEST(DaxcliRunner, ExitStatusAndStopOnError) {
  struct Case {
    const char* script;
    bool stop;
    int status;
    std::vector<std::string> calls;
  };
  // ToCash 5 returns 177 with LastError 0 and counts as success; ToCash 500 leaves LastError at
  // 177 and counts as failed. In the last case the script error takes precedence over the failed
  // call before it.
  const Case cases[] = {
      {"ToCash 0\nToCash 5\n", false, kExitOk, {"ToCash/1", "ToCash/1"}},
      {"ToCash 0\nToCash 500\nToCash 0\n",
       false,
       kExitCallFailed,
       {"ToCash/1", "ToCash/1", "ToCash/1"}},
      {"ToCash 0\nToCash 500\nToCash 0\n", true, kExitStopped, {"ToCash/1", "ToCash/1"}},
      {"XReport\nToCash 0\n", true, kExitStopped, {"XReport/0"}},
      {"Boom\nToCash 0\n", false, kExitCallFailed, {"Boom/0", "ToCash/1"}},
      {"ToCash 500\nFooBar\n", false, kExitScriptError, {"ToCash/1"}},
  };
  for (const Case& c : cases) {
    // Both output forms must give the same status and calls, so LastError has to be consulted even
    // where JSON does not print it.
    for (bool json : {false, true}) {
      SCOPED_TRACE(std::string(c.script) + (c.stop ? " -e" : "") + (json ? " json" : ""));
      FakeHost host;
      const Outcome r = RunText(host, c.script, json, c.stop);
      EXPECT_EQ(r.status, c.status) << r.err;
      EXPECT_EQ(host.calls, c.calls);
      if (c.status == kExitStopped) {
        EXPECT_NE(r.err.find("failed; stopping (--stop-on-error)"), std::string::npos) << r.err;
      }
    }
  }
}

// An unknown name gets the nearest method, and a huge one is cut, not echoed
// whole; a line with a flood of arguments is refused as it is read.
TEST(DaxcliRunner, UnknownNamesAndFloodedLines) {
  struct Case {
    std::string script;
    std::string message;
  };
  const std::string huge(50'000'000, 'Q');
  std::string flood = "ToCash 1";
  // The first argument stands at column 8 and each later one two columns further, so the 65th, the
  // first over the limit, is at 8 + 64 * 2 = 136. The limit is reported ahead of ToCash's own
  // count of one argument.
  for (int i = 0; i < 200'000; ++i) flood += ",1";
  const Case cases[] = {
      {"  tocahs 1\n", "daxcli: day.dax:1:3: unknown method 'tocahs'; did you mean 'ToCash'?\n"},
      {"Xreport\n", ""},  // the name matches without regard to case
      {"GetFldStrr 1\n",
       "daxcli: day.dax:1:1: unknown method 'GetFldStrr'; did you mean 'GetFldStr'?\n"},
      {"Zzzzzz\n", "daxcli: day.dax:1:1: unknown method 'Zzzzzz'\n"},
      {huge + "\n",
       "daxcli: day.dax:1:1: unknown method '" + std::string(64, 'Q') + "... (50000000 bytes)'\n"},
      {flood + "\n", "daxcli: day.dax:1:" + std::to_string(8 + 64 * 2) +
                         ": too many arguments (no method takes more than 64)\n"},
  };
  for (const Case& c : cases) {
    // Cut to 20 characters so that a failure does not print a script of 50 million bytes.
    SCOPED_TRACE(c.script.substr(0, 20));
    FakeHost host;
    const Outcome r = RunText(host, c.script, true);
    EXPECT_EQ(r.err, c.message);
    EXPECT_LT(r.err.size(), 200u);
  }
}

}  // namespace
}  // namespace dax::cli
