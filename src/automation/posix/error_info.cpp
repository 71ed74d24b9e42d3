/*
 * Keeps the last automation error of each thread as an IErrorInfo object and converts it to and
 * from the plain ErrorInfo struct. SetThreadErrorInfo wraps a struct in an ErrorObject and stores
 * it in the thread's ErrorSlot, while SetErrorInfo stores whatever object the caller passes.
 * GetErrorInfo and TakeThreadErrorInfo both empty the slot, so an error is delivered once. The
 * slot has to know its own objects from foreign ones, because it holds the two kinds by different
 * counts.
 */
#include "automation/error_info.h"

#include <atomic>
#include <new>
#include <string_view>

#include "automation/com_ptr.h"
#include "automation/guid_text.h"
#include "automation/guids.h"
#include "automation/interfaces.h"
#include "automation/library_refs.h"

namespace dax::automation {
namespace {

// Null becomes an empty text, so passing null to a setter clears that field.
std::u16string Text(LPOLESTR text) {
  if (text == nullptr) return {};
  return std::u16string(text);
}

// The caller owns the new BSTR. A null result counts as out of memory even when the text is empty.
HRESULT Copy(const std::u16string& text, BSTR* out) {
  if (out == nullptr) return E_POINTER;
  *out = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
  return *out == nullptr ? E_OUTOFMEMORY : S_OK;
}

// Answered only by our own error objects, so that the thread's slot can tell
// them from a client's.
constexpr GUID kOwnErrorObject = {
    0x6f1d3a52, 0x8c4e, 0x4b7a, {0x9e, 0x21, 0x3d, 0x55, 0x0a, 0x7c, 0x61, 0xe4}};

// One object answers both as the error (read side) and as its builder.
class ErrorObject final : public IErrorInfo, public ICreateErrorInfo {
 public:
  explicit ErrorObject(ErrorInfo info = {}) : info_(std::move(info)) {}

  // Both bases derive from IUnknown, so IUnknown is answered through IErrorInfo each time, which
  // gives clients one pointer to compare for identity. For kOwnErrorObject the result is the
  // ErrorObject pointer itself, the type ErrorSlot::Set reads it back as.
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override {
    if (object == nullptr) return E_POINTER;
    if (riid == IID_IUnknown || riid == IID_IErrorInfo) {
      *object = static_cast<IErrorInfo*>(this);
    } else if (riid == IID_ICreateErrorInfo) {
      *object = static_cast<ICreateErrorInfo*>(this);
    } else if (riid == kOwnErrorObject) {
      *object = this;
    } else {
      *object = nullptr;
      return E_NOINTERFACE;
    }
    AddRef();
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return refs_.AddRef(); }
  ULONG STDMETHODCALLTYPE Release() override {
    bool gone = false;
    // The count is copied to a local because refs_ is destroyed together with the object.
    const ULONG left = refs_.Release(&gone);
    if (gone) delete this;
    return left;
  }
  void Hold() { refs_.Hold(); }
  void Unhold() {
    if (refs_.Unhold()) delete this;
  }

