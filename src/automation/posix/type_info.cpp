/*
 * Describes interfaces and coclasses from a shared type library definition and makes late-bound
 * calls on them. A TypeInfo holds either an interface or a coclass, depending on the factory that
 * built it. For calls, GetIDsOfNames turns names into numbers; Invoke takes those numbers, puts
 * the caller's arguments into parameter order, converts them and runs the binding for the member.
 * That lookup relies on bindings being stored in function order, which ForInterface arranges once
 * BindingsMatch accepts them. A failing method's details reach the caller through the thread's
 * error info.
 */
#include "automation/type_info.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <set>
#include <string_view>

#include "automation/error_info.h"
#include "automation/guid_text.h"

namespace dax::automation {
namespace {

// Folds ASCII letters only, so 'a' (97) becomes 'A' (65) and other characters compare exactly.
char16_t Fold(char16_t c) {
  return c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - 32) : c;
}

// Checking for the terminator inside the loop stops a shorter wide name from being read past its
// end; the check after the loop rejects a longer one. "Ad" and "Adder" therefore both fail against
// "Add".
bool SameName(const OLECHAR* wide, std::string_view ascii) {
  if (wide == nullptr) return false;
  size_t i = 0;
  for (; i < ascii.size(); ++i) {
    if (wide[i] == 0 || Fold(wide[i]) != Fold(static_cast<unsigned char>(ascii[i]))) return false;
  }
  return wide[i] == 0;
}

std::string Upper(std::string_view text) {
  std::string upper(text);
  for (char& c : upper)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  return upper;
}

// A null out means the caller does not want this text, which counts as success. Each byte goes
// through unsigned char so that values above 0x7F widen without sign extension.
HRESULT Give(std::string_view ascii, BSTR* out) {
  if (out == nullptr) return S_OK;
  *out = SysAllocStringLen(nullptr, static_cast<UINT>(ascii.size()));
  if (*out == nullptr) return E_OUTOFMEMORY;
  for (size_t i = 0; i < ascii.size(); ++i) (*out)[i] = static_cast<unsigned char>(ascii[i]);
  return S_OK;
}

// Empty text becomes a null BSTR, which Automation treats as an empty string, so no allocation is
// needed.
BSTR Allocate(const std::u16string& text) {
  if (text.empty()) return nullptr;
  return SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
}

// The structure is cleared without freeing its old contents, since callers may pass it
// uninitialized. The scode keeps the method's own HRESULT, because Invoke itself returns only
// DISP_E_EXCEPTION.
void FillException(EXCEPINFO* exception, HRESULT hr) {
  if (exception == nullptr) return;
  std::memset(exception, 0, sizeof *exception);
  exception->scode = hr;
  if (std::optional<ErrorInfo> info = TakeThreadErrorInfo()) {
    exception->bstrSource = Allocate(info->source);
    exception->bstrDescription = Allocate(info->description);
    exception->bstrHelpFile = Allocate(info->help_file);
    exception->dwHelpContext = info->help_context;
  }
}

// One argument, converted to its parameter's type for Call.
struct Argument {
  // May borrow the caller's string; only what is in owned gets freed.
  VARIANT value;
  BSTR owned = nullptr;           // a converted text that is ours to free
  VARIANT* write_back = nullptr;  // a caller's VARIANT that receives the [in,out] text
};

// Converts one argument for a parameter of the given type.
HRESULT Prepare(VARIANT& arg, VARTYPE type, Argument& out) {
  VariantInit(&out.value);
  // VT_ERROR with this code is how Automation marks an omitted argument. All parameters here are
  // required, so it is refused before any conversion is tried.
  if (arg.vt == VT_ERROR && arg.scode == DISP_E_PARAMNOTFOUND) return DISP_E_PARAMNOTOPTIONAL;
  if (type == VT_I4) {
    return VariantChangeType(&out.value, &arg, 0, VT_I4);
  }
  if (type == VT_BSTR) {
    // Both borrowing cases leave owned null, so the caller's string is not freed when the
    // arguments go away.
    if (arg.vt == VT_BSTR) {
      out.value = arg;
      return S_OK;
    }
    if (arg.vt == (VT_BYREF | VT_BSTR) && arg.pbstrVal != nullptr) {
      out.value.vt = VT_BSTR;
      out.value.bstrVal = *arg.pbstrVal;
      return S_OK;
    }
    const HRESULT hr = VariantChangeType(&out.value, &arg, 0, VT_BSTR);
    out.owned = out.value.bstrVal;
    return hr;
  }
  // [in,out] BSTR: the caller's string itself when it passes one by
  // reference, else a converted copy (handed back when it came by reference
  // in a VARIANT, dropped when it came by value).
  out.value.vt = VT_BYREF | VT_BSTR;
  if (arg.vt == (VT_BYREF | VT_BSTR) && arg.pbstrVal != nullptr) {
    out.value.pbstrVal = arg.pbstrVal;
    return S_OK;
  }
  VARIANT* source = &arg;
  if (arg.vt == (VT_BYREF | VT_VARIANT) && arg.pvarVal != nullptr) {
    VARIANT* inner = arg.pvarVal;
    // Pointing into the caller's VARIANT lets the method replace the string in place, so no
    // write-back is needed on this path or the next.
    if (inner->vt == VT_BSTR) {
      out.value.pbstrVal = &inner->bstrVal;
      return S_OK;
    }
    if (inner->vt == (VT_BYREF | VT_BSTR) && inner->pbstrVal != nullptr) {
      out.value.pbstrVal = inner->pbstrVal;
      return S_OK;
    }
    // The inner value has another type and cannot be edited in place. A VT_I4 of 5, for instance,
    // is converted to the text "5", the method edits that copy, and WriteBack then turns the
    // caller's VARIANT into a VT_BSTR.
    out.write_back = inner;
    source = inner;
  }
  VARIANT text;
  VariantInit(&text);
  const HRESULT hr = VariantChangeType(&text, source, 0, VT_BSTR);
  if (FAILED(hr)) {
    out.write_back = nullptr;
    return hr;
  }
  out.owned = text.bstrVal;
  // Points into this same Argument, so the Argument must not move or be copied elsewhere until the
  // call is over.
  out.value.pbstrVal = &out.owned;
  return S_OK;
}

// Owns the converted texts for the length of one call. The vector gets its full size in the
// constructor and is not resized, which keeps the pointers that Prepare stores into its elements
// valid.
class Arguments {
 public:
  explicit Arguments(size_t n) : items_(n) {}
  ~Arguments() {
    // Borrowed arguments and texts already handed back have a null owned, which SysFreeString
    // ignores.
    for (Argument& a : items_) SysFreeString(a.owned);
  }
  Argument& operator[](size_t i) { return items_[i]; }
  // Hands [in,out] texts back to the caller's VARIANTs.
  void WriteBack() {
    for (Argument& a : items_) {
      if (a.write_back == nullptr) continue;
      // The old contents are released first. Taking the text out of owned afterwards passes
      // ownership to the caller and keeps the destructor from freeing it too.
      VariantClear(a.write_back);
      a.write_back->vt = VT_BSTR;
      a.write_back->bstrVal = std::exchange(a.owned, nullptr);
    }
  }
  // The copies are shallow: an [in,out] entry still points at the string slot in items_ or at the
  // caller's, so this object must outlive the call that uses them.
  std::vector<VARIANT> Values() const {
    std::vector<VARIANT> values;
    for (const Argument& a : items_) values.push_back(a.value);
    return values;
  }

