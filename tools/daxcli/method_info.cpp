/*
 * Turns method descriptions into the text that --list prints, one signature per method, with
 * TypeName supplying the word for each parameter and result type.
 */
#include "daxcli/method_info.h"

namespace dax::cli {

const char* TypeName(VarType type) {
  switch (type) {
    case VarType::I4:
      return "I4";
    case VarType::Bstr:
      return "BSTR";
    case VarType::Currency:
      return "CURRENCY";
  }
  // Reached only by a value that is none of the enumerators.
  return "?";
}

std::string FormatSignature(const MethodInfo& method) {
  std::string line = std::to_string(method.dispid) + " " + method.name + "(";
  for (size_t i = 0; i < method.params.size(); ++i) {
    const ParamInfo& p = method.params[i];
    if (i > 0) line += ", ";
    line += p.name + ": " + TypeName(p.type);
    if (p.in_out) line += " [in,out]";
  }
  line += ") -> ";
  line += TypeName(method.result);
  return line;
}

}  // namespace dax::cli
