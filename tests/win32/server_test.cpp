// The server on the system's OLE, hosted in the test process with the same
// type library resource as DraveltAX.dll: entry points, factory, dispatch
// through the type information, error information and registration.
#include <gtest/gtest.h>
#include <ocidl.h>
#include <windows.h>

#include <algorithm>
#include <stdexcept>
#include <string>
#include <vector>

#include "api/func.h"
#include "core/driver_state.h"
#include "server/class_factory.h"
#include "server/win32/class_types.h"
#include "server/win32/exports.h"
#include "server/win32/ifunc.h"

namespace {

using dax::server::ClassFactory;

// COM is initialised once on the thread that runs the tests, before the first of them, and closed
// after the last.
class Environment : public ::testing::Environment {
 public:
  void SetUp() override { ASSERT_TRUE(SUCCEEDED(CoInitialize(nullptr))); }
  void TearDown() override { CoUninitialize(); }
};
// The initialiser runs before main, so the environment is registered by the time the tests start.
// googletest takes ownership of it and deletes it.
const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new Environment);

// Owns one reference.
template <class T>
class Ref {
 public:
  Ref() = default;
  ~Ref() { Reset(); }
  // A copy would hold the same pointer without an AddRef, and the two destructors would release it
  // twice.
  Ref(const Ref&) = delete;
  Ref& operator=(const Ref&) = delete;
  T* operator->() const { return p_; }
  T* get() const { return p_; }
  // Drops the old reference first, so a Ref can be filled again without a leak. A failed call that
  // writes nothing leaves it empty.
  T** out() {
    Reset();
    return &p_;
  }
  void** out_void() { return reinterpret_cast<void**>(out()); }
  void Reset() {
    if (p_ != nullptr) p_->Release();
    p_ = nullptr;
  }

 private:
  T* p_ = nullptr;
};

class Text {
 public:
  explicit Text(const wchar_t* text) : b_(SysAllocString(text)) {}
  ~Text() { SysFreeString(b_); }
  Text(const Text&) = delete;
  Text& operator=(const Text&) = delete;
  operator BSTR() const { return b_; }

 private:
  BSTR b_;
};

// A null BSTR counts as an empty string by OLE convention. The length comes from the BSTR itself,
// not from a search for the terminator.
std::wstring Wide(BSTR b) {
  return b == nullptr ? std::wstring() : std::wstring(b, SysStringLen(b));
}

class ServerTest : public ::testing::Test {
 protected:
  void SetUp() override { Reset(); }
  void TearDown() override { Reset(); }
  // Puts back what outlives a single object: the link in the shared driver state, its clock, and
  // the error object of this thread.
  static void Reset() {
    dax::DriverState& s = dax::Driver();
    if (s.LinkOpen) {
      LONG rv = 0;
      dax::TFunc().CloseDLL(&rv);
    }
    // ExceptionGivesErrorInformation swaps in a clock that throws; this undoes it even if that
    // test stops halfway.
    s.Clock = dax::platform::SystemLocalTime;
    // Clears the thread's error object, so a later GetErrorInfo cannot pick up one from an earlier
    // test.
    SetErrorInfo(0, nullptr);
  }

  // Creates the object as a client's OLE would: class object first, then the factory. It returns
  // void because the ASSERT macros need that; a failed one ends this helper only, not the calling
  // test.
  static void NewFunc(Ref<IFunc>& func) {
    Ref<IClassFactory> factory;
    ASSERT_EQ(DllGetClassObject(CLSID_Func, IID_IClassFactory, factory.out_void()), S_OK);
    ASSERT_EQ(factory->CreateInstance(nullptr, IID_IFunc, func.out_void()), S_OK);
  }

