/* The automation interfaces the driver implements or hands out, with the
   function-table layouts of their Windows namesakes: in C++ abstract classes,
   in C structs holding a pointer to a table of function pointers, both
   declared from one list per interface. Also the type descriptions that
   ITypeInfo gives out and the per-thread error object. */
#ifndef DRAVELTAX_INTERFACES_H
#define DRAVELTAX_INTERFACES_H

#include "automation/automation_types.h"

#if !defined(_WIN32)

#ifdef __cplusplus
extern "C" {
#endif

/* DAX_METHOD(return type, name, (DAX_THIS(I) parameters)) declares one table
   entry; the C view gets the object pointer as its first parameter. */
#ifdef __cplusplus
#define DAX_METHOD(ret, name, params) virtual ret STDMETHODCALLTYPE name params = 0;
// C++ passes the object pointer implicitly, so this expands to nothing. The comma belongs to the C
// form of the macro, so the parameters after it still start the list correctly.
#define DAX_THIS(I)
#define DAX_THIS_ONLY(I)
#else
// The entry ends with its own semicolon, which is why the method lists put nothing between
// entries. For IUnknown, AddRef becomes a member of type ULONG (*)(IUnknown* This), with the
// calling convention added.
#define DAX_METHOD(ret, name, params) ret(STDMETHODCALLTYPE* name) params;
#define DAX_THIS(I) I *This,
// Has no trailing comma, unlike DAX_THIS, because nothing follows it in the parameter list.
#define DAX_THIS_ONLY(I) I* This
#endif

#ifdef __cplusplus
// Single inheritance puts the base's table entries first and the listed methods after them in list
// order. Callers reach methods by position, so reordering a list, or adding a virtual method or a
// virtual destructor, would shift the entries behind it.
#define DAX_INTERFACE(I, Base, methods) \
  struct I : public Base {              \
    methods(I)                          \
  };
// The form for an interface without a base; its methods start at entry 0 of the table.
#define DAX_ROOT_INTERFACE(I, methods) \
  struct I {                           \
    methods(I)                         \
  };
#else
// C has no inheritance, so all_methods must name the base's entries too, and name them first. The
// object is seen as a single pointer to its table, and a C caller writes p->lpVtbl->Release(p).
#define DAX_INTERFACE_C(I, all_methods) \
  typedef struct I I;                   \
  typedef struct I##Vtbl {              \
    all_methods(I)                      \
  } I##Vtbl;                            \
  struct I {                            \
    const struct I##Vtbl* lpVtbl;       \
  };
#endif

