// Creates a Func object from the library's class factory and calls it
// through IFunc's function table. No register is needed for these calls.
#include <DraveltAX/draveltax.h>

#include <cstdio>
#include <string>

static std::string Narrow(BSTR text) {
  std::string out;
  for (UINT i = 0; i < SysStringLen(text); ++i) out += text[i] < 0x80 ? char(text[i]) : '?';
  return out;
}

int main() {
  IClassFactory* factory = nullptr;
  HRESULT hr = DllGetClassObject(CLSID_Func, IID_IClassFactory, reinterpret_cast<void**>(&factory));
  if (FAILED(hr)) {
    std::fprintf(stderr, "DllGetClassObject failed: 0x%08X\n", unsigned(hr));
    return 1;
  }
  IFunc* func = nullptr;
  hr = factory->CreateInstance(nullptr, IID_IFunc, reinterpret_cast<void**>(&func));
  factory->Release();
  if (FAILED(hr)) {
    std::fprintf(stderr, "CreateInstance failed: 0x%08X\n", unsigned(hr));
    return 1;
  }

  BSTR version = nullptr;
  func->GetDllVer(&version);
  LONG bit = -1;
  func->CheckStatusNum(5, 0, &bit);
  LONG result = -1;
  func->CloseDLL(&result);  // nothing is open: 177
  std::printf("version %s, bit 0 of 5 is %d, CloseDLL gives %d\n", Narrow(version).c_str(),
              int(bit), int(result));
  SysFreeString(version);
  func->Release();
  return 0;
}
