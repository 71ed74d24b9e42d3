// The thread's error object is the system's: CreateErrorInfo, SetErrorInfo
// and GetErrorInfo, so that any client finds it where it looks.
#include "automation/error_info.h"

#include "automation/guids.h"

namespace dax::automation {
namespace {

// The system's wide strings hold the same UTF-16 units.
std::wstring Wide(const std::u16string& text) {
  // The iterator pair copies unit by unit and converts nothing, so surrogate pairs and embedded
  // zeros pass through and the length stays the same.
  return std::wstring(text.begin(), text.end());
}

// Takes over the BSTR: the caller must not use or free it afterwards. SysStringLen reads the
// stored length, so a zero inside the text does not end the copy. A null BSTR is a valid empty
// string and gives an empty result.
std::u16string Take(BSTR text) {
  std::u16string out;
  if (text != nullptr) out.assign(text, text + SysStringLen(text));
  SysFreeString(text);
  return out;
}

}  // namespace

// Without a value the thread's error object is cleared. Otherwise a new object is filled through
// its ICreateErrorInfo side and published through its IErrorInfo side. If none can be created, the
// thread's present object stays as it is.
void SetThreadErrorInfo(std::optional<ErrorInfo> info) {
  if (!info) {
    SetErrorInfo(0, nullptr);
    return;
  }
  ICreateErrorInfo* builder = nullptr;
  if (FAILED(CreateErrorInfo(&builder))) return;
  builder->SetGUID(info->iid);
  // Named copies are needed because the setters take pointers to writable, zero-ended text; data()
  // on a non-const string gives that, and the strings outlive the calls.
  std::wstring source = Wide(info->source);
  std::wstring description = Wide(info->description);
  builder->SetSource(source.data());
  builder->SetDescription(description.data());
  if (!info->help_file.empty()) {
    std::wstring help_file = Wide(info->help_file);
    builder->SetHelpFile(help_file.data());
  }
  builder->SetHelpContext(info->help_context);
  IErrorInfo* error = nullptr;
  // Both pointers lead to the same object, and QueryInterface adds a reference. SetErrorInfo holds
  // a reference of its own, so the two local ones are released here and the object lives on with
  // the thread.
  if (SUCCEEDED(builder->QueryInterface(IID_IErrorInfo, reinterpret_cast<void**>(&error)))) {
    SetErrorInfo(0, error);
    error->Release();
  }
  builder->Release();
}

// GetErrorInfo hands the object over and clears it from the thread, so a second call gives nullopt
// until another error is set. With no object it returns S_FALSE, which SUCCEEDED would let
// through; hence the comparison with S_OK.
std::optional<ErrorInfo> TakeThreadErrorInfo() {
  IErrorInfo* error = nullptr;
  if (GetErrorInfo(0, &error) != S_OK || error == nullptr) return std::nullopt;
  ErrorInfo info;
  error->GetGUID(&info.iid);
  BSTR text = nullptr;
  if (SUCCEEDED(error->GetSource(&text))) info.source = Take(text);
  // Take has freed the last string. Resetting the pointer keeps a getter that succeeds without
  // writing from leading to a second free.
  text = nullptr;
  if (SUCCEEDED(error->GetDescription(&text))) info.description = Take(text);
  text = nullptr;
  if (SUCCEEDED(error->GetHelpFile(&text))) info.help_file = Take(text);
  DWORD context = 0;
  error->GetHelpContext(&context);
  info.help_context = context;
  error->Release();
  return info;
}

}  // namespace dax::automation
