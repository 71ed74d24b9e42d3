// What daxcli knows of one IFunc method: read from the object's type
// information, never from a list of its own.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace dax::cli {

enum class VarType { I4, Bstr, Currency };

struct ParamInfo {
  std::string name;
  VarType type = VarType::I4;
  bool in_out = false;  // a by-reference BSTR whose final value is reported
};

struct MethodInfo {
  int32_t dispid = 0;
  std::string name;
  std::vector<ParamInfo> params;  // without the [out,retval] parameter
  VarType result = VarType::I4;
};

const char* TypeName(VarType type);

// "1 OpenDLL(OpName: BSTR, Psw: BSTR, DevName: BSTR, FlagOem: I4) -> I4"
std::string FormatSignature(const MethodInfo& method);

}  // namespace dax::cli
