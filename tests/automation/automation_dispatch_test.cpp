// Late-bound calls through type information: argument order, conversion,
// [in,out] texts, named arguments and failures, on a small probe interface.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "automation/dispatch_call.h"
#include "automation/error_info.h"
#include "automation/guid_text.h"
#include "automation/type_info.h"
#include "support/variants.h"

namespace dax::automation {
namespace {

using test::I4;
using test::Str;

// Drives a small C++ object the way a script host does, through TypeInfo::Invoke and a DISPPARAMS.
// A hand-written library description and a table of method bindings are joined into a TypeInfo;
// the fixture's Call packs the arguments, and Invoke finds the function by its id, converts the
// arguments and runs the bound Probe method. Tests then read the probe's call log, the result, the
// exception record and the index of the offending argument. The last tests leave the fixture and
// check the joining and the typed call by themselves.
std::u16string Text(BSTR b) {
  return b == nullptr ? u"" : std::u16string(b, SysStringLen(b));
}

// The trailing pointer of each method is its return value and does not count as a parameter. The
// bindings take their types from these signatures, so changing one means changing ProbeLibrary
// too.
struct Probe {
  // Echo(a, b, c [in,out]): c becomes "<b>/<old c>", the retval 10 * a.
  HRESULT Echo(LONG a, BSTR b, BSTR* c, LONG* RetVal) {
    const std::u16string text = Text(b);
    // The log narrows the text unit by unit, which suits ASCII arguments. It leaves out c, whose
    // old value shows up in the replaced text.
    calls.push_back(std::to_string(a) + "|" + std::string(text.begin(), text.end()));
    // Built before the old string is freed, since it quotes that string. An [in,out] BSTR is the
    // method's to free and replace, and the caller then owns the new one.
    const std::u16string replaced = Text(b) + u"/" + Text(*c);
    SysFreeString(*c);
    *c = SysAllocStringLen(replaced.data(), static_cast<UINT>(replaced.size()));
    *RetVal = 10 * a;
    return S_OK;
  }
  HRESULT Name(LONG n, BSTR* RetVal) {
    *RetVal = SysAllocString(n == 1 ? u"one" : u"other");
    return S_OK;
  }
  HRESULT Money(CY* RetVal) {
    // CY counts ten-thousandths, so this is 1.2345.
    RetVal->int64 = 12345;
    return S_OK;
  }
  HRESULT Raise(LONG* /*RetVal*/) {
    ErrorInfo info;
    info.source = u"Probe";
    info.description = u"it broke";
    info.help_context = 7;
    // The details travel through the thread's error slot, because an HRESULT alone cannot carry
    // them. Refuse fails without setting any, to cover the other case.
    SetThreadErrorInfo(std::move(info));
    return E_UNEXPECTED;
  }
  HRESULT Refuse(LONG* /*RetVal*/) { return E_NOTIMPL; }

  std::vector<std::string> calls;
};

template <auto Method>
MethodBinding Binding(uint16_t slot) {
  using Shape = MethodShape<decltype(Method)>;
  // The types come from the method pointer at compile time, and the slot is the key that pairs the
  // binding with a function description.
  return MethodBinding{slot, Shape::kParamTypes, Shape::kRetvalType, &InvokeOn<Method>};
}

ParamDef In(const char* name, VARTYPE type) {
  return ParamDef{name, type, PARAMFLAG_FIN};
}

// Builds a new library on each call, so a test may edit its copy freely. In each entry the id 20
// to 24 is what callers use, and the slot 7 to 11 must match ProbeBindings; slots 0 to 6 are those
// of IDispatch itself.
std::shared_ptr<TypeLibraryDef> ProbeLibrary() {
  auto lib = std::make_shared<TypeLibraryDef>();
  InterfaceDef probe;
  probe.name = "IProbe";
  probe.flags = TYPEFLAG_FDISPATCHABLE;
  probe.funcs = {
      {"Echo",
       20,
       7,
       VT_I4,
       {In("A", VT_I4), In("B", VT_BSTR),
        ParamDef{"C", VT_BYREF | VT_BSTR, PARAMFLAG_FIN | PARAMFLAG_FOUT}}},
      {"Name", 21, 8, VT_BSTR, {In("N", VT_I4)}},
      {"Money", 22, 9, VT_CY, {}},
      {"Raise", 23, 10, VT_I4, {}},
      {"Refuse", 24, 11, VT_I4, {}},
  };
  lib->interfaces.push_back(probe);
  return lib;
}

std::vector<MethodBinding> ProbeBindings() {
  return {Binding<&Probe::Echo>(7), Binding<&Probe::Name>(8), Binding<&Probe::Money>(9),
          Binding<&Probe::Raise>(10), Binding<&Probe::Refuse>(11)};
}

class DispatchTest : public ::testing::Test {
 protected:
  // The library and bindings are declared ahead of info_, so they are ready when it is built here
  // and outlive it on destruction.
  DispatchTest() : library_(ProbeLibrary()), bindings_(ProbeBindings()) {
    info_ = TypeInfo::ForInterface(library_, library_->interfaces[0], bindings_);
  }
  ~DispatchTest() override {
    for (VARIANT& v : args_) VariantClear(&v);
  }

