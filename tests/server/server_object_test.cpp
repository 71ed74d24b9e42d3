// The Func object hosted in this process: its interfaces, aggregation, the
// factory, late-bound calls of every method against direct ones, error
// information, and calls from several threads.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "api/func.h"
#include "automation/com_ptr.h"
#include "automation/dispatch_call.h"
#include "automation/guid_text.h"
#include "automation/ifunc.h"
#include "automation/type_library.h"
#include "core/driver_state.h"
#include "core/trace.h"
#include "emulator/emulator.h"
#include "server/class_factory.h"
#include "server/posix/class_types.h"
#include "support/test_support.h"
#include "support/variants.h"

namespace dax::server {
namespace {

using test::I4;
using test::Str;

using automation::ComPtr;

// A null BSTR counts as the empty string, so callers need no null check. The length comes from
// SysStringLen and not from a terminator, so characters after an embedded zero would still take
// part in a comparison.
std::u16string Text(BSTR b) {
  return b == nullptr ? u"" : std::u16string(b, SysStringLen(b));
}

// No link, no documents, no result: every check starts from the same state.
void ResetDriver() {
  test::ResetDriver();
}

// Each test gets a fresh factory and object, while the driver state behind them is shared by the
// whole process. That is why the fixture resets it both before the object is created and after the
// test body.
class FuncObjectTest : public ::testing::Test {
 protected:
  // The type table goes through its encoded form before it is loaded, so these tests also depend
  // on the encoder. A failed creation is recorded with EXPECT because the ASSERT macros return
  // from the function and cannot be used in a constructor.
  FuncObjectTest()
      : types_(LoadClassTypes(automation::EncodeTypeLibrary(automation::BuiltInTypeLibrary()))),
        factory_(ComPtr<ClassFactory>::Adopt(new ClassFactory(types_))) {
    ResetDriver();
    EXPECT_EQ(factory_->CreateInstance(nullptr, IID_IFunc, reinterpret_cast<void**>(func_.Out())),
              S_OK);
  }
  ~FuncObjectTest() override { ResetDriver(); }

  // GetIDsOfNames takes pointers to writable text, hence the local copy of the literal. A failed
  // lookup is recorded as a test failure, but the id is still returned and the calling test goes
  // on.
  DISPID Id(const char16_t* name) {
    std::u16string text = name;
    LPOLESTR names[] = {text.data()};
    DISPID id = 0;
    EXPECT_EQ(func_->GetIDsOfNames(IID_NULL, names, 1, 0, &id), S_OK);
    return id;
  }

  // Arguments in parameter order; they are freed afterwards.
  HRESULT Invoke(const char16_t* name, std::vector<VARIANT> args, VARIANT* result,
                 EXCEPINFO* exception = nullptr, UINT* arg_error = nullptr) {
    // DISPPARAMS carries arguments last to first. For a call with (12, password, host), args[0]
    // becomes the host and args[2] the 12.
    std::reverse(args.begin(), args.end());
    DISPPARAMS params{args.data(), nullptr, static_cast<UINT>(args.size()), 0};
    const HRESULT hr = func_->Invoke(Id(name), IID_NULL, 0, DISPATCH_METHOD, &params, result,
                                     exception, arg_error);
    // Clearing frees strings passed by value. For a VT_BYREF argument it only resets the variant,
    // so the string referred to stays with the test, which has to free it.
    for (VARIANT& v : args) VariantClear(&v);
    return hr;
  }