  static DISPID IdOf(IFunc* func, const wchar_t* name) {
    // The parameter type is not const, hence the cast, although the names are only read.
    LPOLESTR names[] = {const_cast<LPOLESTR>(name)};
    DISPID id = -1;
    EXPECT_EQ(func->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &id), S_OK) << name;
    return id;
  }

  // Calls a method late-bound; args are in the order of the declaration.
  static HRESULT Call(IFunc* func, const wchar_t* name, std::initializer_list<VARIANT> args,
                      VARIANT* result, EXCEPINFO* exception = nullptr) {
    // DISPPARAMS takes the last argument first: OpenDLL(op, psw, port, 1) goes out as 1, port,
    // psw, op. The VARIANTs are copied as plain structures, so the strings in them still belong to
    // the caller.
    std::vector<VARIANT> reversed(args.begin(), args.end());
    std::reverse(reversed.begin(), reversed.end());
    DISPPARAMS params{reversed.data(), nullptr, static_cast<UINT>(reversed.size()), 0};
    UINT arg_error = 0;
    EXCEPINFO ignored{};
    const HRESULT hr =
        func->Invoke(IdOf(func, name), IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &params,
                     result, exception != nullptr ? exception : &ignored, &arg_error);
    // Without an exception parameter the strings of the record are freed here; with one, the
    // caller must free them. SysFreeString accepts null, so a call that succeeded needs no
    // separate case.
    if (exception == nullptr) {
      SysFreeString(ignored.bstrSource);
      SysFreeString(ignored.bstrDescription);
      SysFreeString(ignored.bstrHelpFile);
    }
    return hr;
  }

  static VARIANT I4(LONG value) {
    VARIANT v;
    VariantInit(&v);
    V_VT(&v) = VT_I4;
    V_I4(&v) = value;
    return v;
  }
  // The BSTR stays owned by the caller's Text.
  static VARIANT Str(BSTR text) {
    VARIANT v;
    VariantInit(&v);
    V_VT(&v) = VT_BSTR;
    V_BSTR(&v) = text;
    return v;
  }
};

TEST_F(ServerTest, ClassObjectOnlyForFunc) {
  // A value other than null, so that the check below shows the failing call cleared it.
  void* object = reinterpret_cast<void*>(1);
  EXPECT_EQ(DllGetClassObject(IID_IFunc, IID_IClassFactory, &object), CLASS_E_CLASSNOTAVAILABLE);
  EXPECT_EQ(object, nullptr);
  Ref<IUnknown> unknown;
  EXPECT_EQ(DllGetClassObject(CLSID_Func, IID_IUnknown, unknown.out_void()), S_OK);
  Ref<IDispatch> dispatch;
  EXPECT_EQ(DllGetClassObject(CLSID_Func, IID_IDispatch, dispatch.out_void()), E_NOINTERFACE);
  EXPECT_EQ(dispatch.get(), nullptr);
}

TEST_F(ServerTest, CanUnloadOnlyWithoutObjectsAndLocks) {
  Ref<IClassFactory> factory;
  ASSERT_EQ(DllGetClassObject(CLSID_Func, IID_IClassFactory, factory.out_void()), S_OK);
  // A class factory in a client's hands does not by itself keep the library loaded; objects and
  // locks do.
  EXPECT_EQ(DllCanUnloadNow(), S_OK);
  {
    // The block ends the Ref, which releases the object before the next check.
    Ref<IFunc> func;
    ASSERT_EQ(factory->CreateInstance(nullptr, IID_IFunc, func.out_void()), S_OK);
    EXPECT_EQ(DllCanUnloadNow(), S_FALSE);
  }
  EXPECT_EQ(DllCanUnloadNow(), S_OK);
  EXPECT_EQ(factory->LockServer(TRUE), S_OK);
  EXPECT_EQ(DllCanUnloadNow(), S_FALSE);
  EXPECT_EQ(factory->LockServer(FALSE), S_OK);
  // One unlock more than there were locks still succeeds and leaves the library free to unload.
  EXPECT_EQ(factory->LockServer(FALSE), S_OK);
  EXPECT_EQ(DllCanUnloadNow(), S_OK);
}

