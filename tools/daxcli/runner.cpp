#include "daxcli/runner.h"

#include <istream>
#include <ostream>

#include "daxcli/utf.h"

namespace dax::cli {

int RunScript(std::istream& in, std::ostream& out, std::ostream& err, ObjectHost& host,
              const Symbols& symbols, const RunOptions& options) {
  const std::string where = options.script_name == "-" ? "<stdin>" : options.script_name;
  std::string line;
  for (size_t number = 1; std::getline(in, line); ++number) {
    if (number == 1 && line.rfind("\xEF\xBB\xBF", 0) == 0) line.erase(0, 3);
    const ParsedLine parsed = ParseLine(line, symbols);
    if (parsed.kind == ParsedLine::Kind::Empty) continue;
    const std::string at = where + ":" + std::to_string(number) + ":";
    if (parsed.kind == ParsedLine::Kind::Error) {
      err << "daxcli: " << at << parsed.column << ": " << parsed.error << std::endl;
      return kExitScriptError;
    }
    const std::optional<MethodInfo> method = host.Find(parsed.call.name);
    if (!method) {
      err << "daxcli: " << at << " unknown method '" << parsed.call.name << "'" << std::endl;
      return kExitScriptError;
    }
    if (auto problem = CheckArguments(*method, parsed.call)) {
      err << "daxcli: " << at << " " << *problem << std::endl;
      return kExitScriptError;
    }
    const Invocation call = host.Invoke(*method, parsed.call.args);
    if (call.hr < 0) {
      if (options.json) {
        // A failure without error information still gets a text that names it.
        const std::u16string text =
            call.error.empty() ? Utf8ToUtf16(HresultName(call.hr)).value_or(u"") : call.error;
        out << JsonError(method->name, call.hr, text);
      } else {
        out << HumanError(method->name, call.hr, call.error);
      }
    } else if (options.json) {
      out << JsonResult(method->name, call.hr, call.result);
    } else {
      std::optional<ResultNote> note;
      if (call.result.type == VarType::I4) note = host.Note();
      out << HumanResult(method->name, call.result, note);
    }
    out << std::endl;
  }
  return kExitOk;
}

}  // namespace dax::cli