  // The declaration order matters: the factory is built from types_, so types_ must be initialised
  // first. Destruction runs the other way, releasing the object, then the factory, then the types.
  ClassTypes types_;
  ComPtr<ClassFactory> factory_;
  ComPtr<IFunc> func_;
};

TEST_F(FuncObjectTest, AnswersForItsInterfacesOnly) {
  ComPtr<IUnknown> unknown;
  ASSERT_EQ(func_->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(unknown.Out())), S_OK);
  ComPtr<IDispatch> dispatch;
  ASSERT_EQ(func_->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(dispatch.Out())), S_OK);
  // The dual interface derives from IDispatch, so asking for IDispatch has to give the same
  // pointer and not a separate dispatch object.
  EXPECT_EQ(dispatch.Get(), static_cast<IDispatch*>(func_.Get()));
  ComPtr<ISupportErrorInfo> support;
  ASSERT_EQ(func_->QueryInterface(IID_ISupportErrorInfo, reinterpret_cast<void**>(support.Out())),
            S_OK);
  EXPECT_EQ(support->InterfaceSupportsErrorInfo(IID_IFunc), S_OK);
  EXPECT_EQ(support->InterfaceSupportsErrorInfo(IID_IProvideClassInfo), S_OK);
  EXPECT_EQ(support->InterfaceSupportsErrorInfo(IID_IClassFactory), S_FALSE);
  // Every interface leads back to the same IUnknown.
  ComPtr<IUnknown> again;
  // COM compares objects by their IUnknown pointer. Asking from the error-support interface must
  // therefore give exactly the pointer obtained from func_ above.
  ASSERT_EQ(support->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(again.Out())), S_OK);
  EXPECT_EQ(again.Get(), unknown.Get());
  ComPtr<IProvideClassInfo> provide;
  ASSERT_EQ(func_->QueryInterface(IID_IProvideClassInfo, reinterpret_cast<void**>(provide.Out())),
            S_OK);
  ComPtr<ITypeInfo> class_info;
  ASSERT_EQ(provide->GetClassInfo(class_info.Out()), S_OK);
  TYPEATTR* attr = nullptr;
  ASSERT_EQ(class_info->GetTypeAttr(&attr), S_OK);
  EXPECT_TRUE(attr->guid == CLSID_Func);
  // The attribute block belongs to the type info that handed it out and must go back to that same
  // one, while class_info is still held.
  class_info->ReleaseTypeAttr(attr);

  // The pointer starts as a non-null dummy, so the null check after the refused query proves that
  // the call cleared it.
  void* other = reinterpret_cast<void*>(1);
  EXPECT_EQ(func_->QueryInterface(IID_IClassFactory, &other), E_NOINTERFACE);
  EXPECT_EQ(other, nullptr);
  EXPECT_EQ(func_->QueryInterface(IID_IFunc, nullptr), E_POINTER);
}

// An outer object that counts the references its inner object forwards.
class Outer final : public IUnknown {
 public:
  // Only IUnknown is answered here; every other interface is asked of the inner object. The inner
  // pointer must therefore be set before anything but IUnknown is requested.
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override {
    if (riid == IID_IUnknown) {
      *object = this;
      AddRef();
      return S_OK;
    }
    return inner->QueryInterface(riid, object);
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs; }
  // The object lives on the test's stack, so reaching zero deletes nothing. The count starts at 1
  // for the test itself, which makes every further reference visible as a difference from 1.
  ULONG STDMETHODCALLTYPE Release() override { return --refs; }

  ULONG refs = 1;
  IUnknown* inner = nullptr;
};