TEST_F(ServerTest, InterfacesOfTheObject) {
  Ref<IFunc> func;
  NewFunc(func);
  Ref<IUnknown> unknown;
  EXPECT_EQ(func->QueryInterface(IID_IUnknown, unknown.out_void()), S_OK);
  Ref<IDispatch> dispatch;
  EXPECT_EQ(func->QueryInterface(IID_IDispatch, dispatch.out_void()), S_OK);
  Ref<IClassFactory> none;
  EXPECT_EQ(func->QueryInterface(IID_IClassFactory, none.out_void()), E_NOINTERFACE);

  // Clients ask this interface whether an error object belongs to the interface they called;
  // S_FALSE is the regular answer for no.
  Ref<ISupportErrorInfo> support;
  ASSERT_EQ(func->QueryInterface(IID_ISupportErrorInfo, support.out_void()), S_OK);
  EXPECT_EQ(support->InterfaceSupportsErrorInfo(IID_IFunc), S_OK);
  EXPECT_EQ(support->InterfaceSupportsErrorInfo(IID_IClassFactory), S_FALSE);

  // GetClassInfo describes the class, whereas GetTypeInfo in the next test describes the IFunc
  // interface; hence the check for a coclass.
  Ref<IProvideClassInfo> provide;
  ASSERT_EQ(func->QueryInterface(IID_IProvideClassInfo, provide.out_void()), S_OK);
  Ref<ITypeInfo> class_info;
  ASSERT_EQ(provide->GetClassInfo(class_info.out()), S_OK);
  TYPEATTR* attributes = nullptr;
  ASSERT_EQ(class_info->GetTypeAttr(&attributes), S_OK);
  EXPECT_EQ(attributes->typekind, TKIND_COCLASS);
  EXPECT_TRUE(IsEqualGUID(attributes->guid, CLSID_Func));
  // The attributes belong to the type information and must go back through it while class_info is
  // still held.
  class_info->ReleaseTypeAttr(attributes);
}

TEST_F(ServerTest, TypeInformationAndNames) {
  Ref<IFunc> func;
  NewFunc(func);
  UINT count = 0;
  EXPECT_EQ(func->GetTypeInfoCount(&count), S_OK);
  EXPECT_EQ(count, 1u);
  Ref<ITypeInfo> info;
  // With a count of 1 the only valid index is 0, so 1 is just past the end.
  EXPECT_EQ(func->GetTypeInfo(1, LOCALE_USER_DEFAULT, info.out()), DISP_E_BADINDEX);
  ASSERT_EQ(func->GetTypeInfo(0, LOCALE_USER_DEFAULT, info.out()), S_OK);
  TYPEATTR* attributes = nullptr;
  ASSERT_EQ(info->GetTypeAttr(&attributes), S_OK);
  EXPECT_TRUE(IsEqualGUID(attributes->guid, IID_IFunc));
  // Adding a method to the interface changes this number, which here is also the id of
  // AddPosField2.
  EXPECT_EQ(attributes->cFuncs, 107);
  EXPECT_NE(attributes->wTypeFlags & TYPEFLAG_FDUAL, 0);
  EXPECT_NE(attributes->wTypeFlags & TYPEFLAG_FHIDDEN, 0);
  info->ReleaseTypeAttr(attributes);

  // Late-bound clients may store these ids in their own compiled code, so methods that exist must
  // keep theirs.
  EXPECT_EQ(IdOf(func.get(), L"OpenDLL"), 1);
  EXPECT_EQ(IdOf(func.get(), L"InitDisplay"), 50);
  EXPECT_EQ(IdOf(func.get(), L"AddPosField2"), 107);
  LPOLESTR unknown[] = {const_cast<LPOLESTR>(L"NoSuchMethod")};
  DISPID id = 0;
  EXPECT_EQ(func->GetIDsOfNames(IID_NULL, unknown, 1, LOCALE_USER_DEFAULT, &id),
            DISP_E_UNKNOWNNAME);
}

