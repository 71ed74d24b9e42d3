/*
 * Drives an IDispatch object by name and turns its answers into plain values. The type information
 * is read once into methods_, and by_dispid_ and resolved_ hold indexes into that vector, so its
 * order must not change after loading. Find asks the object for a name's dispid and maps it to a
 * method; Invoke packs the arguments, makes the call and unpacks the result, the in-out strings
 * and any error. Strings cross the boundary as BSTRs made by Alloc and released by Take or
 * VariantClear, using the functions handed to the constructor.
 */
#include "daxcli/dispatch_host.h"

#include <algorithm>
#include <cstring>

#include "platform/utf8.h"

namespace dax::cli {
namespace {

constexpr LCID kLocale = 0;

std::string Narrow(const std::u16string& s) {
  return utf::Utf16ToUtf8(s);
}

// Looks through one pointer level or a VT_BYREF bit: a VT_PTR to VT_BSTR gives Bstr with by_ref
// true. by_ref is set even when the type itself is not one of the three known here.
std::optional<VarType> TypeOf(const TYPEDESC& desc, bool& by_ref) {
  by_ref = false;
  VARTYPE vt = desc.vt;
  if (vt == VT_PTR && desc.lptdesc != nullptr) {
    by_ref = true;
    vt = desc.lptdesc->vt;
  }
  if ((vt & VT_BYREF) != 0) {
    by_ref = true;
    vt &= ~VT_BYREF;
  }
  switch (vt) {
    case VT_I4:
      return VarType::I4;
    case VT_BSTR:
      return VarType::Bstr;
    case VT_CY:
      return VarType::Currency;
    default:
      return std::nullopt;
  }
}

}  // namespace

DispatchHost::DispatchHost(IDispatch* object, const ServerFunctions& functions)
    : object_(object), fn_(functions) {}

DispatchHost::~DispatchHost() {
  if (object_ != nullptr) object_->Release();
}

BSTR DispatchHost::Alloc(const std::u16string& text) const {
  return fn_.SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
}

// The explicit length keeps embedded NULs. Clearing the caller's pointer means a later Take or
// VariantClear finds nothing left to free.
std::u16string DispatchHost::Take(BSTR& text) const {
  std::u16string copy;
  if (text != nullptr) copy.assign(text, fn_.SysStringLen(text));
  fn_.SysFreeString(text);
  text = nullptr;
  return copy;
}

// Only success sets loaded_, so a failed read is tried again at the next call. The lists are
// filled after the last failure exit, so a failure leaves them empty.
bool DispatchHost::LoadMethods(std::string& error) {
  if (loaded_) return true;
  ITypeInfo* info = nullptr;
  HRESULT hr = object_->GetTypeInfo(0, kLocale, &info);
  if (FAILED(hr) || info == nullptr) {
    error = "the object gives no type information: " + HresultName(hr);
    return false;
  }
  TYPEATTR* attr = nullptr;
  hr = info->GetTypeAttr(&attr);
  if (FAILED(hr) || attr == nullptr) {
    info->Release();
    error = "the type information has no attributes: " + HresultName(hr);
    return false;
  }
  // The count is copied out because attr is invalid once released.
  const unsigned count = attr->cFuncs;
  info->ReleaseTypeAttr(attr);

  struct Entry {
    SHORT vtable_offset;
    MethodInfo method;
  };
  std::vector<Entry> entries;
  for (unsigned i = 0; i < count; ++i) {
    FUNCDESC* desc = nullptr;
    if (FAILED(info->GetFuncDesc(i, &desc)) || desc == nullptr) continue;
    MethodInfo m;
    m.dispid = desc->memid;
    // GetNames puts the method's name first and the parameters' names after it, hence one slot
    // more than cParams.
    std::vector<BSTR> names(static_cast<size_t>(desc->cParams) + 1, nullptr);
    UINT got = 0;
    info->GetNames(desc->memid, names.data(), static_cast<UINT>(names.size()), &got);
    std::vector<std::string> texts;
    for (UINT k = 0; k < got && k < names.size(); ++k) texts.push_back(Narrow(Take(names[k])));
    if (!texts.empty()) m.name = texts[0];

    bool have_retval = false;
    for (SHORT p = 0; p < desc->cParams; ++p) {
      const ELEMDESC& e = desc->lprgelemdescParam[p];
      const USHORT flags = e.paramdesc.wParamFlags;
      bool by_ref = false;
      const std::optional<VarType> type = TypeOf(e.tdesc, by_ref);
      // A retval parameter is not passed by the caller; it becomes the method's result and stays
      // out of params.
      if ((flags & PARAMFLAG_FRETVAL) != 0) {
        if (type) m.result = *type;
        have_retval = true;
        continue;
      }
      ParamInfo param;
      // texts[0] is the method, so parameter p is texts[p + 1]; without a name the second
      // parameter becomes "Arg2".
      param.name =
          static_cast<size_t>(p) + 1 < texts.size() ? texts[p + 1] : "Arg" + std::to_string(p + 1);
      param.type = type.value_or(VarType::I4);
      param.in_out = by_ref && (flags & PARAMFLAG_FOUT) != 0;
      m.params.push_back(std::move(param));
    }
    if (!have_retval) {
      bool by_ref = false;
      if (auto type = TypeOf(desc->elemdescFunc.tdesc, by_ref)) m.result = *type;
    }
    entries.push_back({desc->oVft, std::move(m)});
    info->ReleaseFuncDesc(desc);
  }
  info->Release();

  // The function table's order is that of the entries' offsets.
  std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
    return a.vtable_offset < b.vtable_offset;
  });
  for (Entry& e : entries) {
    // When two entries share a dispid, the later one in table order is the one found.
    by_dispid_[e.method.dispid] = methods_.size();
    methods_.push_back(std::move(e.method));
  }
  loaded_ = true;
  return true;
}