TEST_F(FuncObjectTest, CanBeAggregated) {
  Outer outer;
  void* object = nullptr;
  // An outer object has to receive the inner object's own IUnknown, as only that one does not
  // delegate. A request for IFunc together with an outer object is refused, and the result pointer
  // is left null.
  EXPECT_EQ(factory_->CreateInstance(&outer, IID_IFunc, &object), CLASS_E_NOAGGREGATION);
  EXPECT_EQ(object, nullptr);
  ASSERT_EQ(factory_->CreateInstance(&outer, IID_IUnknown, reinterpret_cast<void**>(&outer.inner)),
            S_OK);
  IFunc* func = nullptr;
  ASSERT_EQ(outer.QueryInterface(IID_IFunc, reinterpret_cast<void**>(&func)), S_OK);
  EXPECT_EQ(outer.refs, 2u);  // the inner interface's AddRef went to the outer object
  IUnknown* identity = nullptr;
  // The query is forwarded to the outer object, which answers with itself and counts 3. The
  // release of identity brings it back to 2, and the later func->Release() brings it to 1, so all
  // the forwarded references balance.
  ASSERT_EQ(func->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&identity)), S_OK);
  EXPECT_EQ(identity, &outer);
  identity->Release();
  BSTR version = nullptr;
  ASSERT_EQ(func->GetDllVer(&version), S_OK);
  EXPECT_EQ(Text(version), u"270502-16.00");
  SysFreeString(version);
  func->Release();
  EXPECT_EQ(outer.refs, 1u);
  IUnknown* self = nullptr;
  ASSERT_EQ(outer.inner->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&self)), S_OK);
  EXPECT_EQ(self, outer.inner);  // the inner object's own IUnknown does not delegate
  self->Release();
  // An aggregated object keeps the server in use like any other. The release that follows drops
  // the last inner reference while the outer object still exists, as the inner one forwards its
  // counting there.
  EXPECT_TRUE(ServerInUse());
  outer.inner->Release();
}

TEST_F(FuncObjectTest, DispatchIdentifiersAndTypeInformation) {
  EXPECT_EQ(Id(u"OpenDLL"), 1);
  EXPECT_EQ(Id(u"InitDisplay"), 50);
  // The name is written in lower case here although the method list spells it OpenTCPDLL: name
  // lookup ignores case.
  EXPECT_EQ(Id(u"opentcpdll"), 81);
  UINT count = 0;
  ASSERT_EQ(func_->GetTypeInfoCount(&count), S_OK);
  EXPECT_EQ(count, 1u);
  ComPtr<ITypeInfo> info;
  ASSERT_EQ(func_->GetTypeInfo(0, 0, info.Out()), S_OK);
  BSTR name = nullptr;
  ASSERT_EQ(info->GetDocumentation(50, &name, nullptr, nullptr, nullptr), S_OK);
  EXPECT_EQ(Text(name), u"InitDisplay");
  SysFreeString(name);
  // The object reports one type info, so index 0 is the only valid one. A refused index must also
  // leave the output pointer null.
  EXPECT_EQ(func_->GetTypeInfo(1, 0, info.Out()), DISP_E_BADINDEX);
  EXPECT_EQ(info.Get(), nullptr);

  std::u16string unknown = u"NoSuchMethod";
  LPOLESTR names[] = {unknown.data()};
  DISPID id = 0;
  EXPECT_EQ(func_->GetIDsOfNames(IID_NULL, names, 1, 0, &id), DISP_E_UNKNOWNNAME);
  EXPECT_EQ(id, DISPID_UNKNOWN);
  // The interface argument is reserved and has to be IID_NULL. The name is still the unknown one,
  // so this result shows that the reserved argument is judged before the name.
  EXPECT_EQ(func_->GetIDsOfNames(IID_IFunc, names, 1, 0, &id), DISP_E_UNKNOWNINTERFACE);
  DISPPARAMS none{nullptr, nullptr, 0, 0};
  EXPECT_EQ(func_->Invoke(4242, IID_NULL, 0, DISPATCH_METHOD, &none, nullptr, nullptr, nullptr),
            DISP_E_MEMBERNOTFOUND);
}

// The values every method gets, direct and late-bound alike. The text is a
// loopback address, so that OpenTCPDLL never names another host.
struct Values {
  LONG number = 1;
  BSTR text = SysAllocString(u"127.0.0.1");
  BSTR in_out = SysAllocString(u"io");
  // The struct owns both strings, and Argument and Variant lend them out without copying. It must
  // outlive the calls that use them and be passed by reference, since a copy would free each
  // string a second time.
  ~Values() {
    SysFreeString(text);
    SysFreeString(in_out);
  }
};