TEST_F(ServerTest, LateBoundCallsGiveWhatDirectCallsGive) {
  Ref<IFunc> func;
  NewFunc(func);
  VARIANT result;
  VariantInit(&result);
  // The declared return value arrives in result, while the HRESULT tells only whether the call
  // went through.
  ASSERT_EQ(Call(func.get(), L"GetDllVer", {}, &result), S_OK);
  ASSERT_EQ(V_VT(&result), VT_BSTR);
  EXPECT_EQ(Wide(V_BSTR(&result)), L"270502-16.00");
  // Frees the returned string and empties the VARIANT for the next call.
  VariantClear(&result);

  // A port that is not there: the same code whichever way the call comes.
  Text op(L"Operator"), psw(L""), port(L"COM42");
  LONG direct = 0;
  ASSERT_EQ(func->OpenDLL(op, psw, port, 1, &direct), S_OK);
  // The driver's failure travels in the return value, 0xF000 | 2 = 0xF002, while the HRESULT stays
  // S_OK.
  EXPECT_EQ(direct, 0xF000 | ERROR_FILE_NOT_FOUND);
  ASSERT_EQ(Call(func.get(), L"OpenDLL", {Str(op), Str(psw), Str(port), I4(1)}, &result), S_OK);
  ASSERT_EQ(V_VT(&result), VT_I4);
  EXPECT_EQ(V_I4(&result), direct);

  // Arguments the type information cannot convert never reach the method.
  EXPECT_EQ(Call(func.get(), L"OpenDLL", {Str(op), Str(psw)}, &result), DISP_E_BADPARAMCOUNT);
  // OLE would convert a string of digits to a number; this text has none, so Invoke refuses it.
  Text not_a_number(L"many");
  EXPECT_EQ(Call(func.get(), L"ToCash", {Str(not_a_number)}, &result), DISP_E_TYPEMISMATCH);
}

// The two objects work on one link: what first opens makes second answer 178, and second can close
// it, after which first may open again. The TCP open gives 0 with no server set up on port 1.
TEST_F(ServerTest, ObjectsShareTheDriver) {
  Ref<IFunc> first, second;
  NewFunc(first);
  NewFunc(second);
  Text op(L"Operator"), psw(L""), host(L"127.0.0.1"), port(L"COM42");
  LONG rv = -1;
  ASSERT_EQ(first->OpenTCPDLL(op, psw, host, 1, 1, &rv), S_OK);
  EXPECT_EQ(rv, 0);
  ASSERT_EQ(second->OpenDLL(op, psw, port, 1, &rv), S_OK);
  EXPECT_EQ(rv, 178);
  ASSERT_EQ(second->CloseDLL(&rv), S_OK);
  EXPECT_EQ(rv, 0);
  ASSERT_EQ(first->OpenTCPDLL(op, psw, host, 1, 1, &rv), S_OK);
  EXPECT_EQ(rv, 0);
}

TEST_F(ServerTest, ExceptionGivesErrorInformation) {
  Ref<IFunc> func;
  NewFunc(func);
  Text op(L"Operator"), psw(L""), host(L"127.0.0.1");
  LONG rv = -1;
  // The link has to be open for XReport to get as far as the clock. Nobody needs to listen on port
  // 1, as the exception comes before any sending.
  ASSERT_EQ(func->OpenTCPDLL(op, psw, host, 1, 1, &rv), S_OK);
  // The request stamp reads the clock before anything is sent.
  dax::Driver().Clock = []() -> dax::platform::LocalTime {
    throw std::runtime_error("The clock cannot be read");
  };

  // A marker value: a method that throws must leave its output parameter untouched.
  rv = 12345;
  EXPECT_EQ(func->XReport(&rv), E_UNEXPECTED);
  EXPECT_EQ(rv, 12345);
  // GetErrorInfo takes the error object off the thread and gives its reference to the caller, so
  // the Ref takes over the raw pointer without an AddRef.
  IErrorInfo* raw = nullptr;
  ASSERT_EQ(GetErrorInfo(0, &raw), S_OK);
  Ref<IErrorInfo> error;
  *error.out() = raw;
  BSTR source = nullptr, description = nullptr;
  GUID guid{};
  error->GetSource(&source);
  error->GetDescription(&description);
  error->GetGUID(&guid);
  EXPECT_EQ(Wide(source), L"DraveltAX.Func");
  EXPECT_EQ(Wide(description), L"The clock cannot be read");
  EXPECT_TRUE(IsEqualGUID(guid, IID_IFunc));
  SysFreeString(source);
  SysFreeString(description);

  // Late-bound, the same failure arrives as an exception record.
  VARIANT result;
  VariantInit(&result);
  EXCEPINFO exception{};
  // Through Invoke the HRESULT becomes DISP_E_EXCEPTION and the method's own E_UNEXPECTED moves
  // into scode. Since the record is passed in, its strings are freed here.
  EXPECT_EQ(Call(func.get(), L"XReport", {}, &result, &exception), DISP_E_EXCEPTION);
  EXPECT_EQ(exception.scode, E_UNEXPECTED);
  EXPECT_EQ(Wide(exception.bstrSource), L"DraveltAX.Func");
  EXPECT_EQ(Wide(exception.bstrDescription), L"The clock cannot be read");
  SysFreeString(exception.bstrSource);
  SysFreeString(exception.bstrDescription);
  SysFreeString(exception.bstrHelpFile);

  // A string method that fails hands back no string.
  BSTR text = SysAllocString(L"stale");
  // The parameter is output only: the method overwrites the old pointer without freeing it, so the
  // first string is kept aside and freed separately.
  BSTR kept = text;
  dax::Driver().Clock = dax::platform::SystemLocalTime;
  EXPECT_EQ(func->GetDllVer(&text), S_OK);
  EXPECT_NE(text, kept);
  SysFreeString(text);
  SysFreeString(kept);
}