  // Arguments in parameter order; DISPPARAMS gets them last to first.
  HRESULT Call(DISPID id, std::vector<VARIANT> args, VARIANT* result = nullptr,
               std::vector<DISPID> named = {}) {
    // The fixture owns the arguments until the next Call or its destructor, so tests must not
    // clear what they pass. Clearing a by-reference VARIANT leaves its target alone; the tests
    // free those strings themselves.
    for (VARIANT& v : args_) VariantClear(&v);
    args_ = std::move(args);
    // Named arguments stay in front, in the order of their ids, and just the positional rest is
    // reversed: A, B, C without names becomes C, B, A.
    std::reverse(args_.begin() + static_cast<long>(named.size()), args_.end());
    DISPPARAMS params{args_.data(), named.empty() ? nullptr : named.data(),
                      static_cast<UINT>(args_.size()), static_cast<UINT>(named.size())};
    // A value no test expects, so that a reported index 0 can be told from an index never written.
    arg_error_ = 999;
    return info_->Invoke(&probe_, id, DISPATCH_METHOD, &params, result, &exception_, &arg_error_);
  }

  std::shared_ptr<TypeLibraryDef> library_;
  std::vector<MethodBinding> bindings_;
  ComPtr<TypeInfo> info_;
  Probe probe_;
  std::vector<VARIANT> args_;
  EXCEPINFO exception_{};
  UINT arg_error_ = 0;
};

TEST_F(DispatchTest, ArgumentsArriveInParameterOrderConverted) {
  BSTR slot = SysAllocString(u"old");
  VARIANT by_ref;
  VariantInit(&by_ref);
  by_ref.vt = VT_BYREF | VT_BSTR;
  by_ref.pbstrVal = &slot;
  VARIANT result;
  ASSERT_EQ(Call(20, {Str(u"4"), I4(99), by_ref}, &result), S_OK);
  EXPECT_EQ(probe_.calls, std::vector<std::string>{"4|99"});
  EXPECT_EQ(result.vt, VT_I4);
  EXPECT_EQ(result.lVal, 40);
  EXPECT_EQ(Text(slot), u"99/old");  // written back through the caller's reference
  SysFreeString(slot);
}

// What a script host sends reaches the method as on Windows (the whole table
// of conversions is variant_coercion_test's).
TEST_F(DispatchTest, ArgumentsOfEveryScriptTypeAreConverted) {
  // Halves round to the even neighbour: 2.5 gives 2, and the decimal 35 with scale 1, which is
  // 3.5, gives 4. Text may have blanks around it and be hexadecimal, so " &H10 " is 16. Doubles
  // print with 15 digits, which turns 0.1 + 0.2 into "0.3", and date 36527 is the second of
  // January 2000.
  const struct {
    VARIANT a;  // to the I4 parameter
    VARIANT b;  // to the BSTR parameter
    const char* call;
  } cases[] = {
      {test::R8(2.5), test::R8(0.1 + 0.2), "2|0.3"},
      {test::Dec(false, 1, 0, 35), test::R8(1e21), "4|1E+21"},
      {test::Str(u" &H10 "), test::Date(36527), "16|1/2/2000"},
      {test::UI8(7), test::R4(0.1f), "7|0.1"},
  };
  for (const auto& c : cases) {
    BSTR slot = SysAllocString(u"");
    VARIANT by_ref = test::OfType(VT_BYREF | VT_BSTR);
    by_ref.pbstrVal = &slot;
    probe_.calls.clear();
    ASSERT_EQ(Call(20, {c.a, c.b, by_ref}), S_OK) << c.call;
    EXPECT_EQ(probe_.calls, std::vector<std::string>{c.call});
    SysFreeString(slot);
  }
}

TEST_F(DispatchTest, InOutTextThroughAVariantReferenceIsHandedBack) {
  VARIANT inner = I4(5);  // a script's variable holding a number
  VARIANT holder;
  VariantInit(&holder);
  holder.vt = VT_BYREF | VT_VARIANT;
  holder.pvarVal = &inner;
  ASSERT_EQ(Call(20, {I4(1), Str(u"x"), holder}), S_OK);
  // The variable changes type: the number 5 was turned into text for the method, and the
  // replacement is stored back as a BSTR that the variable now owns.
  ASSERT_EQ(inner.vt, VT_BSTR);
  EXPECT_EQ(Text(inner.bstrVal), u"x/5");
  VariantClear(&inner);

  // By value the method still gets a text to replace; the new one is dropped.
  VARIANT plain = Str(u"kept");
  ASSERT_EQ(Call(20, {I4(1), Str(u"y"), plain}), S_OK);
  // Index 0 holds C, because Call reversed the arguments.
  EXPECT_EQ(Text(args_[0].bstrVal), u"kept");
}

TEST_F(DispatchTest, NamedArgumentsComeFirstInDispparams) {
  BSTR slot = nullptr;
  VARIANT by_ref;
  VariantInit(&by_ref);
  by_ref.vt = VT_BYREF | VT_BSTR;
  by_ref.pbstrVal = &slot;
  // A positional, then C and B by name.
  ASSERT_EQ(Call(20, {by_ref, Str(u"named"), I4(3)}, nullptr, {2, 1}), S_OK);
  // Ids of named arguments are parameter positions, so 2 and 1 direct the first two values to C
  // and B, and the positional 3 fills A.
  EXPECT_EQ(probe_.calls, std::vector<std::string>{"3|named"});
  EXPECT_EQ(Text(slot), u"named/");
  SysFreeString(slot);

  EXPECT_EQ(Call(20, {I4(1), I4(2), I4(3)}, nullptr, {7}), DISP_E_PARAMNOTFOUND);
  EXPECT_EQ(arg_error_, 0u);
  // The same parameter named twice is refused at its second mention, index 1.
  EXPECT_EQ(Call(20, {I4(1), I4(2), I4(3)}, nullptr, {1, 1}), DISP_E_PARAMNOTFOUND);
  EXPECT_EQ(arg_error_, 1u);
  EXPECT_TRUE(probe_.calls.size() == 1);
}

TEST_F(DispatchTest, BadCallsAreRefusedBeforeTheMethodRuns) {
  EXPECT_EQ(Call(99, {}), DISP_E_MEMBERNOTFOUND);
  EXPECT_EQ(Call(20, {I4(1), I4(2)}), DISP_E_BADPARAMCOUNT);
  EXPECT_EQ(Call(20, {I4(1), I4(2), I4(3), I4(4)}), DISP_E_BADPARAMCOUNT);

  VARIANT object;
  VariantInit(&object);
  object.vt = VT_UNKNOWN;
  // rgvarg holds C, B, A: A is at index 2.
  EXPECT_EQ(Call(20, {object, I4(2), I4(3)}), DISP_E_TYPEMISMATCH);
  EXPECT_EQ(arg_error_, 2u);
  EXPECT_EQ(Call(20, {Str(u"seven"), I4(2), I4(3)}), DISP_E_TYPEMISMATCH);
  EXPECT_EQ(arg_error_, 2u);
  VARIANT huge;
  VariantInit(&huge);
  huge.vt = VT_R8;
  // Numeric but beyond the LONG range, hence an overflow and not a type mismatch.
  huge.dblVal = 1e12;
  EXPECT_EQ(Call(20, {huge, I4(2), I4(3)}), DISP_E_OVERFLOW);
  EXPECT_EQ(arg_error_, 2u);
  VARIANT missing;
  VariantInit(&missing);
  // This error value is how Automation marks an argument left out. No parameter of Echo is
  // optional.
  missing.vt = VT_ERROR;
  missing.scode = DISP_E_PARAMNOTFOUND;
  EXPECT_EQ(Call(20, {I4(1), missing, I4(3)}), DISP_E_PARAMNOTOPTIONAL);
  EXPECT_EQ(arg_error_, 1u);
  EXPECT_TRUE(probe_.calls.empty());

  DISPPARAMS none{nullptr, nullptr, 0, 0};
  EXPECT_EQ(info_->Invoke(&probe_, 22, DISPATCH_PROPERTYPUT, &none, nullptr, nullptr, nullptr),
            DISP_E_MEMBERNOTFOUND);
  EXPECT_EQ(info_->Invoke(&probe_, 22, DISPATCH_METHOD, nullptr, nullptr, nullptr, nullptr),
            E_INVALIDARG);
  // Claims two arguments without an array. E_INVALIDARG, and not a wrong count, shows that the
  // pointer is checked first.
  DISPPARAMS lying{nullptr, nullptr, 2, 0};
  EXPECT_EQ(info_->Invoke(&probe_, 20, DISPATCH_METHOD, &lying, nullptr, nullptr, nullptr),
            E_INVALIDARG);
}

TEST_F(DispatchTest, RetvalsOfEachType) {
  VARIANT result;
  ASSERT_EQ(Call(21, {I4(1)}, &result), S_OK);
  EXPECT_EQ(result.vt, VT_BSTR);
  EXPECT_EQ(Text(result.bstrVal), u"one");
  VariantClear(&result);
  ASSERT_EQ(Call(21, {I4(2)}), S_OK);  // no result wanted: the text is freed
  ASSERT_EQ(Call(22, {}, &result), S_OK);
  EXPECT_EQ(result.vt, VT_CY);
  EXPECT_EQ(result.cyVal.int64, 12345);
}

TEST_F(DispatchTest, FailuresBecomeExceptionsWithTheErrorInformation) {
  VARIANT result;
  VariantInit(&result);
  ASSERT_EQ(Call(23, {}, &result), DISP_E_EXCEPTION);
  EXPECT_EQ(exception_.scode, E_UNEXPECTED);
  EXPECT_EQ(Text(exception_.bstrSource), u"Probe");
  EXPECT_EQ(Text(exception_.bstrDescription), u"it broke");
  EXPECT_EQ(exception_.dwHelpContext, 7u);
  EXPECT_EQ(result.vt, VT_EMPTY);
  SysFreeString(exception_.bstrSource);
  SysFreeString(exception_.bstrDescription);
  EXPECT_FALSE(TakeThreadErrorInfo().has_value());  // handed over, not left behind

  // An older error on the thread never dresses up a later failure.
  SetThreadErrorInfo(ErrorInfo{{}, u"stale", u"stale", u"", 0});
  // Refuse sets no details, so the scode is its own HRESULT and the stale texts must not appear.
  ASSERT_EQ(Call(24, {}), DISP_E_EXCEPTION);
  EXPECT_EQ(exception_.scode, E_NOTIMPL);
  EXPECT_EQ(exception_.bstrDescription, nullptr);
}

TEST_F(DispatchTest, NamesAreFoundWithoutRegardToCase) {
  // The first name is the method and the others are its parameters, whose ids are their positions
  // from zero.
  std::u16string names[] = {u"eChO", u"c", u"a", u"zz"};
  LPOLESTR raw[] = {names[0].data(), names[1].data(), names[2].data(), names[3].data()};
  MEMBERID ids[4];
  EXPECT_EQ(info_->GetIDsOfNames(raw, 3, ids), S_OK);
  EXPECT_EQ(ids[0], 20);
  EXPECT_EQ(ids[1], 2);
  EXPECT_EQ(ids[2], 0);
  EXPECT_EQ(info_->GetIDsOfNames(raw, 4, ids), DISP_E_UNKNOWNNAME);
  EXPECT_EQ(ids[3], DISPID_UNKNOWN);
  std::u16string unknown = u"Echoes";
  LPOLESTR raw_unknown[] = {unknown.data(), names[1].data()};
  EXPECT_EQ(info_->GetIDsOfNames(raw_unknown, 2, ids), DISP_E_UNKNOWNNAME);
  EXPECT_EQ(ids[0], DISPID_UNKNOWN);
  // Without a known method its parameters cannot be looked up, so "c" fails too.
  EXPECT_EQ(ids[1], DISPID_UNKNOWN);
}

TEST_F(DispatchTest, FunctionDescriptionsAndNames) {
  FUNCDESC* desc = nullptr;
  ASSERT_EQ(info_->GetFuncDesc(0, &desc), S_OK);
  EXPECT_EQ(desc->memid, 20);
  EXPECT_EQ(desc->cParams, 3);
  EXPECT_EQ(desc->oVft, static_cast<SHORT>(7 * sizeof(void*)));
  EXPECT_EQ(desc->elemdescFunc.tdesc.vt, VT_I4);
  EXPECT_EQ(desc->lprgelemdescParam[1].tdesc.vt, VT_BSTR);
  // A by-reference parameter is described as a pointer to its base type, not with VT_BYREF.
  EXPECT_EQ(desc->lprgelemdescParam[2].tdesc.vt, VT_PTR);
  EXPECT_EQ(desc->lprgelemdescParam[2].tdesc.lptdesc->vt, VT_BSTR);
  EXPECT_EQ(desc->lprgelemdescParam[2].paramdesc.wParamFlags, PARAMFLAG_FIN | PARAMFLAG_FOUT);
  info_->ReleaseFuncDesc(desc);
  EXPECT_EQ(info_->GetFuncDesc(5, &desc), TYPE_E_ELEMENTNOTFOUND);

  BSTR names[2];
  UINT count = 0;
  // Echo has four names with its parameters; the array's size of two limits what is returned.
  ASSERT_EQ(info_->GetNames(20, names, 2, &count), S_OK);
  ASSERT_EQ(count, 2u);
  EXPECT_EQ(Text(names[0]), u"Echo");
  EXPECT_EQ(Text(names[1]), u"A");
  SysFreeString(names[0]);
  SysFreeString(names[1]);
}

TEST(BindingsTest, TypeInformationThatDisagreesWithTheCallsIsRefused) {
  const std::vector<MethodBinding> bindings = ProbeBindings();
  const auto refused = [&](auto edit) {
    auto lib = ProbeLibrary();
    edit(lib->interfaces[0]);
    return !TypeInfo::ForInterface(lib, lib->interfaces[0], bindings);
  };
  // The unedited library is accepted, so each refusal below is due to its one edit.
  EXPECT_FALSE(refused([](InterfaceDef&) {}));
  EXPECT_TRUE(refused([](InterfaceDef& i) { i.funcs[0].params[0].type = VT_BSTR; }));
  EXPECT_TRUE(refused([](InterfaceDef& i) { i.funcs[1].retval = VT_I4; }));
  EXPECT_TRUE(refused([](InterfaceDef& i) { i.funcs[0].params.pop_back(); }));
  EXPECT_TRUE(refused([](InterfaceDef& i) { i.funcs[2].slot = 40; }));
  EXPECT_TRUE(refused([](InterfaceDef& i) { i.funcs[2].dispid = 20; }));
  EXPECT_TRUE(refused([](InterfaceDef& i) { i.funcs[2].name = "ECHO"; }));
  // The match runs both ways: a binding left without a function is refused like a function without
  // a binding.
  EXPECT_TRUE(refused([](InterfaceDef& i) { i.funcs.pop_back(); }));
}

TEST(CallTest, ArgumentsMustHaveTheMethodsExactShape) {
  Probe probe;
  VARIANT args[2] = {I4(1), I4(2)};
  VARIANT result;
  EXPECT_EQ(Call<&Probe::Name>(probe, std::span<VARIANT>(args, 2), &result), DISP_E_BADPARAMCOUNT);
  // This direct call converts nothing. A VT_I2, which Invoke would widen, is a mismatch here.
  args[0].vt = VT_I2;
  EXPECT_EQ(Call<&Probe::Name>(probe, std::span<VARIANT>(args, 1), &result), DISP_E_TYPEMISMATCH);
  static_assert(MethodShape<decltype(&Probe::Echo)>::kParamTypes[2] == (VT_BYREF | VT_BSTR));
  static_assert(MethodShape<decltype(&Probe::Money)>::kRetvalType == VT_CY);
}

}  // namespace
}  // namespace dax::automation
