// libDraveltAX.so as a client loads it: the entry points, objects that
// share the driver, registration into the registry file, creating objects
// through it, and libraries whose type information is broken.
#include <dlfcn.h>
#include <elf.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>

#include "automation/guid_text.h"
#include "automation/posix/client/create_object.h"
#include "automation/posix/registry.h"
#include "server/draveltax.h"
#include "support/test_support.h"

namespace dax {
namespace {

namespace fs = std::filesystem;
using automation::GuidText;
using automation::RegistryTree;
using test::ReadFile;

// Loads the library with dlopen and uses it through the functions found by name. The fixture
// points the registry variable at a file in a fresh temporary directory, so registration and
// object creation work on that file alone. Most tests take a factory, create IFunc objects and
// compare return codes, driver results and the unload answer. The driver's state belongs to the
// loaded library and not to an object, so a test that opens the link has to close it again.
const std::string kFuncKey = "CLSID\\" + GuidText(CLSID_Func);

// Entry points of one loaded copy of the library. They are valid only while that copy stays
// loaded, and a name that was not found leaves a null pointer.
struct Entries {
  HRESULT (*get_class_object)(REFCLSID, REFIID, void**);
  HRESULT (*can_unload_now)();
  HRESULT (*register_server)();
  HRESULT (*unregister_server)();
  HRESULT (*get_error_info)(ULONG, IErrorInfo**);
};

// Without a handle argument the reference from dlopen is never given back, so the library stays
// loaded for the rest of the process. On failure the test is marked as failed and all pointers are
// null.
Entries Load(const std::string& path, void** handle = nullptr) {
  void* lib = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  EXPECT_NE(lib, nullptr) << dlerror();
  if (handle != nullptr) *handle = lib;
  Entries e{};
  if (lib == nullptr) return e;
  e.get_class_object =
      reinterpret_cast<decltype(e.get_class_object)>(dlsym(lib, "DllGetClassObject"));
  e.can_unload_now = reinterpret_cast<decltype(e.can_unload_now)>(dlsym(lib, "DllCanUnloadNow"));
  e.register_server =
      reinterpret_cast<decltype(e.register_server)>(dlsym(lib, "DllRegisterServer"));
  e.unregister_server =
      reinterpret_cast<decltype(e.unregister_server)>(dlsym(lib, "DllUnregisterServer"));
  // Looked up in this very copy, because the error object to be read is the one this copy has set.
  e.get_error_info = reinterpret_cast<decltype(e.get_error_info)>(dlsym(lib, "GetErrorInfo"));
  return e;
}

// Takes the length from the BSTR and not from a terminator, so zero characters inside the text are
// kept.
std::u16string Text(BSTR b) {
  return b == nullptr ? u"" : std::u16string(b, SysStringLen(b));
}

// The description of the thread's error object in the library.
std::u16string ErrorDescription(const Entries& lib) {
  // By its COM contract GetErrorInfo hands the object over and clears the thread's slot, so a
  // second call without a new failure gives an empty text.
  IErrorInfo* info = nullptr;
  if (lib.get_error_info(0, &info) != S_OK) return u"";
  BSTR text = nullptr;
  info->GetDescription(&text);
  info->Release();
  std::u16string result = Text(text);
  SysFreeString(text);
  return result;
}

// Every test loads the same library file, and dlopen then returns the copy already loaded. Only
// the directory and the registry file are new for each test.
class LibraryTest : public ::testing::Test {
 protected:
  LibraryTest() : lib_(Load(DAX_LIBRARY_PATH)) {
    // mkdtemp writes the unique name over the X characters, so it needs a string of its own that
    // can be changed.
    std::string pattern = (fs::temp_directory_path() / "dax-library-XXXXXX").string();
    dir_ = mkdtemp(pattern.data());
    registry_ = dir_ / "registry";
    // Must be set before a test registers or creates anything, as the variable decides which
    // registry file is used. The file itself does not exist yet.
    setenv(automation::kRegistryVariable, registry_.c_str(), 1);
  }
  ~LibraryTest() override {
    unsetenv(automation::kRegistryVariable);
    fs::remove_all(dir_);
  }

  // The caller owns the returned reference and has to release it; the same holds for NewFunc.
  IClassFactory* Factory() {
    IClassFactory* factory = nullptr;
    EXPECT_EQ(
        lib_.get_class_object(CLSID_Func, IID_IClassFactory, reinterpret_cast<void**>(&factory)),
        S_OK);
    return factory;
  }