// An outer object that hands out only its own IUnknown.
class Outer final : public IUnknown {
 public:
  // Answers every interface id with itself and takes no reference, so refs shows only the AddRef
  // and Release calls that the inner object passes on.
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void** object) override {
    *object = this;
    ++queries;
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs; }
  // Never deletes, because the test keeps this object on its stack.
  ULONG STDMETHODCALLTYPE Release() override { return --refs; }
  ULONG refs = 1;
  int queries = 0;
};

TEST_F(ServerTest, Aggregation) {
  Ref<IClassFactory> factory;
  ASSERT_EQ(DllGetClassObject(CLSID_Func, IID_IClassFactory, factory.out_void()), S_OK);
  Outer outer;
  void* object = nullptr;
  // COM lets an aggregated object be created only through IUnknown, since the outer object needs
  // the inner one's own IUnknown to control it.
  EXPECT_EQ(factory->CreateInstance(&outer, IID_IFunc, &object), CLASS_E_NOAGGREGATION);
  EXPECT_EQ(object, nullptr);

  // Declared after outer and therefore destroyed before it, so the inner object never outlives the
  // outer one it points to.
  Ref<IUnknown> inner;
  ASSERT_EQ(factory->CreateInstance(&outer, IID_IUnknown, inner.out_void()), S_OK);
  IFunc* func = nullptr;
  ASSERT_EQ(inner->QueryInterface(IID_IFunc, reinterpret_cast<void**>(&func)), S_OK);
  // The interfaces count their references on the outer object and answer
  // QueryInterface through it.
  EXPECT_EQ(outer.refs, 2u);
  void* through = nullptr;
  EXPECT_EQ(func->QueryInterface(IID_IUnknown, &through), S_OK);
  EXPECT_EQ(through, &outer);
  EXPECT_EQ(outer.queries, 1);
  func->Release();
  EXPECT_EQ(outer.refs, 1u);
  // The outer object's reference on the inner IUnknown keeps the object.
  EXPECT_EQ(DllCanUnloadNow(), S_FALSE);
  // References taken through func were counted on the outer object, so this is the one that holds
  // the inner object; dropping it destroys the object and lets the library unload.
  inner.Reset();
  EXPECT_EQ(DllCanUnloadNow(), S_OK);
}

TEST_F(ServerTest, FailedCreationIsShownAndGivesUnexpected) {
  std::string shown;
  // The factory is built with a creator that throws and a callback in place of the real message
  // display. It begins with one reference, which the Release at the end gives back.
  auto* factory =
      new ClassFactory([](IUnknown*) -> IUnknown* { throw std::runtime_error("Out of resources"); },
                       [&shown](const char* message) { shown = message; });
  void* object = reinterpret_cast<void*>(1);
  EXPECT_EQ(factory->CreateInstance(nullptr, IID_IFunc, &object), E_UNEXPECTED);
  EXPECT_EQ(object, nullptr);
  EXPECT_EQ(shown, "Out of resources");
  factory->Release();
}

