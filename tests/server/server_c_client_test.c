/* A C client of libDraveltAX.so: it reaches the object through the C view
   of the interfaces, so the function tables must have the layout the
   header declares. */
#include <stdio.h>
#include <string.h>

#include "server/draveltax.h"

/* Gets the class factory, creates one object and calls it through its function table, first
   directly and then by name through IDispatch. Failed checks are counted here and decide the exit
   code. The unload answer is asked while the object lives and again after the last release, so
   every reference taken in between must be given back. */
static int failures = 0;

/* A failed check prints and goes on, so later code needs its own guard before using a pointer. The
   loop form makes the macro a single statement. */
#define CHECK(condition)                                              \
  do {                                                                \
    if (!(condition)) {                                               \
      fprintf(stderr, "%s:%d: %s\n", __FILE__, __LINE__, #condition); \
      ++failures;                                                     \
    }                                                                 \
  } while (0)

/* Takes at most 63 characters, leaving room for the terminator; the rest is dropped. The caller
   frees the result. */
static BSTR Text(const char* ascii) {
  OLECHAR wide[64];
  size_t i = 0;
  for (; ascii[i] != 0 && i < 63; ++i) wide[i] = (OLECHAR)ascii[i];
  wide[i] = 0;
  return SysAllocString(wide);
}

/* The length is compared first, so text is not indexed when it is shorter. A null BSTR has length
   0 and equals "". */
static int Equals(BSTR text, const char* ascii) {
  size_t n = strlen(ascii);
  if (SysStringLen(text) != n) return 0;
  for (size_t i = 0; i < n; ++i)
    if (text[i] != (OLECHAR)ascii[i]) return 0;
  return 1;
}

int main(void) {
  IClassFactory* factory = NULL;
  CHECK(DllGetClassObject(&CLSID_Func, &IID_IClassFactory, (void**)&factory) == S_OK);
  if (factory == NULL) return 1;
  IFunc* func = NULL;
  CHECK(factory->lpVtbl->CreateInstance(factory, NULL, &IID_IFunc, (void**)&func) == S_OK);
  if (func == NULL) return 1;
  CHECK(DllCanUnloadNow() == S_FALSE);

  BSTR version = NULL;
  CHECK(func->lpVtbl->GetDllVer(func, &version) == S_OK);
  CHECK(Equals(version, "270502-16.00"));
  SysFreeString(version);

  /* The first and the last entries, and one from the middle. */
  BSTR host = Text("127.0.0.1");
  LONG result = -1;
  CHECK(func->lpVtbl->OpenTCPDLL(func, host, host, host, 4001, 0, &result) == S_OK);
  CHECK(result == 0);
  /* The TCP link is still open, so opening a port is refused with 178, and the next call reads the
     same code back as the last error. */
  CHECK(func->lpVtbl->OpenDLL(func, host, host, host, 0, &result) == S_OK);
  CHECK(result == 178);
  CHECK(func->lpVtbl->GetLastDllError(func, &result) == S_OK);
  CHECK(result == 178);
  CHECK(func->lpVtbl->CloseDLL(func, &result) == S_OK);
  CHECK(result == 0);
  /* Twelve numbers stand before the result pointer, which must still arrive in its place. Only
     E_POINTER is ruled out here. */
  CHECK(func->lpVtbl->AddPosField2(func, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, &result) !=
        E_POINTER);
  SysFreeString(host);

  /* Late-bound through the same table. */
  OLECHAR name[] = {'G', 'e', 't', 'D', 'l', 'l', 'V', 'e', 'r', 0};
  LPOLESTR names[1] = {name};
  DISPID id = 0;
  CHECK(func->lpVtbl->GetIDsOfNames(func, &IID_NULL, names, 1, 0, &id) == S_OK);
  CHECK(id == 55);
  DISPPARAMS none = {NULL, NULL, 0, 0};
  VARIANT answer;
  VariantInit(&answer);
  CHECK(func->lpVtbl->Invoke(func, id, &IID_NULL, 0, DISPATCH_METHOD, &none, &answer, NULL, NULL) ==
        S_OK);
  /* The variant owns the returned string, so VariantClear frees it. */
  CHECK(answer.vt == VT_BSTR && Equals(answer.bstrVal, "270502-16.00"));
  VariantClear(&answer);

  IDispatch* dispatch = NULL;
  CHECK(func->lpVtbl->QueryInterface(func, &IID_IDispatch, (void**)&dispatch) == S_OK);
  UINT count = 0;
  CHECK(dispatch->lpVtbl->GetTypeInfoCount(dispatch, &count) == S_OK && count == 1);
  dispatch->lpVtbl->Release(dispatch);

  /* Seven entries come from the bases, three of IUnknown and four of IDispatch, and 107 are the
     interface's own. With 8-byte pointers that is 114 * 8 = 912 bytes. */
  CHECK(sizeof(IFuncVtbl) == (7 + 107) * sizeof(void*));
  func->lpVtbl->Release(func);
  factory->lpVtbl->Release(factory);
  CHECK(DllCanUnloadNow() == S_OK);
  if (failures == 0) printf("all checks passed\n");
  return failures == 0 ? 0 : 1;
}
