/* Automation types with the names and layouts of the Windows ones, so that a
   Windows build can use the system's own headers instead of this one.
   Usable from C and C++. */
#ifndef DRAVELTAX_AUTOMATION_TYPES_H
#define DRAVELTAX_AUTOMATION_TYPES_H

#include <stddef.h>
#include <stdint.h>

#include "core/dax_api.h"

/* Header constants a C file may leave unused. */
#if defined(__GNUC__)
#define DAX_UNUSED __attribute__((unused))
#else
#define DAX_UNUSED
#endif

#if defined(_WIN32)
/* Brings OLE Automation (oleauto.h) in through ole2.h. */
#include <windows.h>

#ifdef __cplusplus
/* The driver keeps its texts as char16_t; the system's wide characters are
   the same UTF-16 code units under another type. */
inline BSTR SysAllocStringLen(const char16_t* text, UINT length) {
  return SysAllocStringLen(reinterpret_cast<const OLECHAR*>(text), length);
}
inline BSTR SysAllocString(const char16_t* text) {
  return SysAllocString(reinterpret_cast<const OLECHAR*>(text));
}
#endif
#else

#ifdef __cplusplus
extern "C" {
#endif

#define STDMETHODCALLTYPE

typedef int32_t HRESULT;
typedef int32_t LONG;
typedef uint32_t ULONG;
typedef int16_t SHORT;
typedef uint16_t USHORT;
typedef uint8_t BYTE;
typedef uint16_t WORD;
typedef uint32_t DWORD;
typedef int64_t LONGLONG;
typedef uint64_t ULONGLONG;
typedef char CHAR;
typedef float FLOAT;
/* Days since 30 December 1899; the fraction is the time of day. */
typedef double DATE;
typedef int32_t BOOL;
typedef double DOUBLE;
typedef uint32_t UINT;
typedef int32_t INT;
typedef int32_t SCODE;
typedef uint32_t LCID;
typedef int32_t DISPID;
typedef DISPID MEMBERID;
typedef uint32_t HREFTYPE;
typedef uint16_t VARTYPE;
typedef int16_t VARIANT_BOOL;
#ifdef __cplusplus
typedef char16_t OLECHAR;
#else
typedef uint16_t OLECHAR;
#endif
typedef OLECHAR* BSTR;
typedef OLECHAR* LPOLESTR;
typedef const OLECHAR* LPCOLESTR;

#ifndef TRUE
#define TRUE 1
#define FALSE 0
#endif

#define VARIANT_TRUE ((VARIANT_BOOL)-1)
#define VARIANT_FALSE ((VARIANT_BOOL)0)

#define S_OK ((HRESULT)0)
#define S_FALSE ((HRESULT)1)
#define E_NOTIMPL ((HRESULT)0x80004001)
#define E_NOINTERFACE ((HRESULT)0x80004002)
#define E_POINTER ((HRESULT)0x80004003)
#define E_FAIL ((HRESULT)0x80004005)
#define E_UNEXPECTED ((HRESULT)0x8000FFFF)
#define E_OUTOFMEMORY ((HRESULT)0x8007000E)
#define E_INVALIDARG ((HRESULT)0x80070057)
#define CLASS_E_NOAGGREGATION ((HRESULT)0x80040110)
#define CLASS_E_CLASSNOTAVAILABLE ((HRESULT)0x80040111)
#define REGDB_E_CLASSNOTREG ((HRESULT)0x80040154)
#define REGDB_E_READREGDB ((HRESULT)0x80040150)
#define REGDB_E_WRITEREGDB ((HRESULT)0x80040151)
#define CO_E_CLASSSTRING ((HRESULT)0x800401F3)
#define CO_E_DLLNOTFOUND ((HRESULT)0x800401F8)
#define CO_E_ERRORINDLL ((HRESULT)0x800401F9)
#define DISP_E_UNKNOWNINTERFACE ((HRESULT)0x80020001)
#define DISP_E_MEMBERNOTFOUND ((HRESULT)0x80020003)
#define DISP_E_PARAMNOTFOUND ((HRESULT)0x80020004)
#define DISP_E_TYPEMISMATCH ((HRESULT)0x80020005)
#define DISP_E_UNKNOWNNAME ((HRESULT)0x80020006)
#define DISP_E_NONAMEDARGS ((HRESULT)0x80020007)
#define DISP_E_BADVARTYPE ((HRESULT)0x80020008)
#define DISP_E_EXCEPTION ((HRESULT)0x80020009)
#define DISP_E_OVERFLOW ((HRESULT)0x8002000A)
#define DISP_E_BADINDEX ((HRESULT)0x8002000B)
#define DISP_E_BADPARAMCOUNT ((HRESULT)0x8002000E)
#define DISP_E_PARAMNOTOPTIONAL ((HRESULT)0x8002000F)
#define TYPE_E_ELEMENTNOTFOUND ((HRESULT)0x8002802B)
#define TYPE_E_LIBNOTREGISTERED ((HRESULT)0x8002801D)

#define SUCCEEDED(hr) (((HRESULT)(hr)) >= 0)
#define FAILED(hr) (((HRESULT)(hr)) < 0)

/* The 64-bit fixed-point currency: the value times 10000. */
typedef union tagCY {
  struct {
    ULONG Lo;
    LONG Hi;
  };
  LONGLONG int64;
} CY;

typedef struct _GUID {
  uint32_t Data1;
  uint16_t Data2;
  uint16_t Data3;
  uint8_t Data4[8];
} GUID;
typedef GUID IID;
typedef GUID CLSID;
#ifdef __cplusplus
#define REFIID const IID&
#define REFCLSID const CLSID&
#define REFGUID const GUID&
#else
#define REFIID const IID*
#define REFCLSID const CLSID*
#define REFGUID const GUID*
#endif

enum VARENUM {
  VT_EMPTY = 0,
  VT_NULL = 1,
  VT_I2 = 2,
  VT_I4 = 3,
  VT_R4 = 4,
  VT_R8 = 5,
  VT_CY = 6,
  VT_DATE = 7,
  VT_BSTR = 8,
  VT_DISPATCH = 9,
  VT_ERROR = 10,
  VT_BOOL = 11,
  VT_VARIANT = 12,
  VT_UNKNOWN = 13,
  VT_DECIMAL = 14,
  VT_I1 = 16,
  VT_UI1 = 17,
  VT_UI2 = 18,
  VT_UI4 = 19,
  VT_I8 = 20,
  VT_UI8 = 21,
  VT_INT = 22,
  VT_UINT = 23,
  VT_HRESULT = 25,
  VT_PTR = 26,
  VT_USERDEFINED = 29,
  VT_BYREF = 0x4000
};

/* A 96-bit integer scaled down by a power of ten (scale, 0 to 28). */
typedef struct tagDEC {
  USHORT wReserved;
  BYTE scale;
  BYTE sign; /* DECIMAL_NEG or 0 */
  ULONG Hi32;
  ULONGLONG Lo64;
} DECIMAL;
#define DECIMAL_NEG ((BYTE)0x80)

/* A DECIMAL fills the whole VARIANT, its wReserved standing where vt is. */
typedef struct tagVARIANT {
  union {
    struct {
      VARTYPE vt;
      WORD wReserved1;
      WORD wReserved2;
      WORD wReserved3;
      union {
        LONGLONG llVal;
        ULONGLONG ullVal;
        LONG lVal;
        ULONG ulVal;
        INT intVal;
        UINT uintVal;
        CHAR cVal;
        BYTE bVal;
        SHORT iVal;
        USHORT uiVal;
        FLOAT fltVal;
        DOUBLE dblVal;
        DATE date;
        VARIANT_BOOL boolVal;
        HRESULT scode;
        CY cyVal;
        BSTR bstrVal;
        CHAR* pcVal;
        BYTE* pbVal;
        SHORT* piVal;
        USHORT* puiVal;
        LONG* plVal;
        ULONG* pulVal;
        LONGLONG* pllVal;
        ULONGLONG* pullVal;
        INT* pintVal;
        UINT* puintVal;
        FLOAT* pfltVal;
        DOUBLE* pdblVal;
        DATE* pdate;
        VARIANT_BOOL* pboolVal;
        CY* pcyVal;
        DECIMAL* pdecVal;
        BSTR* pbstrVal;
        struct tagVARIANT* pvarVal;
        struct IUnknown* punkVal;
        struct IDispatch* pdispVal;
        void* byref;
        struct {
          void* pvRecord;
          void* pRecInfo;
        } brecord;
      };
    };
    DECIMAL decVal;
  };
} VARIANT;

#define V_VT(v) ((v)->vt)
#define V_I2(v) ((v)->iVal)
#define V_I4(v) ((v)->lVal)
#define V_UI1(v) ((v)->bVal)
#define V_R8(v) ((v)->dblVal)
#define V_BOOL(v) ((v)->boolVal)
#define V_CY(v) ((v)->cyVal)
#define V_BSTR(v) ((v)->bstrVal)
#define V_BSTRREF(v) ((v)->pbstrVal)
#define V_I4REF(v) ((v)->plVal)
#define V_BYREF(v) ((v)->byref)
#define V_VARIANTREF(v) ((v)->pvarVal)
#define V_UNKNOWN(v) ((v)->punkVal)
#define V_DISPATCH(v) ((v)->pdispVal)
#define V_ERROR(v) ((v)->scode)
typedef VARIANT VARIANTARG;

typedef struct tagDISPPARAMS {
  VARIANTARG* rgvarg;
  DISPID* rgdispidNamedArgs;
  UINT cArgs;
  UINT cNamedArgs;
} DISPPARAMS;

typedef struct tagEXCEPINFO {
  WORD wCode;
  WORD wReserved;
  BSTR bstrSource;
  BSTR bstrDescription;
  BSTR bstrHelpFile;
  DWORD dwHelpContext;
  void* pvReserved;
  HRESULT(STDMETHODCALLTYPE* pfnDeferredFillIn)(struct tagEXCEPINFO*);
  HRESULT scode;
} EXCEPINFO;

#define VARIANT_ALPHABOOL 0x2

#define DISPATCH_METHOD 0x1
#define DISPATCH_PROPERTYGET 0x2
#define DISPATCH_PROPERTYPUT 0x4
#define DISPATCH_PROPERTYPUTREF 0x8
#define DISPID_UNKNOWN (-1)
#define MEMBERID_NIL DISPID_UNKNOWN

/* Length-prefixed UTF-16 strings: a 32-bit byte count precedes the text and a
   zero code unit follows it; a null BSTR is the empty text. */
DAX_API BSTR SysAllocString(const OLECHAR* text);
DAX_API BSTR SysAllocStringLen(const OLECHAR* text, UINT length);
DAX_API void SysFreeString(BSTR text);
DAX_API UINT SysStringLen(BSTR text);
DAX_API UINT SysStringByteLen(BSTR text);

DAX_API void VariantInit(VARIANT* value);
/* Frees what the value owns (a BSTR, a reference on an object); references
   (VT_BYREF) own nothing. */
DAX_API HRESULT VariantClear(VARIANT* value);
DAX_API HRESULT VariantCopy(VARIANT* destination, const VARIANT* source);
/* Converts to VT_I4 or VT_BSTR from the integer types, VT_R4, VT_R8,
   VT_CY, VT_DATE, VT_DECIMAL, VT_BOOL, VT_BSTR, VT_EMPTY and references to
   them or to a VARIANT, as the system does in the en-US locale; destination
   may be source. Numbers round half to even; texts read blanks, a sign,
   a decimal point ".", an exponent and &H or &O numbers; numbers are
   written with 15 significant digits (7 for VT_R4); VT_BOOL becomes "-1"
   or "0", or "True" or "False" with VARIANT_ALPHABOOL. DISP_E_OVERFLOW when
   the value does not fit, DISP_E_TYPEMISMATCH for a text that is no
   number. */
DAX_API HRESULT VariantChangeType(VARIANT* destination, const VARIANT* source, USHORT flags,
                                  VARTYPE type);

#ifdef __cplusplus
}
#endif

#endif /* !_WIN32 */
#endif