 private:
  std::vector<Argument> items_;
};

}  // namespace

// Accepts bindings that agree with the definition in count, slot, return type and parameter types.
// As function slots are distinct and the counts are equal, finding a binding for each function
// also proves that none is left over: slots 7 and 8 against bindings 7 and 7 fail at slot 8. Names
// must differ by more than case because GetIDsOfNames ignores case.
bool BindingsMatch(const InterfaceDef& def, std::span<const MethodBinding> bindings) {
  if (def.funcs.size() != bindings.size()) return false;
  std::set<DISPID> dispids;
  std::set<uint16_t> slots;
  std::set<std::string> names;
  for (const FuncDef& f : def.funcs) {
    if (!dispids.insert(f.dispid).second || !slots.insert(f.slot).second ||
        !names.insert(Upper(f.name)).second)
      return false;
    const MethodBinding* match = nullptr;
    for (const MethodBinding& b : bindings)
      if (b.slot == f.slot) match = &b;
    if (match == nullptr || match->retval != f.retval || match->params.size() != f.params.size())
      return false;
    for (size_t i = 0; i < f.params.size(); ++i)
      if (match->params[i] != f.params[i].type) return false;
  }
  return true;
}

TypeInfo::TypeInfo(std::shared_ptr<const TypeLibraryDef> library) : library_(std::move(library)) {}