// The parameter type alone picks the value: LONG gets 1, BSTR gets the loopback text and the
// remaining type, a pointer to BSTR, gets the address of in_out. Two LONG parameters of one method
// thus both receive 1.
template <class T>
T Argument(Values& v) {
  if constexpr (std::is_same_v<T, LONG>)
    return v.number;
  else if constexpr (std::is_same_v<T, BSTR>)
    return v.text;
  else
    return &v.in_out;
}

// Builds the late-bound counterpart of Argument, with the same choice by type. Both must map a
// type to the same value, or the comparison would blame the method for a difference in its input.
// The strings stay owned by Values, so the variants must not be cleared.
template <class T>
VARIANT Variant(Values& v) {
  VARIANT arg;
  VariantInit(&arg);
  if constexpr (std::is_same_v<T, LONG>) {
    arg.vt = VT_I4;
    arg.lVal = v.number;
  } else if constexpr (std::is_same_v<T, BSTR>) {
    arg.vt = VT_BSTR;
    arg.bstrVal = v.text;  // borrowed
  } else {
    arg.vt = VT_BYREF | VT_BSTR;
    arg.pbstrVal = &v.in_out;
  }
  return arg;
}

// Converts ASCII letters only, which is enough for C++ method names: 'A' is 65 and becomes 97,
// 'a'. The lower-case spelling makes the comparison cover case-blind lookup for each method too.
std::u16string Lower(const char* name) {
  std::u16string text;
  for (const char* p = name; *p != 0; ++p)
    text += static_cast<char16_t>(*p >= 'A' && *p <= 'Z' ? *p + 32 : *p);
  return text;
}

// One method by name through Invoke against the same method called on TFunc.
template <auto Method>
void CompareWithDirectCall(IFunc& func, const char* name, DISPID dispid) {
  using Shape = automation::MethodShape<decltype(Method)>;
  using Retval = typename Shape::Retval;
  // Puts the method name into every failure message below. A failed ASSERT leaves only this
  // function, so the methods after it in the list are still compared.
  SCOPED_TRACE(name);

  ResetDriver();
  Values direct_values;
  TFunc direct;
  Retval direct_retval{};
  // The index pack turns the parameter list into call arguments at compile time. For a method
  // taking (LONG, BSTR) the call becomes Method(number, text, &direct_retval).
  const HRESULT direct_hr = [&]<size_t... I>(std::index_sequence<I...>) {
    return (direct.*Method)(Argument<typename Shape::template Param<I>>(direct_values)...,
                            &direct_retval);
  }
  (std::make_index_sequence<Shape::kArgs>());

  // The first call may have changed both the driver state and the in/out string. The second one
  // therefore starts from a new reset and its own Values, so that a difference can only come from
  // the way of calling.
  ResetDriver();
  Values late_values;
  std::u16string lower = Lower(name);
  LPOLESTR names[] = {lower.data()};
  DISPID id = DISPID_UNKNOWN;
  ASSERT_EQ(func.GetIDsOfNames(IID_NULL, names, 1, 0, &id), S_OK);
  EXPECT_EQ(id, dispid);
  std::vector<VARIANT> args;
  // The fold over the comma operator runs left to right, so the arguments are pushed in parameter
  // order. The reversal afterwards then gives the order DISPPARAMS needs.
  [&]<size_t... I>(std::index_sequence<I...>) {
    (args.push_back(Variant<typename Shape::template Param<I>>(late_values)), ...);
  }
  (std::make_index_sequence<Shape::kArgs>());
  std::reverse(args.begin(), args.end());
  DISPPARAMS params{args.data(), nullptr, static_cast<UINT>(args.size()), 0};
  VARIANT result;
  VariantInit(&result);
  EXCEPINFO exception{};
  UINT arg_error = 0;
  const HRESULT hr =
      func.Invoke(id, IID_NULL, 0, DISPATCH_METHOD, &params, &result, &exception, &arg_error);

  // A direct failure code does not come back from Invoke itself: the caller sees DISP_E_EXCEPTION
  // and finds the code in scode. The three strings then belong to the caller. EXCEPINFO started
  // zeroed, so freeing one that was not filled in does nothing.
  if (FAILED(direct_hr)) {
    EXPECT_EQ(hr, DISP_E_EXCEPTION);
    EXPECT_EQ(exception.scode, direct_hr);
    SysFreeString(exception.bstrSource);
    SysFreeString(exception.bstrDescription);
    SysFreeString(exception.bstrHelpFile);
  } else {
    ASSERT_EQ(hr, S_OK);
    ASSERT_EQ(result.vt, Shape::kRetvalType);
    if constexpr (std::is_same_v<Retval, LONG>) {
      EXPECT_EQ(result.lVal, direct_retval);
    }
    // CY is a structure around a 64-bit integer scaled by 10,000, so comparing int64 is exact and
    // needs no rounding tolerance.
    if constexpr (std::is_same_v<Retval, CY>) {
      EXPECT_EQ(result.cyVal.int64, direct_retval.int64);
    }
    if constexpr (std::is_same_v<Retval, BSTR>) {
      EXPECT_EQ(Text(result.bstrVal), Text(direct_retval));
      // The direct result is a plain BSTR and is freed by hand, whereas the late-bound one lies in
      // a variant that VariantClear frees below.
      SysFreeString(direct_retval);
    }
    EXPECT_EQ(Text(late_values.in_out), Text(direct_values.in_out));
  }
  VariantClear(&result);
  ResetDriver();
}

