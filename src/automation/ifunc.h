/* IFunc, the driver's dual interface: after IUnknown's three and IDispatch's
   four entries come the methods in the order of the method list, each
   ending with its [out,retval] parameter. C++ sees an abstract class, C a
   struct with lpVtbl. */
#ifndef DRAVELTAX_IFUNC_H
#define DRAVELTAX_IFUNC_H

#include "automation/automation_types.h"
#include "automation/guids.h"
#include "automation/ifunc_methods.h"
#include "automation/interfaces.h"

#if !defined(_WIN32)

#define DAX_IN_I4(name) LONG name,
#define DAX_IN_BSTR(name) BSTR name,
#define DAX_INOUT_BSTR(name) BSTR *name,
#define DAX_IFUNC_RETVAL_I4 LONG
#define DAX_IFUNC_RETVAL_BSTR BSTR
#define DAX_IFUNC_RETVAL_CY CY
#define DAX_IFUNC_ENTRY(dispid, name, ret, params) \
  DAX_METHOD(HRESULT, name, (DAX_THIS(IFunc) params DAX_IFUNC_RETVAL_##ret * RetVal))
#define DAX_IFUNC_OWN_METHODS(I) DAX_IFUNC_METHODS(DAX_IFUNC_ENTRY)

#ifdef __cplusplus
DAX_INTERFACE(IFunc, IDispatch, DAX_IFUNC_OWN_METHODS)
#else
#define DAX_IFUNC_ALL(I) DAX_IUNKNOWN_METHODS(I) DAX_IDISPATCH_METHODS(I) DAX_IFUNC_OWN_METHODS(I)
DAX_INTERFACE_C(IFunc, DAX_IFUNC_ALL)
#undef DAX_IFUNC_ALL
#endif

#undef DAX_IFUNC_OWN_METHODS
#undef DAX_IFUNC_ENTRY
#undef DAX_IFUNC_RETVAL_CY
#undef DAX_IFUNC_RETVAL_BSTR
#undef DAX_IFUNC_RETVAL_I4
#undef DAX_INOUT_BSTR
#undef DAX_IN_BSTR
#undef DAX_IN_I4

#endif /* !_WIN32 */
#endif