// Returns an empty pointer when the bindings do not match. The object keeps a plain pointer to
// def, so def must be part of library, whose shared ownership then keeps it alive.
ComPtr<TypeInfo> TypeInfo::ForInterface(std::shared_ptr<const TypeLibraryDef> library,
                                        const InterfaceDef& def,
                                        std::span<const MethodBinding> bindings) {
  if (!BindingsMatch(def, bindings)) return {};
  auto info = ComPtr<TypeInfo>::Adopt(new TypeInfo(std::move(library)));
  info->interface_ = &def;
  // Stores the bindings in the order of def.funcs, whatever order they came in; BindingFor depends
  // on it.
  for (const FuncDef& f : def.funcs)
    for (const MethodBinding& b : bindings)
      if (b.slot == f.slot) info->bindings_.push_back(b);
  return info;
}

ComPtr<TypeInfo> TypeInfo::ForCoclass(std::shared_ptr<const TypeLibraryDef> library,
                                      const CoclassDef& def,
                                      std::vector<ComPtr<TypeInfo>> implemented) {
  auto info = ComPtr<TypeInfo>::Adopt(new TypeInfo(std::move(library)));
  info->coclass_ = &def;
  // Pads with empty pointers, or drops extras, so that positions line up with def.interfaces.
  // GetRefTypeInfo reports the empty ones as not found.
  implemented.resize(def.interfaces.size());
  for (ComPtr<TypeInfo>& each : implemented) info->implemented_.emplace_back(std::move(each));
  return info;
}

HRESULT TypeInfo::QueryInterface(REFIID riid, void** object) {
  if (object == nullptr) return E_POINTER;
  if (riid == IID_IUnknown || riid == IID_ITypeInfo) {
    *object = static_cast<ITypeInfo*>(this);
    AddRef();
    return S_OK;
  }
  *object = nullptr;
  return E_NOINTERFACE;
}

ULONG TypeInfo::AddRef() {
  return refs_.AddRef();
}

// The count is copied to a local because refs_ is gone once the object is deleted.
ULONG TypeInfo::Release() {
  bool gone = false;
  const ULONG left = refs_.Release(&gone);
  if (gone) delete this;
  return left;
}

// Besides Release, the other place where the object can end; it must not be touched after this
// call.
void TypeInfo::Unhold() {
  if (refs_.Unhold()) delete this;
}

// A coclass has no functions, so each member lookup on one ends in null.
const FuncDef* TypeInfo::FindFunc(MEMBERID memid) const {
  return interface_ == nullptr ? nullptr : interface_->FindFunc(memid);
}

// Works out the index from the address, so func must be the element inside interface_->funcs, as
// FindFunc returns it, and not a copy. The third function gives bindings_[2].
const MethodBinding* TypeInfo::BindingFor(const FuncDef& func) const {
  return &bindings_[static_cast<size_t>(&func - interface_->funcs.data())];
}