std::vector<MethodInfo> DispatchHost::Methods(std::string& error) {
  if (!LoadMethods(error)) return {};
  return methods_;
}

// The object itself decides which spellings match. Hits are remembered, while a failed name is
// asked again; a dispid that the type information did not list counts as not found.
std::optional<MethodInfo> DispatchHost::Find(const std::string& name) {
  std::string error;
  if (!LoadMethods(error)) return std::nullopt;
  if (const auto hit = resolved_.find(name); hit != resolved_.end()) return methods_[hit->second];
  const std::optional<std::u16string> wide = utf::Utf8ToUtf16(name);
  if (!wide) return std::nullopt;
  // GetIDsOfNames takes a pointer to non-const characters, so it gets a copy of its own.
  std::u16string buffer = *wide;
  LPOLESTR names[1] = {buffer.data()};
  DISPID dispid = DISPID_UNKNOWN;
  if (FAILED(object_->GetIDsOfNames(IID_NULL, names, 1, kLocale, &dispid))) return std::nullopt;
  const auto it = by_dispid_.find(dispid);
  if (it == by_dispid_.end()) return std::nullopt;
  resolved_.emplace(name, it->second);
  return methods_[it->second];
}

std::vector<std::string> DispatchHost::Names() {
  std::string error;
  std::vector<std::string> names;
  if (!LoadMethods(error)) return names;
  for (const MethodInfo& m : methods_) names.push_back(m.name);
  return names;
}

// Fetching the error object also clears it for the thread, which is why Invoke calls this
// beforehand just to discard. The test is for S_OK exactly, since S_FALSE means there is none and
// is not a failure code.
std::u16string DispatchHost::ErrorDescription() const {
  if (fn_.GetErrorInfo == nullptr) return {};
  IErrorInfo* info = nullptr;
  if (fn_.GetErrorInfo(0, &info) != S_OK || info == nullptr) return {};
  BSTR text = nullptr;
  info->GetDescription(&text);
  info->Release();
  return Take(text);
}

