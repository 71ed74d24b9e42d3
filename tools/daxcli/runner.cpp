/*
 * Takes script lines from a stream or an interactive reader and carries each through parsing,
 * method lookup and argument check before the host is invoked. A problem in those stages ends a
 * script but only skips the line in an interactive run. Results go to out and problems to err,
 * with out flushed first so that the two appear in order. A failed call is remembered for the exit
 * status and ends the run only with stop_on_error.
 */
#include "daxcli/runner.h"

#include <istream>
#include <ostream>

#include "daxcli/frame_mask.h"
#include "daxcli/near_name.h"
#include "platform/utf8.h"

namespace dax::cli {

bool CallFailed(const Invocation& call, const std::optional<ResultNote>& note) {
  return call.hr < 0 || (note && note->last_error != 0);
}

namespace {

// The column of the first argument whose kind the method does not take, or
// of the name when the count is wrong.
size_t ProblemColumn(const MethodInfo& method, const Call& call) {
  if (call.args.size() == method.params.size()) {
    // Applies the test of CheckArguments in the same order, so the column and the message speak of
    // the same argument.
    for (size_t i = 0; i < call.args.size() && i < call.arg_columns.size(); ++i) {
      if (call.args[i].is_text != (method.params[i].type == VarType::Bstr))
        return call.arg_columns[i];
    }
  }
  return call.name_column;
}

}  // namespace

int RunScript(std::istream& in, std::ostream& out, std::ostream& err, ObjectHost& host,
              const Symbols& symbols, const RunOptions& options) {
  const std::string where = options.script_name == "-" ? "<stdin>" : options.script_name;
  const bool interactive = static_cast<bool>(options.read_line);
  // Results go out whenever the next line has to be waited for, so that a
  // program feeding lines through a pipe sees each answer, and in blocks
  // while a file is read.
  auto next = [&](std::string& line) {
    if (interactive) return options.read_line(line);
    // in_avail tells how much can be read without waiting; at 0 or below the next getline may
    // block.
    if (in.rdbuf()->in_avail() <= 0) out << std::flush;
    return static_cast<bool>(std::getline(in, line));
  };
  bool failed = false;
  std::string line;
  for (size_t number = 1; next(line); ++number) {
    // A UTF-8 byte order mark would otherwise be read as the start of the method name.
    if (number == 1 && line.rfind("\xEF\xBB\xBF", 0) == 0) line.erase(0, 3);
    const ParsedLine parsed = ParseLine(line, symbols);
    // The loop header still counts the skipped line, so later messages keep the right line number.
    if (parsed.kind == ParsedLine::Kind::Empty) continue;
    const std::string at = where + ":" + std::to_string(number) + ":";
    auto report = [&](size_t column, const std::string& message) {
      out << std::flush;
      err << "daxcli: " << at << column << ": " << message << std::endl;
    };
    if (parsed.kind == ParsedLine::Kind::Error) {
      report(parsed.column, parsed.error);
      if (interactive) continue;
      return kExitScriptError;
    }
    const std::optional<MethodInfo> method = host.Find(parsed.call.name);
    if (!method) {
      std::string message = "unknown method '" + Shown(parsed.call.name) + "'";
      if (auto near = NearName(parsed.call.name, host.Names()))
        message += "; did you mean '" + *near + "'?";
      report(parsed.call.name_column, message);
      if (interactive) continue;
      return kExitScriptError;
    }
    if (auto problem = CheckArguments(*method, parsed.call)) {
      report(ProblemColumn(*method, parsed.call), *problem);
      if (interactive) continue;
      return kExitScriptError;
    }
    Invocation call = host.Invoke(*method, parsed.call.args);
    // Masked before the output form is chosen, so JSON and human output show the same text.
    if (call.result.text) call.result.text = MaskRequestFrames(std::move(*call.result.text));
    for (Text& value : call.result.out) {
      if (value) value = MaskRequestFrames(std::move(*value));
    }
    std::optional<ResultNote> note;
    if (call.hr < 0) {
      if (options.json) {
        // A failure without error information still gets a text that names it.
        const std::u16string text =
            call.error.empty() ? utf::Utf8ToUtf16(HresultName(call.hr)).value_or(u"") : call.error;
        out << JsonError(method->name, call.hr, text);
      } else {
        out << HumanError(method->name, call.hr, call.error);
      }
    } else {
      // Asked before another call can change LastError. JSON output does not print the note, but
      // CallFailed needs it all the same; for other result types it stays empty and hr alone
      // decides.
      if (call.result.type == VarType::I4) note = host.Note();
      out << (options.json ? JsonResult(method->name, call.hr, call.result)
                           : HumanResult(method->name, call.result, note));
    }
    out << '\n';
    // read_line bypasses the flush in next, so the answer has to go out here, before the prompt.
    if (interactive) out << std::flush;
    if (CallFailed(call, note)) {
      failed = true;
      if (options.stop_on_error) {
        out << std::flush;
        err << "daxcli: " << at << parsed.call.name_column << ": " << method->name
            << " failed; stopping (--stop-on-error)" << std::endl;
        return kExitStopped;
      }
    }
  }
  out << std::flush;
  return failed ? kExitCallFailed : kExitOk;
}

}  // namespace dax::cli