TEST_F(ServerTest, LibraryWithoutTypeInformation) {
  // kernel32.dll is present on every Windows system and carries no type library, so the load must
  // fail for that reason and not for a missing file.
  wchar_t system[MAX_PATH] = {};
  GetSystemDirectoryW(system, MAX_PATH);
  try {
    dax::server::ClassTypes types(std::wstring(system) + L"\\kernel32.dll");
    // Reached only if the constructor did not throw.
    FAIL() << "loaded type information from kernel32.dll";
  } catch (const dax::server::TypeInfoError& e) {
    EXPECT_STREQ(e.what(), "Type information missing for class TFunc");
  }
}

// Reads the unnamed value of a key under HKEY_CLASSES_ROOT. The size is in bytes, not characters.
// A failed read gives empty text, just like an empty value, so absence is checked with KeyExists.
std::wstring DefaultValue(const std::wstring& key, LONG* rc = nullptr) {
  wchar_t value[1024] = {};
  LONG size = sizeof value;
  const LONG result = RegQueryValueW(HKEY_CLASSES_ROOT, key.c_str(), value, &size);
  if (rc != nullptr) *rc = result;
  return result == ERROR_SUCCESS ? value : L"";
}

// Any failure to open counts as absence, including a refusal of access.
bool KeyExists(const std::wstring& key) {
  HKEY handle = nullptr;
  if (RegOpenKeyExW(HKEY_CLASSES_ROOT, key.c_str(), 0, KEY_READ, &handle) != ERROR_SUCCESS)
    return false;
  RegCloseKey(handle);
  return true;
}

std::wstring GuidText(const GUID& guid) {
  // The text form with braces takes 38 characters and a terminator, so 40 are enough.
  wchar_t text[40] = {};
  StringFromGUID2(guid, text, 40);
  return text;
}

// Registers the test program itself, which carries the same resource; the
// wine check registers the real library only after the tests.
TEST_F(ServerTest, RegistrationWritesTheKeysAndUnregistrationRemovesThem) {
  wchar_t path[MAX_PATH] = {};
  // A null module means the running program, which is the path that registration must write under
  // InprocServer32.
  GetModuleFileNameW(nullptr, path, MAX_PATH);
  const std::wstring clsid = L"CLSID\\" + GuidText(CLSID_Func);
  const std::wstring typelib = L"TypeLib\\" + GuidText(LIBID_DraveltAX);

  ASSERT_EQ(DllRegisterServer(), S_OK);
  EXPECT_EQ(DefaultValue(clsid), L"Func Object");
  EXPECT_EQ(DefaultValue(clsid + L"\\InprocServer32"), path);
  EXPECT_EQ(DefaultValue(L"DraveltAX.Func"), L"Func Object");
  EXPECT_EQ(DefaultValue(L"DraveltAX.Func\\Clsid"), GuidText(CLSID_Func));
  EXPECT_EQ(DefaultValue(clsid + L"\\ProgID"), L"DraveltAX.Func");
  EXPECT_EQ(DefaultValue(clsid + L"\\Version"), L"1.0");
  EXPECT_EQ(DefaultValue(clsid + L"\\TypeLib"), GuidText(LIBID_DraveltAX));
  EXPECT_TRUE(KeyExists(typelib + L"\\1.0"));
  HKEY server = nullptr;
  ASSERT_EQ(
      RegOpenKeyExW(HKEY_CLASSES_ROOT, (clsid + L"\\InprocServer32").c_str(), 0, KEY_READ, &server),
      ERROR_SUCCESS);
  // The value must be missing: COM then keeps the objects in the process's main single-threaded
  // apartment.
  EXPECT_EQ(RegQueryValueExW(server, L"ThreadingModel", nullptr, nullptr, nullptr, nullptr),
            ERROR_FILE_NOT_FOUND);
  RegCloseKey(server);

  ASSERT_EQ(DllUnregisterServer(), S_OK);
  // The subkeys written above lie under these keys, so their absence shows that whole trees were
  // removed.
  EXPECT_FALSE(KeyExists(clsid));
  EXPECT_FALSE(KeyExists(L"DraveltAX.Func"));
  EXPECT_FALSE(KeyExists(typelib + L"\\1.0"));
  // Nothing left to remove is no failure.
  EXPECT_EQ(DllUnregisterServer(), S_OK);
}

}  // namespace
