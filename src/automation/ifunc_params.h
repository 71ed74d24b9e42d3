/* One method's parameter list expanded twice in the same place, as
   declarations and as the names to pass on: define DAX_IN_I4, DAX_IN_BSTR
   and DAX_INOUT_BSTR as the DAX_TUPLE_ forms, then DAX_PARAM_DECLS(params)
   gives "LONG a, BSTR b, " and DAX_PARAM_NAMES(params) "a, b, ". The two
   macros of each pair take turns, since a macro cannot expand itself. */
#ifndef DRAVELTAX_IFUNC_PARAMS_H
#define DRAVELTAX_IFUNC_PARAMS_H

#define DAX_TUPLE_IN_I4(n) (I4, n)
#define DAX_TUPLE_IN_BSTR(n) (BSTR, n)
#define DAX_TUPLE_INOUT_BSTR(n) (INOUT_BSTR, n)

#define DAX_PARAM_DECLS(params) DAX_DECL_A params(END, _)
#define DAX_PARAM_NAMES(params) DAX_NAME_A params(END, _)

#define DAX_DECL_A(type, n) DAX_DECL_A_##type(n)
#define DAX_DECL_B(type, n) DAX_DECL_B_##type(n)
#define DAX_DECL_A_I4(n) LONG n, DAX_DECL_B
#define DAX_DECL_B_I4(n) LONG n, DAX_DECL_A
#define DAX_DECL_A_BSTR(n) BSTR n, DAX_DECL_B
#define DAX_DECL_B_BSTR(n) BSTR n, DAX_DECL_A
#define DAX_DECL_A_INOUT_BSTR(n) BSTR *n, DAX_DECL_B
#define DAX_DECL_B_INOUT_BSTR(n) BSTR *n, DAX_DECL_A
#define DAX_DECL_A_END(n)
#define DAX_DECL_B_END(n)

#define DAX_NAME_A(type, n) DAX_NAME_A_##type(n)
#define DAX_NAME_B(type, n) DAX_NAME_B_##type(n)
#define DAX_NAME_A_I4(n) n, DAX_NAME_B
#define DAX_NAME_B_I4(n) n, DAX_NAME_A
#define DAX_NAME_A_BSTR(n) n, DAX_NAME_B
#define DAX_NAME_B_BSTR(n) n, DAX_NAME_A
#define DAX_NAME_A_INOUT_BSTR(n) n, DAX_NAME_B
#define DAX_NAME_B_INOUT_BSTR(n) n, DAX_NAME_A
#define DAX_NAME_A_END(n)
#define DAX_NAME_B_END(n)

#endif