TEST_F(FuncObjectTest, EveryMethodByNameMatchesTheDirectCall) {
// The method list calls this macro once per method, and the return type and parameters it passes
// are ignored here. A method added to the list is compared without any change to this test.
#define DAX_COMPARE(dispid, name, ret, params) \
  CompareWithDirectCall<&TFunc::name>(*func_.Get(), #name, dispid);
  DAX_IFUNC_METHODS(DAX_COMPARE)
#undef DAX_COMPARE
}

TEST_F(FuncObjectTest, LateBoundArgumentsReachTheDriverInOrder) {
  BSTR password = SysAllocString(u"pw");
  VARIANT psw;
  VariantInit(&psw);
  psw.vt = VT_BYREF | VT_BSTR;
  psw.pbstrVal = &password;
  VARIANT oem;
  VariantInit(&oem);
  oem.vt = VT_BOOL;
  // VARIANT_TRUE is stored as -1, not 1. The check further down expects ConvertToOem to be off
  // after this argument.
  oem.boolVal = VARIANT_TRUE;
  VARIANT result;
  // OpenTCPDLL(OpName, Psw, ServerName, Port, FlagOem), each in another type.
  ASSERT_EQ(Invoke(u"OpenTCPDLL", {I4(12), psw, Str(u"127.0.0.1"), Str(u" 4001 "), oem}, &result),
            S_OK);
  EXPECT_EQ(result.vt, VT_I4);
  EXPECT_EQ(result.lVal, 0);
  const DriverState& s = Driver();
  // The values show the conversions: the integer 12 arrived as the text "12", and the text " 4001
  // " with its blanks as the number 4001. Arguments taken in the wrong order would land in the
  // wrong fields.
  EXPECT_EQ(s.OperatorName, "12");
  EXPECT_EQ(s.LinkPassword, "pw");
  EXPECT_EQ(s.ServerHost, "127.0.0.1");
  EXPECT_EQ(s.ServerPort, 4001);
  EXPECT_FALSE(s.ConvertToOem);
  EXPECT_EQ(password, psw.pbstrVal[0]);  // an [in] reference is read, never replaced
  SysFreeString(password);

  // 99 is no possible index for a call with two arguments, so finding 1 later proves that Invoke
  // wrote the position.
  UINT arg_error = 99;
  EXPECT_EQ(Invoke(u"CheckStatusNum", {I4(1)}, &result), DISP_E_BADPARAMCOUNT);
  EXPECT_EQ(Invoke(u"ChangeOpName", {I4(1), I4(2)}, &result), DISP_E_BADPARAMCOUNT);
  VARIANT object;
  VariantInit(&object);
  object.vt = VT_DISPATCH;
  EXPECT_EQ(Invoke(u"SetCommTimeoutMs", {object, I4(2)}, &result, nullptr, &arg_error),
            DISP_E_TYPEMISMATCH);
  EXPECT_EQ(arg_error, 1u);  // the first parameter is the last argument in DISPPARAMS

  ASSERT_EQ(Invoke(u"GetDllVer", {}, &result), S_OK);
  EXPECT_EQ(result.vt, VT_BSTR);
  EXPECT_EQ(Text(result.bstrVal), u"270502-16.00");
  // The variant holds a string of its own now, which has to be freed before the next call writes a
  // currency value over it.
  VariantClear(&result);
  ASSERT_EQ(Invoke(u"GetFldFloat", {I4(1)}, &result), S_OK);
  EXPECT_EQ(result.vt, VT_CY);
}

TEST_F(FuncObjectTest, AnExceptionLeavesErrorInformation) {
  LONG retval = 0;
  BSTR local = SysAllocString(u"127.0.0.1");
  ASSERT_EQ(func_->OpenTCPDLL(local, local, local, 1, 0, &retval), S_OK);
  SysFreeString(local);
  // An answer whose first field is no number for GetFldInt.
  DriverState& s = Driver();
  // The first field is the "x.y" between the two 0x1C bytes. The array has 8 bytes with the
  // terminating zero, so 7 are copied and counted. The message expected below quotes 'xy', without
  // the dot.
  const char answer[] = "\x02X\x1Cx.y\x1C";
  std::memcpy(s.AnswerBuffer.data(), answer, sizeof answer - 1);
  s.AnswerLength = sizeof answer - 1;

  retval = 12345;
  EXPECT_EQ(func_->GetFldInt(1, &retval), E_UNEXPECTED);
  EXPECT_EQ(retval, 12345);  // not written
  IErrorInfo* error = nullptr;
  // GetErrorInfo hands over the error object of the calling thread, so it has to be asked on the
  // thread that made the failed call. It also clears it, which is why a second request finds
  // nothing.
  ASSERT_EQ(GetErrorInfo(0, &error), S_OK);
  BSTR source = nullptr;
  BSTR description = nullptr;
  GUID guid{};
  ASSERT_EQ(error->GetSource(&source), S_OK);
  ASSERT_EQ(error->GetDescription(&description), S_OK);
  ASSERT_EQ(error->GetGUID(&guid), S_OK);
  EXPECT_EQ(Text(source), u"DraveltAX.Func");
  EXPECT_EQ(Text(description), u"'xy' is not a valid number");
  EXPECT_TRUE(guid == IID_IFunc);
  SysFreeString(source);
  SysFreeString(description);
  error->Release();
  EXPECT_EQ(GetErrorInfo(0, &error), S_FALSE);  // taken once

  VARIANT result;
  VariantInit(&result);
  EXCEPINFO exception{};
  // The answer is still in the driver, so the same failure can be repeated late-bound. Here the
  // source and description come back in EXCEPINFO, and the result stays empty.
  ASSERT_EQ(Invoke(u"GetFldInt", {I4(1)}, &result, &exception), DISP_E_EXCEPTION);
  EXPECT_EQ(exception.scode, E_UNEXPECTED);
  EXPECT_EQ(Text(exception.bstrSource), u"DraveltAX.Func");
  EXPECT_EQ(Text(exception.bstrDescription), u"'xy' is not a valid number");
  EXPECT_EQ(result.vt, VT_EMPTY);
  SysFreeString(exception.bstrSource);
  SysFreeString(exception.bstrDescription);
}

TEST_F(FuncObjectTest, CallsFromSeveralThreadsAreTakenOneAtATime) {
  constexpr int kThreads = 4;
  constexpr int kRounds = 1500;
  // Failures in the threads are only counted, and the single check comes after the joins. One
  // broken lock would otherwise flood the output with thousands of messages.
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // The thread number is captured by value because the loop goes on changing t while the threads
    // run.
    threads.emplace_back([&, t] {
      const std::u16string name = u"Operator number " + std::u16string(1, u'A' + t);
      // Long enough to be taken: 30 characters or more.
      const std::u16string settings =
          u"baud=19200 parity=n data=8 stop=1 t" + std::u16string(1, u'0' + t);
      BSTR op = SysAllocString(name.c_str());
      BSTR good = SysAllocString(settings.c_str());
      BSTR bad = SysAllocString(u"short");
      // Direct and late-bound calls always expect opposite results. In round 0 the direct call
      // sends the short text and expects 192, and the late-bound one sends the long text and
      // expects 0; round 1 swaps them. LastError is shared, so an interleaved call could return
      // another thread's value.
      for (int i = 0; i < kRounds; ++i) {
        LONG r = -1;
        if (FAILED(func_->ChangeOpName(op, &r)) || r != 0) ++wrong;
        // Sets LastError to 192, then to 0 when the text is taken, and returns it.
        if (FAILED(func_->SetCommParam(i % 2 ? good : bad, &r)) || r != (i % 2 ? 0 : 192)) ++wrong;
        VARIANT args[1];
        VariantInit(&args[0]);
        args[0].vt = VT_BSTR;
        args[0].bstrVal = i % 2 ? bad : good;
        DISPPARAMS params{args, nullptr, 1, 0};
        VARIANT result;
        VariantInit(&result);
        if (FAILED(func_->Invoke(82, IID_NULL, 0, DISPATCH_METHOD, &params, &result, nullptr,
                                 nullptr)) ||
            result.lVal != (i % 2 ? 192 : 0))
          ++wrong;
        BSTR version = nullptr;
        if (FAILED(func_->GetDllVer(&version)) || Text(version) != u"270502-16.00") ++wrong;
        SysFreeString(version);
      }
      SysFreeString(op);
      SysFreeString(good);
      SysFreeString(bad);
    });
  }
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(wrong.load(), 0);
  // The first 15 characters are the part common to all names. Which thread wrote last is not
  // fixed, so the letter after them cannot be checked.
  EXPECT_EQ(Driver().OperatorName.substr(0, 15), "Operator number");
}

