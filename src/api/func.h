// TFunc: the driver's automation class. It has no fields of its own; every
// object works on the one process-wide DriverState.
#pragma once

#include "automation/automation_types.h"
#include "automation/ifunc_methods.h"

namespace dax {

class TFunc {
 public:
#define DAX_IN_I4(name) LONG name,
#define DAX_IN_BSTR(name) BSTR name,
#define DAX_INOUT_BSTR(name) BSTR *name,
#define DAX_RETVAL_I4 LONG
#define DAX_RETVAL_BSTR BSTR
#define DAX_RETVAL_CY CY
#define DAX_DECLARE_METHOD(dispid, name, ret, params) \
  HRESULT STDMETHODCALLTYPE name(params DAX_RETVAL_##ret* RetVal);
  DAX_IFUNC_METHODS(DAX_DECLARE_METHOD)
#undef DAX_DECLARE_METHOD
#undef DAX_RETVAL_CY
#undef DAX_RETVAL_BSTR
#undef DAX_RETVAL_I4
#undef DAX_INOUT_BSTR
#undef DAX_IN_BSTR
#undef DAX_IN_I4
};

}  // namespace dax