  IFunc* NewFunc(IClassFactory* factory) {
    IFunc* func = nullptr;
    EXPECT_EQ(factory->CreateInstance(nullptr, IID_IFunc, reinterpret_cast<void**>(&func)), S_OK);
    return func;
  }

  // Returns the driver's own result, not the HRESULT: 0 when the link was opened, 178 when one is
  // open already.
  LONG OpenTcp(IFunc* func) {
    BSTR text = SysAllocString(u"127.0.0.1");
    LONG result = -1;
    EXPECT_EQ(func->OpenTCPDLL(text, text, text, 4001, 0, &result), S_OK);
    SysFreeString(text);
    return result;
  }

  // Reads the file anew at each call. A tree taken earlier does not follow later changes, so tests
  // fetch it again after unregistering.
  RegistryTree Registry() {
    RegistryTree tree;
    std::string message;
    EXPECT_EQ(automation::RegistryFile(registry_.string()).Read(tree, &message), S_OK) << message;
    return tree;
  }

  Entries lib_;
  fs::path dir_;
  fs::path registry_;
};

TEST_F(LibraryTest, ClassObjectOnlyForFunc) {
  GUID other = CLSID_Func;
  // Changes a single bit in the last byte, so a comparison that stops short of the whole
  // identifier would be caught.
  other.Data4[7] ^= 1;
  // A non-null start value shows that a refused call clears the pointer.
  void* object = reinterpret_cast<void*>(1);
  EXPECT_EQ(lib_.get_class_object(other, IID_IClassFactory, &object), CLASS_E_CLASSNOTAVAILABLE);
  EXPECT_EQ(object, nullptr);
  EXPECT_EQ(lib_.get_class_object(CLSID_Func, IID_IDispatch, &object), E_NOINTERFACE);
  EXPECT_EQ(object, nullptr);
  EXPECT_EQ(lib_.get_class_object(CLSID_Func, IID_IUnknown, &object), S_OK);
  static_cast<IUnknown*>(object)->Release();
}

TEST_F(LibraryTest, TwoObjectsShareOneDriverAndTheUnloadAnswerFollowsThem) {
  EXPECT_EQ(lib_.can_unload_now(), S_OK);
  IClassFactory* factory = Factory();
  EXPECT_EQ(lib_.can_unload_now(), S_OK);  // holding the factory keeps nothing alive
  IFunc* first = NewFunc(factory);
  IFunc* second = NewFunc(factory);
  EXPECT_EQ(lib_.can_unload_now(), S_FALSE);

  EXPECT_EQ(OpenTcp(first), 0);
  // The link opened through the first object is in the way of the second, since both use one
  // driver.
  EXPECT_EQ(OpenTcp(second), 178);
  LONG result = -1;
  ASSERT_EQ(first->GetLastDllError(&result), S_OK);
  EXPECT_EQ(result, 178);  // one LastError for both
  ASSERT_EQ(second->CloseDLL(&result), S_OK);
  EXPECT_EQ(result, 0);
  ASSERT_EQ(first->CloseDLL(&result), S_OK);
  EXPECT_EQ(result, 177);  // closed for both

  EXPECT_EQ(OpenTcp(first), 0);
  first->Release();
  EXPECT_EQ(lib_.can_unload_now(), S_FALSE);
  second->Release();
  // No object is left, though the link still is open.
  EXPECT_EQ(lib_.can_unload_now(), S_OK);
  ASSERT_EQ(factory->LockServer(TRUE), S_OK);
  EXPECT_EQ(lib_.can_unload_now(), S_FALSE);
  ASSERT_EQ(factory->LockServer(FALSE), S_OK);
  EXPECT_EQ(lib_.can_unload_now(), S_OK);
  IFunc* third = NewFunc(factory);
  // 0 and not 177: the link opened before both objects were released is still there for a new
  // object to close. This also leaves the driver closed for the next test.
  ASSERT_EQ(third->CloseDLL(&result), S_OK);
  EXPECT_EQ(result, 0);
  third->Release();
  factory->Release();
}

// A client frees the library as soon as DllCanUnloadNow allows it, as the
// system's CoFreeUnusedLibraries does, so no object whose code lives in it
// may be held by then: a Release after the library went would crash.
TEST_F(LibraryTest, ObjectsHandedOutKeepTheLibraryLoaded) {
  // A file under another path is loaded as a separate library with its own object count. The
  // fixture's copy could not serve here, as its reference is never given back.
  const fs::path copy = dir_ / "libDraveltAXCopy.so";  // loaded by this test alone
  fs::copy_file(DAX_LIBRARY_PATH, copy);
  void* handle = nullptr;
  const Entries lib = Load(copy.string(), &handle);
  ASSERT_NE(handle, nullptr);
  const auto create_error_info =
      reinterpret_cast<HRESULT (*)(ICreateErrorInfo**)>(dlsym(handle, "CreateErrorInfo"));
  ASSERT_NE(create_error_info, nullptr);
  // The section line lacks its closing bracket. This makes register_server fail later on, and the
  // failure creates the error object that one of the cases takes.
  std::ofstream(registry_, std::ios::binary) << "; DraveltAX registry 1\n[A\n";

  // Each takes one object from the library and releases everything else.
  using Take = std::function<IUnknown*()>;
  // Wraps a step that takes something from a fresh IFunc. Factory and object are both released
  // before the result is returned, so the taken object alone can keep the library loaded.
  const auto with_func = [&](const std::function<IUnknown*(IFunc*)>& take) {
    // The step is captured by value because the parameter is a reference that ends with this call;
    // lib outlives the cases and is captured by reference.
    return [&lib, take]() -> IUnknown* {
      IClassFactory* factory = nullptr;
      EXPECT_EQ(
          lib.get_class_object(CLSID_Func, IID_IClassFactory, reinterpret_cast<void**>(&factory)),
          S_OK);
      IFunc* func = nullptr;
      EXPECT_EQ(factory->CreateInstance(nullptr, IID_IFunc, reinterpret_cast<void**>(&func)), S_OK);
      factory->Release();
      IUnknown* taken = take(func);
      func->Release();
      return taken;
    };
  };
  const struct {
    const char* what;
    Take take;
  } cases[] = {
      {"type information", with_func([](IFunc* func) -> IUnknown* {
         ITypeInfo* info = nullptr;
         EXPECT_EQ(func->GetTypeInfo(0, 0, &info), S_OK);
         return info;
       })},
      {"class information's interface", with_func([](IFunc* func) -> IUnknown* {
         // Goes from the object to its class information and from there to the first implemented
         // interface. Each object on the way is released, so the last one has to count by itself.
         IProvideClassInfo* provide = nullptr;
         EXPECT_EQ(func->QueryInterface(IID_IProvideClassInfo, reinterpret_cast<void**>(&provide)),
                   S_OK);
         ITypeInfo* class_info = nullptr;
         EXPECT_EQ(provide->GetClassInfo(&class_info), S_OK);
         provide->Release();
         HREFTYPE ref = 0;
         EXPECT_EQ(class_info->GetRefTypeOfImplType(0, &ref), S_OK);
         ITypeInfo* info = nullptr;
         EXPECT_EQ(class_info->GetRefTypeInfo(ref, &info), S_OK);
         class_info->Release();
         return info;
       })},
      {"error information",
       [&lib]() -> IUnknown* {
         EXPECT_EQ(lib.register_server(), E_FAIL);  // the registry file is damaged
         // The thread's own record of the failure keeps nothing loaded.
         EXPECT_EQ(lib.can_unload_now(), S_OK);
         IErrorInfo* info = nullptr;
         EXPECT_EQ(lib.get_error_info(0, &info), S_OK);
         return info;
       }},
      {"an error object of the client's",
       [&]() -> IUnknown* {
         ICreateErrorInfo* info = nullptr;
         EXPECT_EQ(create_error_info(&info), S_OK);
         return info;
       }},
  };
  // On a thread of its own: the thread's error slot pins the library until
  // the thread ends.
  std::thread client([&] {
    for (const auto& c : cases) {
      IUnknown* held = c.take();
      // An ASSERT leaves only this lambda; the join and the unload check below still run.
      ASSERT_NE(held, nullptr) << c.what;
      // The answer must follow this one object: S_FALSE while it is held and S_OK right after its
      // release, which also gives the next case a clean start.
      EXPECT_EQ(lib.can_unload_now(), S_FALSE) << c.what;
      held->Release();
      EXPECT_EQ(lib.can_unload_now(), S_OK) << c.what;
    }
  });
  client.join();
  ASSERT_EQ(dlclose(handle), 0);
  // With RTLD_NOLOAD dlopen only finds a library that is already loaded, so null proves that the
  // code is really gone.
  EXPECT_EQ(dlopen(copy.c_str(), RTLD_NOW | RTLD_NOLOAD), nullptr) << "still loaded";
}

TEST_F(LibraryTest, DispatchIdentifiersAndTypeInformation) {
  IClassFactory* factory = Factory();
  IFunc* func = NewFunc(factory);
  std::u16string open = u"OpenDLL";
  std::u16string init = u"initdisplay";
  LPOLESTR names[] = {open.data(), init.data()};
  DISPID ids[2] = {0, 0};
  // The names are asked for one at a time, because in a longer list GetIDsOfNames takes the names
  // after the first for parameter names.
  ASSERT_EQ(func->GetIDsOfNames(IID_NULL, names, 1, 0, &ids[0]), S_OK);
  ASSERT_EQ(func->GetIDsOfNames(IID_NULL, names + 1, 1, 0, &ids[1]), S_OK);
  EXPECT_EQ(ids[0], 1);
  EXPECT_EQ(ids[1], 50);
  ITypeInfo* info = reinterpret_cast<ITypeInfo*>(1);
  // Index 0 is the only one there is. The made-up pointer set above must come back as null.
  EXPECT_EQ(func->GetTypeInfo(1, 0, &info), DISP_E_BADINDEX);
  EXPECT_EQ(info, nullptr);
  ASSERT_EQ(func->GetTypeInfo(0, 0, &info), S_OK);
  info->Release();

  // OpenDLL by name gives what the direct call gives.
  BSTR text = SysAllocString(u"");
  BSTR port = SysAllocString(u"/nonexistent/port");
  LONG direct = -1;
  ASSERT_EQ(func->OpenDLL(text, text, port, 0, &direct), S_OK);
  VARIANT args[4];
  for (VARIANT& a : args) VariantInit(&a);
  // Invoke takes its arguments in reverse order: args[3] is the first parameter and args[0] the
  // last.
  args[3].vt = args[2].vt = args[1].vt = VT_BSTR;
  // Two variants share one string, so they must not be cleared with VariantClear, which would free
  // it twice. The strings are freed directly below.
  args[3].bstrVal = args[2].bstrVal = text;
  args[1].bstrVal = port;
  args[0].vt = VT_I4;
  DISPPARAMS params{args, nullptr, 4, 0};
  VARIANT result;
  VariantInit(&result);
  ASSERT_EQ(func->Invoke(1, IID_NULL, 0, DISPATCH_METHOD, &params, &result, nullptr, nullptr),
            S_OK);
  EXPECT_EQ(result.vt, VT_I4);
  EXPECT_EQ(result.lVal, direct);
  SysFreeString(text);
  SysFreeString(port);
  func->Release();
  factory->Release();
}

TEST_F(LibraryTest, AnExceptionInAMethodLeavesErrorInformation) {
  // The answer's first field of its own (field 5) is no number for GetFldInt.
  test::TcpPeer peer;
  // The peer is ready for one exchange: it reads a frame and sends the answer that StartSeans
  // receives. The field is read from that answer later.
  peer.Run({{test::ReadFrame(), test::Reply(test::MakeAnswer('2', 0x01, 0, {"x.y"}))}});
  IClassFactory* factory = Factory();
  IFunc* func = NewFunc(factory);
  BSTR host = SysAllocString(u"127.0.0.1");
  LONG result = -1;
  ASSERT_EQ(func->OpenTCPDLL(host, host, host, peer.Port(), 0, &result), S_OK);
  ASSERT_EQ(result, 0);
  SysFreeString(host);
  ASSERT_EQ(func->StartSeans(&result), S_OK);
  ASSERT_EQ(result, 0);

  // A value no call would produce by chance, to show that the result is left untouched when the
  // method fails.
  result = 4242;
  EXPECT_EQ(func->GetFldInt(5, &result), E_UNEXPECTED);
  EXPECT_EQ(result, 4242);
  IErrorInfo* error = nullptr;
  ASSERT_EQ(lib_.get_error_info(0, &error), S_OK);
  BSTR source = nullptr;
  BSTR description = nullptr;
  error->GetSource(&source);
  error->GetDescription(&description);
  error->Release();
  EXPECT_EQ(Text(source), u"DraveltAX.Func");
  // The field holds x.y, but the message quotes xy: the point is gone by the time the text is
  // converted.
  EXPECT_EQ(Text(description), u"'xy' is not a valid number");
  SysFreeString(source);
  SysFreeString(description);

  // Late-bound, the same failure arrives as an exception record.
  VARIANT num;
  VariantInit(&num);
  num.vt = VT_I4;
  num.lVal = 5;
  DISPPARAMS params{&num, nullptr, 1, 0};
  VARIANT value;
  VariantInit(&value);
  EXCEPINFO exception{};
  // 46 is the identifier of GetFldInt. Invoke itself returns DISP_E_EXCEPTION, and the method's
  // own code moves into scode.
  EXPECT_EQ(func->Invoke(46, IID_NULL, 0, DISPATCH_METHOD, &params, &value, &exception, nullptr),
            DISP_E_EXCEPTION);
  EXPECT_EQ(exception.scode, E_UNEXPECTED);
  EXPECT_EQ(Text(exception.bstrSource), u"DraveltAX.Func");
  EXPECT_EQ(Text(exception.bstrDescription), u"'xy' is not a valid number");
  // The strings of an exception record belong to the caller.
  SysFreeString(exception.bstrSource);
  SysFreeString(exception.bstrDescription);

  ASSERT_EQ(func->CloseDLL(&result), S_OK);
  func->Release();
  factory->Release();
  // One frame in all: opening, reading the field and closing send nothing to the peer.
  EXPECT_EQ(peer.Finish().size(), 1u);
}

TEST_F(LibraryTest, RegistrationWritesTheKeysAndUnregistrationRemovesThem) {
  ASSERT_EQ(lib_.register_server(), S_OK);
  // Registration writes the resolved absolute path, so the expected one must have its links
  // resolved as well.
  const std::string path = fs::canonical(DAX_LIBRARY_PATH).string();
  const std::string clsid = GuidText(CLSID_Func);
  const std::string libid = GuidText(LIBID_DraveltAX);
  RegistryTree tree = Registry();
  EXPECT_EQ(tree.Value("DraveltAX.Func\\Clsid"), clsid);
  EXPECT_EQ(tree.Value(kFuncKey + "\\InprocServer32"), path);
  EXPECT_EQ(tree.Value(kFuncKey), "Func Object");
  EXPECT_EQ(tree.Value("DraveltAX.Func"), "Func Object");
  EXPECT_EQ(tree.Value(kFuncKey + "\\ProgID"), "DraveltAX.Func");
  EXPECT_EQ(tree.Value(kFuncKey + "\\Version"), "1.0");
  EXPECT_EQ(tree.Value(kFuncKey + "\\TypeLib"), libid);
  EXPECT_EQ(tree.Value("TypeLib\\" + libid + "\\1.0"), "DraveltAX Library");
  EXPECT_EQ(tree.Value("TypeLib\\" + libid + "\\1.0\\0\\linux"), path);
  EXPECT_EQ(tree.Value("TypeLib\\" + libid + "\\1.0\\HELPDIR"), path);
  // In COM a class without this value belongs to the main single-threaded apartment.
  EXPECT_EQ(ReadFile(registry_).find("ThreadingModel"), std::string::npos);
  // The class's keys in the order they are written.
  std::vector<std::string> class_keys;
  // Searching backwards from position 0 tests for a prefix. The keys under TypeLib and Interface
  // start differently and are left out.
  for (const std::string& key : tree.Keys())
    if (key.rfind(kFuncKey, 0) == 0 || key.rfind("DraveltAX.Func", 0) == 0)
      class_keys.push_back(key);
  EXPECT_EQ(class_keys,
            (std::vector<std::string>{kFuncKey, kFuncKey + "\\InprocServer32", "DraveltAX.Func",
                                      "DraveltAX.Func\\Clsid", kFuncKey + "\\ProgID",
                                      kFuncKey + "\\Version", kFuncKey + "\\TypeLib"}));
  // Registering again changes nothing.
  const std::string once = ReadFile(registry_);
  ASSERT_EQ(lib_.register_server(), S_OK);
  // Compares the bytes of the file, so even a changed order or a doubled key would show.
  EXPECT_EQ(ReadFile(registry_), once);

  ASSERT_EQ(lib_.unregister_server(), S_OK);
  tree = Registry();
  for (const std::string& key : {kFuncKey, std::string("DraveltAX.Func"), "TypeLib\\" + libid,
                                 "Interface\\" + GuidText(IID_IFunc)})
    EXPECT_FALSE(tree.HasKey(key)) << key;
  EXPECT_EQ(lib_.unregister_server(), S_OK);  // nothing left to remove
}

TEST_F(LibraryTest, ADamagedRegistryFailsRegistrationAndStaysAsItWas) {
  const std::string damaged = "; DraveltAX registry 1\n[A\n";
  std::ofstream(registry_, std::ios::binary) << damaged;
  EXPECT_EQ(lib_.register_server(), E_FAIL);
  // Read before unregister_server is called, as that failure would put its own error object in the
  // slot.
  const std::u16string why = ErrorDescription(lib_);
  EXPECT_NE(why.find(u"is damaged at line 2"), std::u16string::npos);
  // Removing keys is refused too, since it would mean rewriting a file that could not be read in
  // full.
  EXPECT_EQ(lib_.unregister_server(), E_FAIL);
  EXPECT_EQ(ReadFile(registry_), damaged);
  IUnknown* object = nullptr;
  // A damaged registry has its own code and is not reported as an unknown class.
  EXPECT_EQ(
      automation::CreateObject(u"DraveltAX.Func", IID_IUnknown, reinterpret_cast<void**>(&object)),
      REGDB_E_READREGDB);
}

TEST_F(LibraryTest, ObjectsComeThroughTheRegistry) {
  IFunc* func = nullptr;
  // With nothing registered the two ways fail differently: a program name cannot be turned into a
  // class identifier, while a known identifier has no entry.
  EXPECT_EQ(automation::CreateObject(u"DraveltAX.Func", IID_IFunc, reinterpret_cast<void**>(&func)),
            CO_E_CLASSSTRING);
  EXPECT_EQ(automation::CoCreateInstanceFromRegistry(CLSID_Func, nullptr, IID_IFunc,
                                                     reinterpret_cast<void**>(&func)),
            REGDB_E_CLASSNOTREG);
  EXPECT_EQ(func, nullptr);

  ASSERT_EQ(lib_.register_server(), S_OK);
  // The lower-case spelling shows that program names are found whatever their case.
  ASSERT_EQ(automation::CreateObject(u"draveltax.func", IID_IFunc, reinterpret_cast<void**>(&func)),
            S_OK);
  // The registered file is the library this test loaded: one driver.
  IClassFactory* factory = Factory();
  IFunc* local = NewFunc(factory);
  EXPECT_EQ(OpenTcp(local), 0);
  // 178 proves that both objects reached the same driver. Had the registry led to a second copy of
  // the library, this open would not have met the first link.
  EXPECT_EQ(OpenTcp(func), 178);
  LONG result;
  local->CloseDLL(&result);
  func->Release();
  // A class identifier in braces is accepted in place of a program name.
  ASSERT_EQ(
      automation::CreateObject(u"{" + std::u16string(u"F7067FE7-8DEA-41FD-A155-9D39BE9C6ADE}"),
                               IID_IFunc, reinterpret_cast<void**>(&func)),
      S_OK);
  func->Release();

  ASSERT_EQ(lib_.unregister_server(), S_OK);
  EXPECT_EQ(automation::CreateObject(u"DraveltAX.Func", IID_IFunc, reinterpret_cast<void**>(&func)),
            CO_E_CLASSSTRING);
  // Not registered: the helper falls back to the library it was built with.
  ASSERT_EQ(automation::CreateObjectWithFallback(u"DraveltAX.Func", IID_IFunc,
                                                 reinterpret_cast<void**>(&func)),
            S_OK);
  EXPECT_EQ(OpenTcp(func), 0);
  func->CloseDLL(&result);
  func->Release();
  // The fallback does not answer for just any name: another program name keeps its lookup error.
  EXPECT_EQ(automation::CreateObjectWithFallback(u"Other.Thing", IID_IFunc,
                                                 reinterpret_cast<void**>(&func)),
            CO_E_CLASSSTRING);
  local->Release();
  factory->Release();
}

TEST_F(LibraryTest, OnlyAbsoluteRegisteredPathsAreLoaded) {
  // A bare file name would send the loader along its search path, so it is refused although it
  // names the real library. The absolute path to a missing file below gives the same code.
  std::ofstream(registry_, std::ios::binary)
      << "; DraveltAX registry 1\n[" << kFuncKey << "\\InprocServer32]\n@=\"libDraveltAX.so\"\n";
  IUnknown* object = nullptr;
  EXPECT_EQ(automation::CoCreateInstanceFromRegistry(CLSID_Func, nullptr, IID_IUnknown,
                                                     reinterpret_cast<void**>(&object)),
            CO_E_DLLNOTFOUND);
  std::ofstream(registry_, std::ios::binary) << "; DraveltAX registry 1\n[" << kFuncKey
                                             << "\\InprocServer32]\n@=\"/nonexistent/lib.so\"\n";
  EXPECT_EQ(automation::CoCreateInstanceFromRegistry(CLSID_Func, nullptr, IID_IUnknown,
                                                     reinterpret_cast<void**>(&object)),
            CO_E_DLLNOTFOUND);
  EXPECT_EQ(object, nullptr);
}

TEST_F(LibraryTest, OnlyTheInterfaceIsExported) {
  // Finds the copy the fixture has loaded and adds a reference to it, which the dlclose at the end
  // gives back.
  void* lib = dlopen(DAX_LIBRARY_PATH, RTLD_NOW | RTLD_NOLOAD);
  ASSERT_NE(lib, nullptr);
  EXPECT_NE(dlsym(lib, "SysAllocString"), nullptr);
  EXPECT_NE(dlsym(lib, "DllCanUnloadNow"), nullptr);
  // The mangled name of dax::Driver(). It must stay hidden, while the functions above are found.
  EXPECT_EQ(dlsym(lib, "_ZN3dax6DriverEv"), nullptr);
  dlclose(lib);
}

// A copy of the library whose type information section is edited.
std::string BrokenCopy(const fs::path& dir, const char* name, bool rename_section) {
  // The edits are made in memory and written under a new name; the library under test is not
  // touched.
  std::string bytes = ReadFile(DAX_LIBRARY_PATH);
  Elf64_Ehdr header;
  std::memcpy(&header, bytes.data(), sizeof header);
  const auto section = [&](size_t i) {
    Elf64_Shdr s;
    // Copied out, because an offset in a byte string need not be aligned for the structure.
    std::memcpy(&s, bytes.data() + header.e_shoff + i * sizeof s, sizeof s);
    return s;
  };
  // This section holds the names of all sections; sh_name is an offset into it.
  const Elf64_Shdr names = section(header.e_shstrndx);
  for (size_t i = 0; i < header.e_shnum; ++i) {
    const Elf64_Shdr s = section(i);
    char* name_at = bytes.data() + names.sh_offset + s.sh_name;
    if (std::strcmp(name_at, ".dax_typelib") != 0) continue;
    // Renaming turns .dax_typelib into .Xax_typelib. The length stays the same, so no offset in
    // the file moves, and the loader does not go by section names, so the copy still loads.
    if (rename_section)
      name_at[1] = 'X';
    else
      bytes[s.sh_offset + 3] ^= 0x55;  // inside the magic
  }
  const std::string path = (dir / name).string();
  std::ofstream(path, std::ios::binary) << bytes;
  return path;
}

TEST_F(LibraryTest, BrokenTypeInformationIsReportedAtLoad) {
  const struct {
    const char* file;
    bool rename;
    const char* message;
  } cases[] = {
      {"libRenamed.so", true, "Type information missing for class TFunc"},
      {"libCorrupt.so", false, "Incorrect type information for class TFunc"},
  };
  for (const auto& c : cases) {
    // Each case has a file name of its own, so the second is loaded afresh and not answered with
    // the first copy.
    const std::string path = BrokenCopy(dir_, c.file, c.rename);
    ::testing::internal::CaptureStderr();
    // The message is printed while dlopen runs, so the capture has to surround the load.
    const Entries copy = Load(path);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              std::string("DAX Error: ") + c.message + "\n");
    ASSERT_NE(copy.get_class_object, nullptr);
    void* factory = reinterpret_cast<void*>(1);
    // The library loads in spite of the fault but offers no class, and the pointer is cleared.
    EXPECT_EQ(copy.get_class_object(CLSID_Func, IID_IClassFactory, &factory),
              CLASS_E_CLASSNOTAVAILABLE);
    EXPECT_EQ(factory, nullptr);
    // Asked of the damaged copy, which keeps its own error object. Its text must match the line
    // printed at load.
    const std::u16string why = ErrorDescription(copy);
    EXPECT_EQ(std::string(why.begin(), why.end()), c.message);
    // Registration is refused as well, though nothing is wrong with the registry file here.
    EXPECT_EQ(copy.register_server(), E_FAIL);
  }
}

}  // namespace
}  // namespace dax