// Six tills on one driver, talking to the register, while a seventh thread
// switches the trace on and off: the sink is never replaced under a call
// that is writing to it.
TEST_F(FuncObjectTest, TraceSwitchedWhileCallsTalkToTheRegister) {
  emu::Emulator emulator;
  const uint16_t port = emulator.StartTcp();
  BSTR op = SysAllocString(u"Иванова");
  BSTR host = SysAllocString(u"127.0.0.1");
  LONG r = -1;
  ASSERT_EQ(func_->OpenTCPDLL(op, nullptr, host, port, 1, &r), S_OK);
  ASSERT_EQ(r, 0);
  ASSERT_EQ(func_->StartSeans(&r), S_OK);
  ASSERT_EQ(r, 0);

  constexpr int kThreads = 6;
  constexpr int kRounds = 40;
  std::atomic<int> wrong{0};
  // Set to the full count before any thread starts. If each thread counted itself in, the toggler
  // could see zero too early and stop at once.
  std::atomic<int> running{kThreads};
  std::atomic<long> lines{0};
  // A lambda without captures converts to the plain function pointer the trace needs, so the
  // counter travels through the context pointer. Only calls with both bytes and a non-empty text
  // line are counted.
  const DaxTraceSink sink = [](void* context, int, const unsigned char* bytes, size_t count,
                               const char* line) {
    if (bytes != nullptr && count > 0 && line != nullptr && line[0] != '\0')
      static_cast<std::atomic<long>*>(context)->fetch_add(1);
  };
  // On from the start; switched off only after a line went out while on.
  DaxSetTraceSink(sink, &lines);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < kRounds; ++i) {
        LONG result = -1;
        if (FAILED(func_->GetMony(&result)) || result != 0) ++wrong;
        CY cash{};
        if (FAILED(func_->GetFldFloat(5, &cash))) ++wrong;
      }
      --running;
    });
  }
  std::thread toggler([&] {
    // The trace is on when the loop starts, so the first pass waits for a new line and then
    // switches it off; the next pass switches it on again. The wait also ends when no caller is
    // left, since no line would come any more.
    for (bool on = false; running.load() > 0; on = !on) {
      if (!on) {
        const long seen = lines.load();
        while (running.load() > 0 && lines.load() == seen) std::this_thread::yield();
      }
      DaxSetTraceSink(on ? sink : nullptr, &lines);
    }
  });
  for (std::thread& t : threads) t.join();
  toggler.join();
  // The counter is a local variable, so the trace must be detached before it goes out of scope.
  // The loop may have ended with the trace on, and only after both joins can nothing switch it
  // back.
  DaxSetTraceSink(nullptr, nullptr);
  EXPECT_EQ(wrong.load(), 0);
  EXPECT_GT(lines.load(), 0);
  SysFreeString(op);
  SysFreeString(host);
}