Invocation DispatchHost::Invoke(const MethodInfo& method, const std::vector<Value>& args) {
  // An error object left from an earlier call must not be taken for this one's.
  ErrorDescription();

  const size_t n = args.size();
  std::vector<VARIANT> vars(n);
  // The by-reference VARIANTs point at these elements, so the vector must keep its size until the
  // call is over.
  std::vector<BSTR> in_out(n, nullptr);
  for (size_t i = 0; i < n; ++i) {
    // Arguments go in reverse order: the last one first.
    VARIANT& v = vars[n - 1 - i];
    std::memset(&v, 0, sizeof v);
    if (!args[i].is_text) {
      v.vt = VT_I4;
      v.lVal = args[i].integer;
    } else if (i < method.params.size() && method.params[i].in_out) {
      // The method may free this string and put another in the slot; whatever is there afterwards
      // is taken and freed below.
      in_out[i] = Alloc(args[i].text);
      v.vt = VT_BYREF | VT_BSTR;
      v.pbstrVal = &in_out[i];
    } else {
      v.vt = VT_BSTR;
      v.bstrVal = Alloc(args[i].text);
    }
  }
  DISPPARAMS params{};
  params.rgvarg = vars.empty() ? nullptr : vars.data();
  params.cArgs = static_cast<UINT>(n);
  VARIANT result;
  std::memset(&result, 0, sizeof result);
  EXCEPINFO exception{};
  UINT arg_error = 0;

  Invocation call;
  call.hr = object_->Invoke(method.dispid, IID_NULL, kLocale, DISPATCH_METHOD, &params, &result,
                            &exception, &arg_error);

  // Frees only the strings passed by value; those passed by reference belong to in_out.
  for (VARIANT& v : vars) {
    if (v.vt == VT_BSTR) fn_.VariantClear(&v);
  }
  call.result.type = method.result;
  for (size_t i = 0; i < n; ++i) {
    if (i < method.params.size() && method.params[i].in_out) {
      // Must be read before Take, which returns an empty string for null too. The slot is also
      // null when an integer was passed in this position.
      const bool null = in_out[i] == nullptr;
      std::u16string value = Take(in_out[i]);
      call.result.out.push_back(null ? Text() : Text(std::move(value)));
    }
  }

  if (call.hr == DISP_E_EXCEPTION) {
    // The server may put off filling in the strings, so this has to run before they are read.
    if (exception.pfnDeferredFillIn != nullptr) exception.pfnDeferredFillIn(&exception);
    call.error = Take(exception.bstrDescription);
    Take(exception.bstrSource);
    Take(exception.bstrHelpFile);
    // The method's own failure says more than the wrapper around it.
    if (exception.scode < 0) call.hr = exception.scode;
  } else if (FAILED(call.hr)) {
    call.error = ErrorDescription();
  }
  if (FAILED(call.hr)) {
    fn_.VariantClear(&result);
    return call;
  }

  switch (result.vt) {
    case VT_I4:
      call.result.type = VarType::I4;
      call.result.i4 = result.lVal;
      break;
    case VT_CY:
      call.result.type = VarType::Currency;
      call.result.currency = result.cyVal.int64;
      break;
    case VT_BSTR:
      call.result.type = VarType::Bstr;
      // A null BSTR leaves text unset, which keeps it apart from an empty string.
      if (result.bstrVal != nullptr) {
        call.result.text = Take(result.bstrVal);
      }
      break;
    default:
      break;
  }
  // A string result was already emptied by Take, so this does not free it twice.
  fn_.VariantClear(&result);
  return call;
}

// Needs both methods and two successful calls, otherwise there is no note; a missing message text
// becomes an empty one.
std::optional<ResultNote> DispatchHost::Note() {
  const std::optional<MethodInfo> last = Find("GetLastDllError");
  const std::optional<MethodInfo> message = Find("GetErrorMessage");
  if (!last || !message) return std::nullopt;
  const Invocation code = Invoke(*last, {});
  const Invocation text = Invoke(*message, {});
  if (code.hr < 0 || text.hr < 0) return std::nullopt;
  return ResultNote{code.result.i4, text.result.text.value_or(u"")};
}

}  // namespace dax::cli