  HRESULT STDMETHODCALLTYPE GetGUID(GUID* guid) override {
    if (guid == nullptr) return E_POINTER;
    *guid = info_.iid;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetSource(BSTR* source) override { return Copy(info_.source, source); }
  HRESULT STDMETHODCALLTYPE GetDescription(BSTR* text) override {
    return Copy(info_.description, text);
  }
  HRESULT STDMETHODCALLTYPE GetHelpFile(BSTR* file) override { return Copy(info_.help_file, file); }
  HRESULT STDMETHODCALLTYPE GetHelpContext(DWORD* context) override {
    if (context == nullptr) return E_POINTER;
    *context = info_.help_context;
    return S_OK;
  }

  HRESULT STDMETHODCALLTYPE SetGUID(REFGUID guid) override {
    info_.iid = guid;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SetSource(LPOLESTR source) override {
    info_.source = Text(source);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SetDescription(LPOLESTR text) override {
    info_.description = Text(text);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SetHelpFile(LPOLESTR file) override {
    info_.help_file = Text(file);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SetHelpContext(DWORD context) override {
    info_.help_context = context;
    return S_OK;
  }

 private:
  // Private, so that an object can only live on the heap and end through Release or Unhold.
  ~ErrorObject() = default;

  LibraryRefCount refs_;
  ErrorInfo info_;
};

// The thread's error object. One of ours is held by the library, not as a
// client's reference: a failed call alone must not keep the library loaded.
class ErrorSlot {
 public:
  ErrorSlot() = default;
  ErrorSlot(const ErrorSlot&) = delete;
  ErrorSlot& operator=(const ErrorSlot&) = delete;
  ~ErrorSlot() { Reset(); }

  void Reset() {
    // The fields are emptied before the reference is dropped: releasing a client's object runs its
    // code, which may come back to this slot and must not find the old pointer.
    IErrorInfo* old = std::exchange(info_, nullptr);
    ErrorObject* ours = std::exchange(ours_, nullptr);
    if (ours != nullptr)
      ours->Unhold();
    else if (old != nullptr)
      old->Release();
  }
  // Keeps info with a reference of its own.
  void Set(IErrorInfo* info) {
    ErrorObject* ours = nullptr;
    if (info != nullptr &&
        SUCCEEDED(info->QueryInterface(kOwnErrorObject, reinterpret_cast<void**>(&ours)))) {
      // QueryInterface added a client reference. The hold is taken before that reference goes, so
      // the object is kept throughout.
      ours->Hold();
      ours->Release();
    } else if (info != nullptr) {
      // A foreign QueryInterface may have written something here even though it failed; a leftover
      // value would make Reset treat the object as one of ours.
      ours = nullptr;
      info->AddRef();
    }
    // The new object is already held at this point, so storing the one that is in the slot now
    // does not destroy it.
    Reset();
    info_ = info;
    ours_ = ours;
  }
  // Hands the object over with a client's reference and empties the slot.
  IErrorInfo* Take() {
    IErrorInfo* info = std::exchange(info_, nullptr);
    if (ErrorObject* ours = std::exchange(ours_, nullptr)) {
      // The hold is exchanged for a client reference, again with the new one taken first. For a
      // foreign object the slot's own reference simply passes to the caller.
      ours->AddRef();
      ours->Unhold();
    }
    return info;
  }

 private:
  IErrorInfo* info_ = nullptr;
  ErrorObject* ours_ = nullptr;  // info_ when it is one of ours
};

// One slot per thread needs no lock, and its destructor drops a remaining error when the thread
// ends.
thread_local ErrorSlot current_error;

// Calls one of the text getters through a member pointer and frees the BSTR it returns. A getter
// that fails gives an empty text; SysStringLen keeps any NUL inside the text.
std::u16string Read(IErrorInfo* info, HRESULT (STDMETHODCALLTYPE IErrorInfo::*get)(BSTR*)) {
  BSTR text = nullptr;
  if (FAILED((info->*get)(&text))) return {};
  std::u16string result(text == nullptr ? u"" : std::u16string_view(text, SysStringLen(text)));
  SysFreeString(text);
  return result;
}

}  // namespace

void SetThreadErrorInfo(std::optional<ErrorInfo> info) {
  if (!info) {
    current_error.Reset();
    return;
  }
  // If the allocation fails, Set receives null and clears the slot, so an older error is not taken
  // for this one. Otherwise the slot adds its own hold and the ComPtr drops the first reference on
  // return.
  auto object = ComPtr<IErrorInfo>::Adopt(new (std::nothrow) ErrorObject(std::move(*info)));
  current_error.Set(object.Get());
}

std::optional<ErrorInfo> TakeThreadErrorInfo() {
  // Take hands its reference to the ComPtr, which releases the object on every way out.
  auto taken = ComPtr<IErrorInfo>::Adopt(current_error.Take());
  if (!taken) return std::nullopt;
  ErrorInfo info;
  taken->GetGUID(&info.iid);
  info.source = Read(taken.Get(), &IErrorInfo::GetSource);
  info.description = Read(taken.Get(), &IErrorInfo::GetDescription);
  info.help_file = Read(taken.Get(), &IErrorInfo::GetHelpFile);
  DWORD context = 0;
  taken->GetHelpContext(&context);
  info.help_context = context;
  return info;
}

}  // namespace dax::automation

extern "C" {

HRESULT CreateErrorInfo(ICreateErrorInfo** info) {
  if (info == nullptr) return E_POINTER;
  // The object starts with one reference, which passes to the caller.
  auto* object = new (std::nothrow) dax::automation::ErrorObject();
  *info = object;
  return object == nullptr ? E_OUTOFMEMORY : S_OK;
}

HRESULT SetErrorInfo(ULONG /*reserved*/, IErrorInfo* info) {
  // The slot takes a reference of its own and the caller keeps the one it has. Null clears the
  // slot.
  dax::automation::current_error.Set(info);
  return S_OK;
}

HRESULT GetErrorInfo(ULONG /*reserved*/, IErrorInfo** info) {
  if (info == nullptr) return E_POINTER;
  *info = dax::automation::current_error.Take();
  // A second call straight after a successful one returns S_FALSE, since Take left the slot empty.
  return *info == nullptr ? S_FALSE : S_OK;
}

}  // extern "C"