HRESULT TypeInfo::GetTypeAttr(TYPEATTR** attr) {
  if (attr == nullptr) return E_INVALIDARG;
  auto* a = new (std::nothrow) TYPEATTR{};
  if (a == nullptr) return E_OUTOFMEMORY;
  a->lcid = library_->lcid;
  a->memidConstructor = MEMBERID_NIL;
  a->memidDestructor = MEMBERID_NIL;
  a->cbAlignment = alignof(void*);
  if (interface_ != nullptr) {
    a->guid = interface_->iid;
    a->typekind = TKIND_DISPATCH;
    a->cFuncs = static_cast<WORD>(interface_->funcs.size());
    // The table covers at least the seven slots of IUnknown and IDispatch, and reaches past the
    // highest slot in use. A highest slot of 9 gives 10 entries, or 80 bytes with eight-byte
    // pointers.
    uint16_t slots = 7;
    for (const FuncDef& f : interface_->funcs) slots = std::max<uint16_t>(slots, f.slot + 1);
    a->cbSizeVft = static_cast<WORD>(slots * sizeof(void*));
    a->cbSizeInstance = sizeof(void*);
    a->wTypeFlags = interface_->flags;
    a->wMajorVerNum = interface_->major;
    a->wMinorVerNum = interface_->minor;
  } else {
    a->guid = coclass_->clsid;
    a->typekind = TKIND_COCLASS;
    a->cImplTypes = static_cast<WORD>(coclass_->interfaces.size());
    a->wTypeFlags = coclass_->flags;
    a->wMajorVerNum = coclass_->major;
    a->wMinorVerNum = coclass_->minor;
  }
  *attr = a;
  return S_OK;
}

// Pairs with the new in GetTypeAttr; function descriptions come from calloc and go back through
// ReleaseFuncDesc instead.
void TypeInfo::ReleaseTypeAttr(TYPEATTR* attr) {
  delete attr;
}

HRESULT TypeInfo::GetTypeComp(void** comp) {
  if (comp != nullptr) *comp = nullptr;
  return E_NOTIMPL;
}

// A function description lives in one block: the FUNCDESC, its parameters'
// ELEMDESCs and the TYPEDESCs their pointers point to.
HRESULT TypeInfo::GetFuncDesc(UINT index, FUNCDESC** desc) {
  if (desc == nullptr) return E_INVALIDARG;
  *desc = nullptr;
  if (interface_ == nullptr || index >= interface_->funcs.size()) return TYPE_E_ELEMENTNOTFOUND;
  const FuncDef& f = interface_->funcs[index];
  const size_t n = f.params.size();
  // Zeroed memory matters, as fields not set below must read as zero or null.
  void* block = std::calloc(1, sizeof(FUNCDESC) + n * (sizeof(ELEMDESC) + sizeof(TYPEDESC)));
  if (block == nullptr) return E_OUTOFMEMORY;
  auto* d = static_cast<FUNCDESC*>(block);
  auto* params = reinterpret_cast<ELEMDESC*>(d + 1);
  auto* pointees = reinterpret_cast<TYPEDESC*>(params + n);
  d->memid = f.dispid;
  d->lprgelemdescParam = n == 0 ? nullptr : params;
  d->funckind = FUNC_DISPATCH;
  d->invkind = INVOKE_FUNC;
  d->callconv = CC_STDCALL;
  d->cParams = static_cast<SHORT>(n);
  d->oVft = static_cast<SHORT>(f.slot * sizeof(void*));
  d->elemdescFunc.tdesc.vt = f.retval;
  for (size_t i = 0; i < n; ++i) {
    const ParamDef& p = f.params[i];
    // A by-reference type is described as a pointer to its base type: VT_BYREF | VT_BSTR becomes
    // VT_PTR leading to VT_BSTR. Other parameters leave their pointee entry unused.
    if (p.type & VT_BYREF) {
      params[i].tdesc.vt = VT_PTR;
      pointees[i].vt = p.type & ~VT_BYREF;
      params[i].tdesc.lptdesc = &pointees[i];
    } else {
      params[i].tdesc.vt = p.type;
    }
    params[i].paramdesc.wParamFlags = p.flags;
  }
  *desc = d;
  return S_OK;
}

// One free releases the parameter and pointee arrays too, since they share the block.
void TypeInfo::ReleaseFuncDesc(FUNCDESC* desc) {
  std::free(desc);
}

// Types here have functions but no variables, so no index is valid and ReleaseVarDesc has nothing
// to free.
HRESULT TypeInfo::GetVarDesc(UINT, void** desc) {
  if (desc != nullptr) *desc = nullptr;
  return TYPE_E_ELEMENTNOTFOUND;
}

void TypeInfo::ReleaseVarDesc(void*) {}

