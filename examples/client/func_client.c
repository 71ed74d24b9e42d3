/* The same from C: IFunc is a struct with a pointer to its function table,
   and every call passes the object first. */
#include <DraveltAX/draveltax.h>
#include <stdio.h>

int main(void) {
  IClassFactory* factory = NULL;
  IFunc* func = NULL;
  BSTR version = NULL;
  LONG result = -1;
  UINT i;
  HRESULT hr = DllGetClassObject(&CLSID_Func, &IID_IClassFactory, (void**)&factory);
  if (FAILED(hr)) {
    fprintf(stderr, "DllGetClassObject failed: 0x%08X\n", (unsigned)hr);
    return 1;
  }
  hr = factory->lpVtbl->CreateInstance(factory, NULL, &IID_IFunc, (void**)&func);
  factory->lpVtbl->Release(factory);
  if (FAILED(hr)) {
    fprintf(stderr, "CreateInstance failed: 0x%08X\n", (unsigned)hr);
    return 1;
  }
  func->lpVtbl->GetDllVer(func, &version);
  func->lpVtbl->CloseDLL(func, &result);
  printf("version ");
  for (i = 0; i < SysStringLen(version); ++i) putchar(version[i] < 0x80 ? (char)version[i] : '?');
  printf(", CloseDLL gives %d\n", (int)result);
  SysFreeString(version);
  func->lpVtbl->Release(func);
  return 0;
}