/* {00000000-0000-0000-C000-000000000046} */
static const IID IID_IUnknown DAX_UNUSED = {
    0x00000000, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
/* {00020400-0000-0000-C000-000000000046} */
static const IID IID_IDispatch DAX_UNUSED = {
    0x00020400, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
/* {00020401-0000-0000-C000-000000000046} */
static const IID IID_ITypeInfo DAX_UNUSED = {
    0x00020401, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
/* {00000001-0000-0000-C000-000000000046} */
static const IID IID_IClassFactory DAX_UNUSED = {
    0x00000001, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
/* {1CF2B120-547D-101B-8E65-08002B2BD119} */
static const IID IID_IErrorInfo DAX_UNUSED = {
    0x1CF2B120, 0x547D, 0x101B, {0x8E, 0x65, 0x08, 0x00, 0x2B, 0x2B, 0xD1, 0x19}};
/* {22F03340-547D-101B-8E65-08002B2BD119} */
static const IID IID_ICreateErrorInfo DAX_UNUSED = {
    0x22F03340, 0x547D, 0x101B, {0x8E, 0x65, 0x08, 0x00, 0x2B, 0x2B, 0xD1, 0x19}};
/* {DF0B3D60-548F-101B-8E65-08002B2BD119} */
static const IID IID_ISupportErrorInfo DAX_UNUSED = {
    0xDF0B3D60, 0x548F, 0x101B, {0x8E, 0x65, 0x08, 0x00, 0x2B, 0x2B, 0xD1, 0x19}};
/* {B196B283-BAB4-101A-B69C-00AA00341D07} */
static const IID IID_IProvideClassInfo DAX_UNUSED = {
    0xB196B283, 0xBAB4, 0x101A, {0xB6, 0x9C, 0x00, 0xAA, 0x00, 0x34, 0x1D, 0x07}};
static const IID IID_NULL DAX_UNUSED = {0, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0}};

/* Type descriptions, as ITypeInfo hands them out. */
typedef enum tagTYPEKIND {
  // The values count up from 0, so TKIND_DISPATCH is 4 and TKIND_COCLASS is 5; inserting a kind
  // would renumber those behind it. TKIND_MAX is 8, the number of kinds, and not a kind itself.
  TKIND_ENUM = 0,
  TKIND_RECORD,
  TKIND_MODULE,
  TKIND_INTERFACE,
  TKIND_DISPATCH,
  TKIND_COCLASS,
  TKIND_ALIAS,
  TKIND_UNION,
  TKIND_MAX
} TYPEKIND;

// Tells how a function is reached: FUNC_DISPATCH ones only through IDispatch::Invoke,
// FUNC_PUREVIRTUAL ones through their place in the function table.
typedef enum tagFUNCKIND {
  FUNC_VIRTUAL = 0,
  FUNC_PUREVIRTUAL,
  FUNC_NONVIRTUAL,
  FUNC_STATIC,
  FUNC_DISPATCH
} FUNCKIND;

// Each value is a separate bit, the same as the flags passed to Invoke, so a call can ask for
// several at once: a method call or property read is 1 | 2 = 3.
typedef enum tagINVOKEKIND {
  INVOKE_FUNC = 1,
  INVOKE_PROPERTYGET = 2,
  INVOKE_PROPERTYPUT = 4,
  INVOKE_PROPERTYPUTREF = 8
} INVOKEKIND;

// The values are fixed by the Windows enumeration, hence the gap between 1 and 4.
typedef enum tagCALLCONV { CC_FASTCALL = 0, CC_CDECL = 1, CC_STDCALL = 4 } CALLCONV;

// Bits to be combined in wParamFlags: an output parameter that is also the return value carries
// 0x2 | 0x8 = 0xA.
#define PARAMFLAG_NONE 0x0
#define PARAMFLAG_FIN 0x1
#define PARAMFLAG_FOUT 0x2
#define PARAMFLAG_FRETVAL 0x8

// Bits to be combined in TYPEATTR's wTypeFlags; a dual, automation-compatible, dispatchable
// interface has 0x40 | 0x100 | 0x1000 = 0x1140.
#define TYPEFLAG_FAPPOBJECT 0x1
#define TYPEFLAG_FCANCREATE 0x2
#define TYPEFLAG_FHIDDEN 0x10
#define TYPEFLAG_FDUAL 0x40
#define TYPEFLAG_FOLEAUTOMATION 0x100
#define TYPEFLAG_FDISPATCHABLE 0x1000

// Marks the interface a coclass offers by default, as reported by GetImplTypeFlags.
#define IMPLTYPEFLAG_FDEFAULT 0x1

// vt decides which union member counts: lptdesc for VT_PTR, lpadesc for VT_CARRAY and hreftype for
// VT_USERDEFINED. For simple types such as VT_I4 or VT_BSTR the union means nothing and must not
// be followed. A pointer to a BSTR is therefore two records, VT_PTR leading to VT_BSTR.
typedef struct tagTYPEDESC {
  union {
    struct tagTYPEDESC* lptdesc;
    void* lpadesc;
    // Only a handle, valid with the ITypeInfo that gave it out; GetRefTypeInfo turns it into the
    // type description.
    HREFTYPE hreftype;
  };
  VARTYPE vt;
} TYPEDESC;

typedef struct tagIDLDESC {
  ULONG dwReserved;
  USHORT wIDLFlags;
} IDLDESC;

typedef struct tagPARAMDESC {
  void* pparamdescex;
  USHORT wParamFlags;
} PARAMDESC;

// Describes one parameter or a return value. The union's two views share storage, so read the one
// that was filled in.
typedef struct tagELEMDESC {
  TYPEDESC tdesc;
  union {
    IDLDESC idldesc;
    PARAMDESC paramdesc;
  };
} ELEMDESC;

// One function's description, obtained from GetFuncDesc and given back to the same ITypeInfo with
// ReleaseFuncDesc, since the arrays it points to belong to that object.
typedef struct tagFUNCDESC {
  MEMBERID memid;
  SCODE* lprgscode;
  // Holds cParams entries in declaration order; the return type is not among them but in
  // elemdescFunc.
  ELEMDESC* lprgelemdescParam;
  FUNCKIND funckind;
  INVOKEKIND invkind;
  CALLCONV callconv;
  SHORT cParams;
  SHORT cParamsOpt;
  // A byte offset into the function table, not an index. With 8-byte pointers, the first method
  // after IDispatch's seven entries is at 7 * 8 = 56.
  SHORT oVft;
  SHORT cScodes;
  ELEMDESC elemdescFunc;
  WORD wFuncFlags;
} FUNCDESC;

// A type's summary, given back with ReleaseTypeAttr. Its counts bound the index arguments
// elsewhere: GetFuncDesc takes 0 to cFuncs - 1, GetRefTypeOfImplType and GetImplTypeFlags 0 to
// cImplTypes - 1.
typedef struct tagTYPEATTR {
  GUID guid;
  LCID lcid;
  DWORD dwReserved;
  MEMBERID memidConstructor;
  MEMBERID memidDestructor;
  LPOLESTR lpstrSchema;
  ULONG cbSizeInstance;
  TYPEKIND typekind;
  WORD cFuncs;
  WORD cVars;
  WORD cImplTypes;
  // The table's size in bytes, like oVft, so it depends on the pointer size.
  WORD cbSizeVft;
  WORD cbAlignment;
  WORD wTypeFlags;
  WORD wMajorVerNum;
  WORD wMinorVerNum;
  // Has a meaning only when typekind is TKIND_ALIAS.
  TYPEDESC tdescAlias;
  IDLDESC idldescType;
} TYPEATTR;

// Needed before the IDispatch table is declared. In C, a struct first named inside a parameter
// list is local to that list, so GetTypeInfo would otherwise take a type unrelated to the later
// ITypeInfo.
struct ITypeInfo;

// Entries 0 to 2 of each interface's table here. A pointer obtained through QueryInterface carries
// a reference that the caller must release.
#define DAX_IUNKNOWN_METHODS(I)                                                 \
  DAX_METHOD(HRESULT, QueryInterface, (DAX_THIS(I) REFIID riid, void** object)) \
  DAX_METHOD(ULONG, AddRef, (DAX_THIS_ONLY(I)))                                 \
  DAX_METHOD(ULONG, Release, (DAX_THIS_ONLY(I)))

// Entries 3 to 6, right after IUnknown's. A caller first maps names to dispids with GetIDsOfNames,
// then passes one to Invoke, whose params hold the arguments in reverse order, the last one first.
#define DAX_IDISPATCH_METHODS(I)                                                                   \
  DAX_METHOD(HRESULT, GetTypeInfoCount, (DAX_THIS(I) UINT * count))                                \
  DAX_METHOD(HRESULT, GetTypeInfo, (DAX_THIS(I) UINT index, LCID lcid, struct ITypeInfo * *info))  \
  DAX_METHOD(HRESULT, GetIDsOfNames,                                                               \
             (DAX_THIS(I) REFIID riid, LPOLESTR * names, UINT count, LCID lcid, DISPID * dispids)) \
  DAX_METHOD(HRESULT, Invoke,                                                                      \
             (DAX_THIS(I) DISPID dispid, REFIID riid, LCID lcid, WORD flags, DISPPARAMS * params,  \
              VARIANT * result, EXCEPINFO * exception, UINT * arg_error))

/* The entries GetTypeComp, GetVarDesc, GetDllEntry, AddressOfMember,
   CreateInstance, GetMops, GetContainingTypeLib and ReleaseVarDesc keep their
   places but answer E_NOTIMPL (void pointers stand for the types they use). */
#define DAX_ITYPEINFO_METHODS(I)                                                                 \
  DAX_METHOD(HRESULT, GetTypeAttr, (DAX_THIS(I) TYPEATTR * *attr))                               \
  DAX_METHOD(HRESULT, GetTypeComp, (DAX_THIS(I) void** comp))                                    \
  DAX_METHOD(HRESULT, GetFuncDesc, (DAX_THIS(I) UINT index, FUNCDESC * *desc))                   \
  DAX_METHOD(HRESULT, GetVarDesc, (DAX_THIS(I) UINT index, void** desc))                         \
  DAX_METHOD(HRESULT, GetNames,                                                                  \
             (DAX_THIS(I) MEMBERID memid, BSTR * names, UINT max_names, UINT * count))           \
  DAX_METHOD(HRESULT, GetRefTypeOfImplType, (DAX_THIS(I) UINT index, HREFTYPE * ref))            \
  DAX_METHOD(HRESULT, GetImplTypeFlags, (DAX_THIS(I) UINT index, INT * flags))                   \
  DAX_METHOD(HRESULT, GetIDsOfNames, (DAX_THIS(I) LPOLESTR * names, UINT count, MEMBERID * ids)) \
  DAX_METHOD(HRESULT, Invoke,                                                                    \
             (DAX_THIS(I) void* instance, MEMBERID memid, WORD flags, DISPPARAMS* params,        \
              VARIANT* result, EXCEPINFO* exception, UINT* arg_error))                           \
  DAX_METHOD(HRESULT, GetDocumentation,                                                          \
             (DAX_THIS(I) MEMBERID memid, BSTR * name, BSTR * doc, DWORD * help_context,         \
              BSTR * help_file))                                                                 \
  DAX_METHOD(                                                                                    \
      HRESULT, GetDllEntry,                                                                      \
      (DAX_THIS(I) MEMBERID memid, INVOKEKIND kind, BSTR * dll, BSTR * name, WORD * ordinal))    \
  DAX_METHOD(HRESULT, GetRefTypeInfo, (DAX_THIS(I) HREFTYPE ref, struct ITypeInfo * *info))      \
  DAX_METHOD(HRESULT, AddressOfMember,                                                           \
             (DAX_THIS(I) MEMBERID memid, INVOKEKIND kind, void** address))                      \
  DAX_METHOD(HRESULT, CreateInstance,                                                            \
             (DAX_THIS(I) struct IUnknown * outer, REFIID riid, void** object))                  \
  DAX_METHOD(HRESULT, GetMops, (DAX_THIS(I) MEMBERID memid, BSTR * mops))                        \
  DAX_METHOD(HRESULT, GetContainingTypeLib, (DAX_THIS(I) void** library, UINT* index))           \
  DAX_METHOD(void, ReleaseTypeAttr, (DAX_THIS(I) TYPEATTR * attr))                               \
  DAX_METHOD(void, ReleaseFuncDesc, (DAX_THIS(I) FUNCDESC * desc))                               \
  DAX_METHOD(void, ReleaseVarDesc, (DAX_THIS(I) void* desc))

// A non-null outer asks for an object to be aggregated into another. LockServer calls must be
// balanced, one FALSE for each TRUE.
#define DAX_ICLASSFACTORY_METHODS(I)                                            \
  DAX_METHOD(HRESULT, CreateInstance,                                           \
             (DAX_THIS(I) struct IUnknown * outer, REFIID riid, void** object)) \
  DAX_METHOD(HRESULT, LockServer, (DAX_THIS(I) BOOL lock))

// The reading side of an error object. Strings come back as BSTRs that the caller frees with
// SysFreeString.
#define DAX_IERRORINFO_METHODS(I)                                  \
  DAX_METHOD(HRESULT, GetGUID, (DAX_THIS(I) GUID * guid))          \
  DAX_METHOD(HRESULT, GetSource, (DAX_THIS(I) BSTR * source))      \
  DAX_METHOD(HRESULT, GetDescription, (DAX_THIS(I) BSTR * text))   \
  DAX_METHOD(HRESULT, GetHelpFile, (DAX_THIS(I) BSTR * help_file)) \
  DAX_METHOD(HRESULT, GetHelpContext, (DAX_THIS(I) DWORD * help_context))

// The writing side. CreateErrorInfo yields this interface while SetErrorInfo takes an IErrorInfo,
// so the maker fills the object in, queries it for IErrorInfo and then sets it.
#define DAX_ICREATEERRORINFO_METHODS(I)                              \
  DAX_METHOD(HRESULT, SetGUID, (DAX_THIS(I) REFGUID guid))           \
  DAX_METHOD(HRESULT, SetSource, (DAX_THIS(I) LPOLESTR source))      \
  DAX_METHOD(HRESULT, SetDescription, (DAX_THIS(I) LPOLESTR text))   \
  DAX_METHOD(HRESULT, SetHelpFile, (DAX_THIS(I) LPOLESTR help_file)) \
  DAX_METHOD(HRESULT, SetHelpContext, (DAX_THIS(I) DWORD help_context))

// S_OK says that methods of riid leave an error object when they fail, S_FALSE that they do not; a
// client asks this before it trusts GetErrorInfo.
#define DAX_ISUPPORTERRORINFO_METHODS(I) \
  DAX_METHOD(HRESULT, InterfaceSupportsErrorInfo, (DAX_THIS(I) REFIID riid))

// Hands out the description of the object's coclass rather than of one interface; the caller
// releases it.
#define DAX_IPROVIDECLASSINFO_METHODS(I) \
  DAX_METHOD(HRESULT, GetClassInfo, (DAX_THIS(I) struct ITypeInfo * *info))

#ifdef __cplusplus
}  // extern "C"

// IUnknown has to come first, as the others derive from it and need its complete definition.
DAX_ROOT_INTERFACE(IUnknown, DAX_IUNKNOWN_METHODS)
DAX_INTERFACE(IDispatch, IUnknown, DAX_IDISPATCH_METHODS)
DAX_INTERFACE(ITypeInfo, IUnknown, DAX_ITYPEINFO_METHODS)
DAX_INTERFACE(IClassFactory, IUnknown, DAX_ICLASSFACTORY_METHODS)
DAX_INTERFACE(IErrorInfo, IUnknown, DAX_IERRORINFO_METHODS)
DAX_INTERFACE(ICreateErrorInfo, IUnknown, DAX_ICREATEERRORINFO_METHODS)
DAX_INTERFACE(ISupportErrorInfo, IUnknown, DAX_ISUPPORTERRORINFO_METHODS)
DAX_INTERFACE(IProvideClassInfo, IUnknown, DAX_IPROVIDECLASSINFO_METHODS)

extern "C" {
#else
// The C tables are flat, so each of these lists repeats IUnknown's three entries in front of its
// own. IDispatch thus has 3 + 4 = 7, with Invoke at index 6, just as inheritance arranges it in
// C++.
#define DAX_IDISPATCH_ALL(I) DAX_IUNKNOWN_METHODS(I) DAX_IDISPATCH_METHODS(I)
#define DAX_ITYPEINFO_ALL(I) DAX_IUNKNOWN_METHODS(I) DAX_ITYPEINFO_METHODS(I)
#define DAX_ICLASSFACTORY_ALL(I) DAX_IUNKNOWN_METHODS(I) DAX_ICLASSFACTORY_METHODS(I)
#define DAX_IERRORINFO_ALL(I) DAX_IUNKNOWN_METHODS(I) DAX_IERRORINFO_METHODS(I)
#define DAX_ICREATEERRORINFO_ALL(I) DAX_IUNKNOWN_METHODS(I) DAX_ICREATEERRORINFO_METHODS(I)
#define DAX_ISUPPORTERRORINFO_ALL(I) DAX_IUNKNOWN_METHODS(I) DAX_ISUPPORTERRORINFO_METHODS(I)
#define DAX_IPROVIDECLASSINFO_ALL(I) DAX_IUNKNOWN_METHODS(I) DAX_IPROVIDECLASSINFO_METHODS(I)

// IUnknown has no base, so its own list is already the whole table.
DAX_INTERFACE_C(IUnknown, DAX_IUNKNOWN_METHODS)
DAX_INTERFACE_C(IDispatch, DAX_IDISPATCH_ALL)
DAX_INTERFACE_C(ITypeInfo, DAX_ITYPEINFO_ALL)
DAX_INTERFACE_C(IClassFactory, DAX_ICLASSFACTORY_ALL)
DAX_INTERFACE_C(IErrorInfo, DAX_IERRORINFO_ALL)
DAX_INTERFACE_C(ICreateErrorInfo, DAX_ICREATEERRORINFO_ALL)
DAX_INTERFACE_C(ISupportErrorInfo, DAX_ISUPPORTERRORINFO_ALL)
DAX_INTERFACE_C(IProvideClassInfo, DAX_IPROVIDECLASSINFO_ALL)
#endif

/* The per-thread error object: CreateErrorInfo makes an empty one,
   SetErrorInfo makes it the thread's (null clears), GetErrorInfo hands the
   thread's over and clears it (S_FALSE and null when there is none). */
DAX_API HRESULT CreateErrorInfo(ICreateErrorInfo** info);
DAX_API HRESULT SetErrorInfo(ULONG reserved, IErrorInfo* info);
// Reading takes the error away from the thread: a second call finds none, and a caller that wants
// to pass the error on has to set it again.
DAX_API HRESULT GetErrorInfo(ULONG reserved, IErrorInfo** info);

#ifdef __cplusplus
}  // extern "C"
#endif

#endif /* !_WIN32 */
#endif