HRESULT TypeInfo::GetNames(MEMBERID memid, BSTR* names, UINT max_names, UINT* count) {
  if (names == nullptr || count == nullptr) return E_INVALIDARG;
  *count = 0;
  const FuncDef* f = FindFunc(memid);
  if (f == nullptr) return TYPE_E_ELEMENTNOTFOUND;
  // The member's own name comes first, then its parameters in order. With two parameters and room
  // for two names, the caller gets the member and the first parameter.
  std::vector<std::string_view> all{f->name};
  for (const ParamDef& p : f->params) all.push_back(p.name);
  for (size_t i = 0; i < all.size() && i < max_names; ++i) {
    if (FAILED(Give(all[i], &names[i]))) {
      // *count equals the number of strings already made, so exactly those are freed and the
      // caller is left with none to release.
      for (UINT j = 0; j < *count; ++j) SysFreeString(names[j]);
      *count = 0;
      return E_OUTOFMEMORY;
    }
    ++*count;
  }
  return S_OK;
}

// References are the index plus one, which leaves 0 as an invalid reference. Index 0 gives 1, and
// GetRefTypeInfo maps that back to implemented_[0].
HRESULT TypeInfo::GetRefTypeOfImplType(UINT index, HREFTYPE* ref) {
  if (ref == nullptr) return E_INVALIDARG;
  if (coclass_ == nullptr || index >= coclass_->interfaces.size()) return TYPE_E_ELEMENTNOTFOUND;
  *ref = index + 1;
  return S_OK;
}

HRESULT TypeInfo::GetImplTypeFlags(UINT index, INT* flags) {
  if (flags == nullptr) return E_INVALIDARG;
  if (coclass_ == nullptr || index >= coclass_->interfaces.size()) return TYPE_E_ELEMENTNOTFOUND;
  *flags = coclass_->interfaces[index].flags;
  return S_OK;
}

// The caller receives its own reference and must release it.
HRESULT TypeInfo::GetRefTypeInfo(HREFTYPE ref, ITypeInfo** info) {
  if (info == nullptr) return E_INVALIDARG;
  *info = nullptr;
  if (ref == 0 || ref > implemented_.size() || !implemented_[ref - 1])
    return TYPE_E_ELEMENTNOTFOUND;
  *info = implemented_[ref - 1].Get();
  (*info)->AddRef();
  return S_OK;
}

// The first name is the member, the rest are its parameters, whose ids are their positions from 0,
// just what Invoke expects for named arguments. An unknown parameter does not stop the loop: its
// id stays DISPID_UNKNOWN while the others are still filled in.
HRESULT TypeInfo::GetIDsOfNames(LPOLESTR* names, UINT count, MEMBERID* ids) {
  if (names == nullptr || ids == nullptr || count == 0) return E_INVALIDARG;
  for (UINT i = 0; i < count; ++i) ids[i] = DISPID_UNKNOWN;
  const FuncDef* func = nullptr;
  if (interface_ != nullptr)
    for (const FuncDef& f : interface_->funcs)
      if (SameName(names[0], f.name)) func = &f;
  if (func == nullptr) return DISP_E_UNKNOWNNAME;
  ids[0] = func->dispid;
  HRESULT hr = S_OK;
  for (UINT i = 1; i < count; ++i) {
    for (size_t p = 0; p < func->params.size(); ++p)
      if (SameName(names[i], func->params[p].name)) ids[i] = static_cast<MEMBERID>(p);
    if (ids[i] == DISPID_UNKNOWN) hr = DISP_E_UNKNOWNNAME;
  }
  return hr;
}