TEST(ClassFactoryTest, EveryInstanceIsNewAndAFailureIsReported) {
  const ClassTypes types =
      LoadClassTypes(automation::EncodeTypeLibrary(automation::BuiltInTypeLibrary()));
  auto factory = ComPtr<ClassFactory>::Adopt(new ClassFactory(types));
  // The use count belongs to the process, so this holds only if earlier tests released all their
  // objects. It also shows that a factory alone does not keep the server in use.
  ASSERT_FALSE(ServerInUse());
  ComPtr<IFunc> first;
  ComPtr<IFunc> second;
  ASSERT_EQ(factory->CreateInstance(nullptr, IID_IFunc, reinterpret_cast<void**>(first.Out())),
            S_OK);
  ASSERT_EQ(factory->CreateInstance(nullptr, IID_IFunc, reinterpret_cast<void**>(second.Out())),
            S_OK);
  EXPECT_NE(first.Get(), second.Get());
  EXPECT_TRUE(ServerInUse());
  first.Reset();
  second.Reset();
  EXPECT_FALSE(ServerInUse());
  factory->LockServer(TRUE);
  EXPECT_TRUE(ServerInUse());
  factory->LockServer(FALSE);
  factory->LockServer(FALSE);  // one unlock too many does not pin the server
  EXPECT_FALSE(ServerInUse());
  // After the surplus unlock another pair must still balance, which would show a count that had
  // slipped below zero.
  factory->LockServer(TRUE);
  factory->LockServer(FALSE);
  EXPECT_FALSE(ServerInUse());
  void* none = nullptr;
  EXPECT_EQ(factory->CreateInstance(nullptr, IID_IClassFactory, &none), E_NOINTERFACE);
  EXPECT_EQ(none, nullptr);
  // The refused query must not leave a half-made instance behind, as it would keep the server in
  // use for good.
  EXPECT_FALSE(ServerInUse());

  // This factory takes a creation function instead of class types. An exception must not cross the
  // COM boundary, so it is turned into E_UNEXPECTED, its text goes to stderr and the result
  // pointer is set to null.
  auto failing = ComPtr<ClassFactory>::Adopt(new ClassFactory(
      [](IUnknown*) -> IUnknown* { throw std::runtime_error("Out of resources"); }));
  void* object = reinterpret_cast<void*>(1);
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(failing->CreateInstance(nullptr, IID_IFunc, &object), E_UNEXPECTED);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "DAX Error: Out of resources\n");
  EXPECT_EQ(object, nullptr);
}

}  // namespace
}  // namespace dax::server
