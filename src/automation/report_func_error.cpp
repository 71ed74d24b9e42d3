// The error object of a failed Func call, the same on every platform; only
// where the thread's error object lives differs.
#include "automation/error_info.h"
#include "automation/guids.h"
#include "platform/code_pages.h"

namespace dax::automation {

HRESULT ReportFuncError(HRESULT hr, const std::string& description) {
  ErrorInfo info;
  info.iid = IID_IFunc;
  info.source = u"DraveltAX.Func";
  info.description = codepage::AnsiToWide(description);
  SetThreadErrorInfo(std::move(info));
  return hr;
}

}  // namespace dax::automation