HRESULT TypeInfo::Invoke(void* instance, MEMBERID memid, WORD flags, DISPPARAMS* params,
                         VARIANT* result, EXCEPINFO* exception, UINT* arg_error) {
  const auto fail_at = [&](HRESULT hr, UINT index) {
    if (arg_error != nullptr) *arg_error = index;
    return hr;
  };
  if (instance == nullptr || params == nullptr) return E_INVALIDARG;
  const FuncDef* func = FindFunc(memid);
  if (func == nullptr || !(flags & DISPATCH_METHOD)) return DISP_E_MEMBERNOTFOUND;
  const UINT count = params->cArgs;
  const UINT named = params->cNamedArgs;
  if ((count > 0 && params->rgvarg == nullptr) || named > count ||
      (named > 0 && params->rgdispidNamedArgs == nullptr))
    return E_INVALIDARG;
  const size_t n = func->params.size();
  // The count must match exactly, as there are no optional parameters.
  if (count != n) return DISP_E_BADPARAMCOUNT;

  // DISPPARAMS carries the named arguments first, then the positional ones
  // last to first.
  std::vector<UINT> source(n, UINT(-1));
  const UINT positional = count - named;
  for (UINT k = 0; k < positional; ++k) source[k] = count - 1 - k;
  for (UINT i = 0; i < named; ++i) {
    const DISPID id = params->rgdispidNamedArgs[i];
    // Refuses a parameter given twice. Since there are as many arguments as parameters, getting
    // through this loop means that no entry is left at UINT(-1).
    if (id < 0 || static_cast<size_t>(id) >= n || source[id] != UINT(-1))
      return fail_at(DISP_E_PARAMNOTFOUND, i);
    source[id] = i;
  }

  Arguments args(n);
  for (size_t k = 0; k < n; ++k) {
    const UINT index = source[k];
    const HRESULT hr = Prepare(params->rgvarg[index], func->params[k].type, args[k]);
    // These two codes pass through unchanged; other conversion failures are reported as a type
    // mismatch. The index given is the position in rgvarg, not the parameter number.
    if (hr == DISP_E_PARAMNOTOPTIONAL || hr == DISP_E_OVERFLOW) return fail_at(hr, index);
    if (FAILED(hr)) return fail_at(DISP_E_TYPEMISMATCH, index);
  }

  std::vector<VARIANT> values = args.Values();
  // A failure reports only what this call left, never an older error.
  SetThreadErrorInfo(std::nullopt);
  const HRESULT hr = BindingFor(*func)->invoke(instance, values, result);
  if (FAILED(hr)) {
    FillException(exception, hr);
    return DISP_E_EXCEPTION;
  }
  // Done only after success, so after a failure the converted texts are simply freed and the
  // VARIANTs they came from keep their values.
  args.WriteBack();
  return S_OK;
}

HRESULT TypeInfo::GetDocumentation(MEMBERID memid, BSTR* name, BSTR* doc, DWORD* help_context,
                                   BSTR* help_file) {
  std::string_view the_name;
  std::string_view the_doc;
  // MEMBERID_NIL asks about the type itself. Members have a name but no documentation text, so
  // their doc comes back null.
  if (memid == MEMBERID_NIL) {
    the_name = interface_ != nullptr ? interface_->name : coclass_->name;
    the_doc = interface_ != nullptr ? interface_->doc : coclass_->doc;
  } else if (const FuncDef* f = FindFunc(memid)) {
    the_name = f->name;
  } else {
    return TYPE_E_ELEMENTNOTFOUND;
  }
  if (help_context != nullptr) *help_context = 0;
  if (help_file != nullptr) *help_file = nullptr;
  if (doc != nullptr) *doc = nullptr;
  if (FAILED(Give(the_name, name))) return E_OUTOFMEMORY;
  // If the second text cannot be allocated the first is freed, as a caller does not release
  // strings after a failed call.
  if (!the_doc.empty() && FAILED(Give(the_doc, doc))) {
    if (name != nullptr) SysFreeString(*name);
    return E_OUTOFMEMORY;
  }
  return S_OK;
}

HRESULT TypeInfo::GetDllEntry(MEMBERID, INVOKEKIND, BSTR*, BSTR*, WORD*) {
  return E_NOTIMPL;
}

// Like the other unsupported queries below, clears the output so that the caller does not pick up
// a stale pointer.
HRESULT TypeInfo::AddressOfMember(MEMBERID, INVOKEKIND, void** address) {
  if (address != nullptr) *address = nullptr;
  return E_NOTIMPL;
}

HRESULT TypeInfo::CreateInstance(IUnknown*, REFIID, void** object) {
  if (object != nullptr) *object = nullptr;
  return E_NOTIMPL;
}

HRESULT TypeInfo::GetMops(MEMBERID, BSTR* mops) {
  if (mops != nullptr) *mops = nullptr;
  return E_NOTIMPL;
}

HRESULT TypeInfo::GetContainingTypeLib(void** library, UINT*) {
  if (library != nullptr) *library = nullptr;
  return E_NOTIMPL;
}

}  // namespace dax::automation
