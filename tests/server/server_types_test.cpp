// The type information: the table built from the method list, its resource
// form, how the factory checks it, and the IDL text.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>

#include "automation/guid_text.h"
#include "automation/guids.h"
#include "automation/idl_text.h"
#include "automation/interfaces.h"
#include "automation/posix/elf_section.h"
#include "automation/type_library.h"
#include "server/posix/class_types.h"
#include "support/test_support.h"

namespace dax::server {
namespace {

using automation::BuiltInTypeLibrary;
using automation::DecodeTypeLibrary;
using automation::EncodeTypeLibrary;
using automation::TypeLibraryDef;

// The name must be spelled exactly as in the table, including case. A missing name is not caught
// here: the search result is dereferenced as it is, so only names known to exist may be passed.
const automation::FuncDef& Member(const std::string& name) {
  const auto& funcs = BuiltInTypeLibrary().interfaces[0].funcs;
  return *std::find_if(funcs.begin(), funcs.end(), [&](const auto& f) { return f.name == name; });
}

TEST(BuiltInTypesTest, TableOrderDispidsAndTypes) {
  const TypeLibraryDef& lib = BuiltInTypeLibrary();
  EXPECT_EQ(lib.name, "DraveltAX");
  EXPECT_TRUE(lib.libid == LIBID_DraveltAX);
  const auto& funcs = lib.interfaces[0].funcs;
  ASSERT_EQ(funcs.size(), 107u);
  EXPECT_EQ(funcs.front().name, "OpenDLL");
  EXPECT_EQ(funcs.front().dispid, 1);
  EXPECT_EQ(funcs.front().slot, 7);  // after IUnknown's three and IDispatch's four
  EXPECT_EQ(Member("InitDisplay").dispid, 50);
  // The slot follows the position in the table and not the dispatch id. InitDisplay stands at
  // index 60, which gives slot 67, although its id is 50.
  EXPECT_EQ(Member("InitDisplay").slot, 7 + 60);
  EXPECT_EQ(Member("OpenTCPDLL").dispid, 81);
  EXPECT_EQ(funcs.back().name, "AddPosField2");
  EXPECT_EQ(Member("GetFldFloat").retval, VT_CY);
  EXPECT_EQ(Member("GetDllVer").retval, VT_BSTR);
  const auto& read_comm = Member("ReadComm").params;
  // ReadComm has three parameters in the interface text, but the returned value is kept apart in
  // retval, so only two are listed here.
  ASSERT_EQ(read_comm.size(), 2u);
  EXPECT_EQ(read_comm[0].type, VT_BYREF | VT_BSTR);
  EXPECT_EQ(read_comm[0].flags, PARAMFLAG_FIN | PARAMFLAG_FOUT);
  EXPECT_EQ(Member("AddDept").params[0].name, "_DepNum");
  EXPECT_TRUE(lib.coclasses[0].interfaces[0].iid == IID_IFunc);
}

TEST(ResourceFormTest, RoundTripsAndRefusesAnythingElse) {
  const std::vector<uint8_t> bytes = EncodeTypeLibrary(BuiltInTypeLibrary());
  const auto back = DecodeTypeLibrary(bytes);
  ASSERT_TRUE(back);
  EXPECT_TRUE(*back == BuiltInTypeLibrary());
  // Tries every shorter length from 0 up to one byte less than the whole, so no cut may pass as a
  // complete table. The number printed on failure is the length that was accepted.
  for (size_t n = 0; n < bytes.size(); ++n)
    ASSERT_FALSE(DecodeTypeLibrary(std::span(bytes.data(), n))) << n;
  std::vector<uint8_t> longer = bytes;
  // One extra byte at the end is refused as well: the table has to use up its data exactly.
  longer.push_back(0);
  EXPECT_FALSE(DecodeTypeLibrary(longer));
  std::vector<uint8_t> other_version = bytes;
  other_version[8] = 2;
  EXPECT_FALSE(DecodeTypeLibrary(other_version));
  // A list count far beyond the data ends the reading, it allocates nothing.
  std::vector<uint8_t> huge_count = bytes;
  // The sum is 64. The 9 is the length of the name DraveltAX, so renaming the library moves the
  // list count, and this offset has to be adjusted with it. The two bytes set below make the count
  // 65535.
  const size_t interfaces_at = 8 + 2 + 16 + 2 + 2 + 4 + 2 + 9 + 2 + 17;
  huge_count[interfaces_at] = 0xFF;
  huge_count[interfaces_at + 1] = 0xFF;
  EXPECT_FALSE(DecodeTypeLibrary(huge_count));
}

// Returns the message of a refused table, or the empty string when it loads. Any other type of
// exception passes through and fails the test, so the error type is checked as well as the text.
std::string LoadError(const TypeLibraryDef& lib) {
  try {
    LoadClassTypes(EncodeTypeLibrary(lib));
  } catch (const TypeInfoError& e) {
    return e.what();
  }
  return "";
}

TEST(ClassTypesTest, TheFactoryChecksWhatItLoads) {
  const char kMissing[] = "Type information missing for class TFunc";
  const char kIncorrect[] = "Incorrect type information for class TFunc";
  const char kNoDispatch[] = "Dispatch interface missing from class TFunc";
  // Each row names one edit to a good table and the message it must lead to. The unedited first
  // row shows that the table itself loads, so a refusal in the other rows comes from the edit.
  const struct {
    const char* what;
    void (*edit)(TypeLibraryDef&);
    const char* message;
  } cases[] = {
      {"as built", [](TypeLibraryDef&) {}, ""},
      {"no class", [](TypeLibraryDef& l) { l.coclasses.clear(); }, kMissing},
      {"another class", [](TypeLibraryDef& l) { l.coclasses[0].clsid.Data1 ^= 1; }, kMissing},
      {"no default", [](TypeLibraryDef& l) { l.coclasses[0].interfaces[0].flags = 0; }, kIncorrect},
      {"no interface", [](TypeLibraryDef& l) { l.interfaces.clear(); }, kNoDispatch},
      {"not dispatchable", [](TypeLibraryDef& l) { l.interfaces[0].flags = 0; }, kNoDispatch},
      {"wrong type", [](TypeLibraryDef& l) { l.interfaces[0].funcs[0].params[3].type = VT_BSTR; },
       kIncorrect},
      {"wrong slot",
       [](TypeLibraryDef& l) {
         // Exchanging two slots leaves the set of numbers complete. The refusal shows that each
         // method is checked against its own slot, and not just the set for gaps or duplicates.
         std::swap(l.interfaces[0].funcs[0].slot, l.interfaces[0].funcs[1].slot);
       },
       kIncorrect},
      {"method missing", [](TypeLibraryDef& l) { l.interfaces[0].funcs.pop_back(); }, kIncorrect},
  };
  for (const auto& c : cases) {
    // Every case works on its own copy, so an edit can't reach the shared table or the next case.
    TypeLibraryDef lib = BuiltInTypeLibrary();
    c.edit(lib);
    EXPECT_EQ(LoadError(lib), c.message) << c.what;
  }
  // Data that can't be decoded at all is reported with the same exception type as a wrong table,
  // so a caller has one type to catch.
  const std::vector<uint8_t> garbage{1, 2, 3};
  EXPECT_THROW(LoadClassTypes(garbage), TypeInfoError);
}

TEST(ClassTypesTest, TheClassDescribesItsDefaultInterface) {
  ClassTypes types = LoadClassTypes(EncodeTypeLibrary(BuiltInTypeLibrary()));
  TYPEATTR* attr = nullptr;
  ASSERT_EQ(types.class_info->GetTypeAttr(&attr), S_OK);
  EXPECT_EQ(attr->typekind, TKIND_COCLASS);
  EXPECT_TRUE(attr->guid == CLSID_Func);
  EXPECT_EQ(attr->cImplTypes, 1);
  types.class_info->ReleaseTypeAttr(attr);
  INT flags = 0;
  ASSERT_EQ(types.class_info->GetImplTypeFlags(0, &flags), S_OK);
  EXPECT_EQ(flags, IMPLTYPEFLAG_FDEFAULT);
  HREFTYPE ref = 0;
  // A reference number means something only to the type info that gave it out, so it is resolved
  // through class_info again. The result must be the very object held in interface_info, not an
  // equal copy.
  ASSERT_EQ(types.class_info->GetRefTypeOfImplType(0, &ref), S_OK);
  ITypeInfo* interface_info = nullptr;
  ASSERT_EQ(types.class_info->GetRefTypeInfo(ref, &interface_info), S_OK);
  EXPECT_EQ(interface_info, static_cast<ITypeInfo*>(types.interface_info.Get()));
  ASSERT_EQ(interface_info->GetTypeAttr(&attr), S_OK);
  // A dual interface reports itself as a dispatch interface, and only the flag tells that it can
  // also be called through its method table.
  EXPECT_EQ(attr->typekind, TKIND_DISPATCH);
  EXPECT_EQ(attr->cFuncs, 107);
  EXPECT_EQ(attr->wTypeFlags & TYPEFLAG_FDUAL, TYPEFLAG_FDUAL);
  interface_info->ReleaseTypeAttr(attr);
  // GetRefTypeInfo added a reference for the caller. It is given back after the attribute block,
  // which belongs to this type info.
  interface_info->Release();
  BSTR name = nullptr;
  BSTR doc = nullptr;
  // MEMBERID_NIL asks for the name and description of the class itself instead of one of its
  // members. The two outputs not wanted here are passed as null.
  ASSERT_EQ(types.class_info->GetDocumentation(MEMBERID_NIL, &name, &doc, nullptr, nullptr), S_OK);
  EXPECT_EQ(std::u16string(name), u"Func");
  EXPECT_EQ(std::u16string(doc), u"Func Object");
  SysFreeString(name);
  SysFreeString(doc);
  EXPECT_EQ(types.class_info->GetRefTypeInfo(2, &interface_info), TYPE_E_ELEMENTNOTFOUND);
}

class TempFile {
 public:
  explicit TempFile(const std::string& contents) {
    // The name depends on the process alone, so a second TempFile in the same test writes over the
    // first one. A file has to be read before the next is created.
    path_ = ::testing::TempDir() + "dax-types-" + std::to_string(::getpid());
    // The stream is a temporary that closes at the end of the statement, so the contents are
    // written out before the constructor returns. Binary mode keeps the bytes as given.
    std::ofstream(path_, std::ios::binary) << contents;
  }
  ~TempFile() { std::remove(path_.c_str()); }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

TEST(ClassTypesTest, TheResourceIsReadFromTheLibraryFile) {
  ClassTypes types = LoadClassTypesFromFile(DAX_LIBRARY_PATH);
  EXPECT_EQ(types.coclass->name, "Func");
  const auto load_message = [](const std::string& path) {
    try {
      LoadClassTypesFromFile(path);
    } catch (const TypeInfoError& e) {
      return std::string(e.what());
    }
    return std::string();
  };
  // The test program is an ELF file without the section.
  EXPECT_EQ(load_message("/proc/self/exe"), "Type information missing for class TFunc");
  // A file that can't be opened gives the same message as one without type information, and so
  // does the plain text file below. The caller can't tell these cases apart by the message.
  EXPECT_EQ(load_message("/nonexistent/libDraveltAX.so"),
            "Type information missing for class TFunc");
  const TempFile text("not an ELF file at all");
  EXPECT_EQ(load_message(text.path()), "Type information missing for class TFunc");
  // The literal is split because the E of ELF is a hex digit and would otherwise be read as part
  // of the \x7F escape. The file has 7 + 20 = 27 bytes, fewer than an ELF header needs.
  const TempFile cut(std::string("\x7F"
                                 "ELF\x02\x01\x01",
                                 7) +
                     std::string(20, '\0'));
  // The section reader is asked directly here, since it has a status of its own for an ELF file
  // that breaks off.
  EXPECT_EQ(automation::ReadElfSection(cut.path(), ".dax_typelib").status,
            automation::SectionStatus::kDamaged);
}

TEST(IdlTest, TheBuildTreeCarriesTheInterfaceText) {
  const std::string idl = automation::IdlText(BuiltInTypeLibrary());
  EXPECT_NE(idl.find("  [\n    uuid(1906F091-74EC-434F-B50E-0E772E535D41),\n    version(1.0),\n"),
            std::string::npos);
  EXPECT_NE(
      idl.find("    dual,\n    oleautomation,\n    hidden\n  ]\n  interface IFunc: IDispatch"),
      std::string::npos);
  // The id is written as eight hex digits: 0x00000032 is 50, the dispatch id that the table gives
  // InitDisplay.
  EXPECT_NE(
      idl.find(
          "    [id(0x00000032)]\n    HRESULT _stdcall InitDisplay([out, retval] long* RetVal);\n"),
      std::string::npos);
  EXPECT_NE(idl.find("ReadComm([in, out] BSTR* P, [in] long Count, [out, retval] long* RetVal);"),
            std::string::npos);
  EXPECT_NE(idl.find("GetFldFloat([in] long Num, [out, retval] CURRENCY* RetVal);"),
            std::string::npos);
  EXPECT_NE(idl.find("coclass Func\n  {\n    [default] interface IFunc;\n  };\n};\n"),
            std::string::npos);
  // The file from the build must equal the generated text byte for byte, so a change to the method
  // list fails here until the file is generated again.
  EXPECT_EQ(test::ReadFile(DAX_IDL_FILE), idl);
}

}  // namespace
}  // namespace dax::server
