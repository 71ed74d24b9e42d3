/*
 * Models a type library in memory, supplies the built-in one and converts libraries to and from a
 * compact binary form. The built-in definition is assembled once from the shared method list,
 * which also fixes the slot of each function. EncodeTypeLibrary and DecodeTypeLibrary walk the
 * same fields in the same order, one through Writer and the other through Reader, so a change to
 * one needs the same change in the other. Reader remembers its first failure, which lets the
 * decoder read straight through and judge the result at the end.
 */
#include "automation/type_library.h"

#include <cstring>
#include <string_view>

#include "automation/guid_text.h"
#include "automation/guids.h"
#include "automation/ifunc_methods.h"
#include "automation/interfaces.h"

namespace dax::automation {

// Returns the element itself, not a copy: TypeInfo::BindingFor computes an index from this
// address. The pointer holds as long as funcs is not changed.
const FuncDef* InterfaceDef::FindFunc(DISPID dispid) const {
  for (const FuncDef& f : funcs)
    if (f.dispid == dispid) return &f;
  return nullptr;
}

// The first interface flagged as default wins; null when none is flagged.
const ImplDef* CoclassDef::DefaultInterface() const {
  for (const ImplDef& i : interfaces)
    if (i.flags & IMPLTYPEFLAG_FDEFAULT) return &i;
  return nullptr;
}

const InterfaceDef* TypeLibraryDef::FindInterface(const GUID& iid) const {
  for (const InterfaceDef& i : interfaces)
    if (i.iid == iid) return &i;
  return nullptr;
}

const CoclassDef* TypeLibraryDef::FindCoclass(const GUID& clsid) const {
  for (const CoclassDef& c : coclasses)
    if (c.clsid == clsid) return &c;
  return nullptr;
}

// Functions are compared as a list, so the same functions in another order make the interfaces
// unequal.
bool operator==(const InterfaceDef& a, const InterfaceDef& b) {
  return a.iid == b.iid && a.major == b.major && a.minor == b.minor && a.flags == b.flags &&
         a.name == b.name && a.doc == b.doc && a.base == b.base && a.funcs == b.funcs;
}

bool operator==(const ImplDef& a, const ImplDef& b) {
  return a.iid == b.iid && a.flags == b.flags;
}

bool operator==(const CoclassDef& a, const CoclassDef& b) {
  return a.clsid == b.clsid && a.major == b.major && a.minor == b.minor && a.flags == b.flags &&
         a.name == b.name && a.doc == b.doc && a.interfaces == b.interfaces;
}

// Interfaces and coclasses must also agree in order, not just in content.
bool operator==(const TypeLibraryDef& a, const TypeLibraryDef& b) {
  return a.libid == b.libid && a.major == b.major && a.minor == b.minor && a.lcid == b.lcid &&
         a.name == b.name && a.doc == b.doc && a.interfaces == b.interfaces &&
         a.coclasses == b.coclasses;
}

namespace {

// TypeInfo::GetTypeAttr starts its table size from the same number, so the two must change
// together.
constexpr uint16_t kFirstOwnSlot = 7;  // after IUnknown's three and IDispatch's four

// Expands the shared method list into definitions. The helper macros end in a comma so that their
// expansions can stand side by side in a braced list: DAX_IN_I4(x) yields ParamDef{"x", VT_I4,
// PARAMFLAG_FIN} and a comma.
std::vector<FuncDef> IFuncMembers() {
#define DAX_IN_I4(n) ParamDef{#n, VT_I4, PARAMFLAG_FIN},
#define DAX_IN_BSTR(n) ParamDef{#n, VT_BSTR, PARAMFLAG_FIN},
#define DAX_INOUT_BSTR(n) ParamDef{#n, VT_BYREF | VT_BSTR, PARAMFLAG_FIN | PARAMFLAG_FOUT},
#define DAX_MEMBER(dispid, name, ret, params) FuncDef{#name, dispid, 0, VT_##ret, {params}},
  std::vector<FuncDef> funcs{DAX_IFUNC_METHODS(DAX_MEMBER)};
#undef DAX_MEMBER
#undef DAX_INOUT_BSTR
#undef DAX_IN_BSTR
#undef DAX_IN_I4
  // Replaces the placeholder slot 0 by position: the first method gets 7, the second 8. Reordering
  // the method list therefore moves methods to other slots.
  for (size_t i = 0; i < funcs.size(); ++i)
    funcs[i].slot = static_cast<uint16_t>(kFirstOwnSlot + i);
  return funcs;
}

TypeLibraryDef MakeBuiltIn() {
  TypeLibraryDef lib;
  lib.libid = LIBID_DraveltAX;
  lib.major = 1;
  lib.minor = 0;
  lib.lcid = 0;
  lib.name = "DraveltAX";
  lib.doc = "DraveltAX Library";

  InterfaceDef func_interface;
  func_interface.iid = IID_IFunc;
  func_interface.major = 1;
  func_interface.minor = 0;
  func_interface.flags =
      TYPEFLAG_FDUAL | TYPEFLAG_FOLEAUTOMATION | TYPEFLAG_FHIDDEN | TYPEFLAG_FDISPATCHABLE;
  func_interface.name = "IFunc";
  func_interface.doc = "Dispatch interface for Func Object";
  func_interface.base = IID_IDispatch;
  func_interface.funcs = IFuncMembers();
  lib.interfaces.push_back(std::move(func_interface));

  CoclassDef func_class;
  func_class.clsid = CLSID_Func;
  func_class.major = 1;
  func_class.minor = 0;
  func_class.flags = TYPEFLAG_FCANCREATE;
  func_class.name = "Func";
  func_class.doc = "Func Object";
  // Refers to the interface by IID, so it must name the one added above; the flag is what
  // DefaultInterface looks for.
  func_class.interfaces.push_back(ImplDef{IID_IFunc, IMPLTYPEFLAG_FDEFAULT});
  lib.coclasses.push_back(std::move(func_class));
  return lib;
}

// The binary form: the magic "DAXTYPES", a 16-bit format version, then the
// library. Integers are little-endian; a text is a 16-bit byte count and the
// bytes; a list is a 16-bit count and the items; a GUID is Data1, Data2,
// Data3 and the eight Data4 bytes.
//   library:   libid, major, minor, lcid (32), name, doc, interfaces, coclasses
//   interface: iid, major, minor, flags, name, doc, base iid, functions
//   function:  dispid (32), slot, retval type, name, parameters
//   parameter: name, type, flags
//   coclass:   clsid, major, minor, flags, name, doc, (iid, flags (32)) list
constexpr char kMagic[8] = {'D', 'A', 'X', 'T', 'Y', 'P', 'E', 'S'};
// The decoder refuses any other number, so a change of layout needs a new one.
constexpr uint16_t kFormatVersion = 1;

class Writer {
 public:
  // Low byte first: 0x1234 is written as 34 12. U32 builds on this with the low half first, so
  // 0x12345678 becomes 78 56 34 12.
  void U16(uint16_t v) {
    bytes_.push_back(static_cast<uint8_t>(v));
    bytes_.push_back(static_cast<uint8_t>(v >> 8));
  }
  void U32(uint32_t v) {
    U16(static_cast<uint16_t>(v));
    U16(static_cast<uint16_t>(v >> 16));
  }
  void Guid(const GUID& g) {
    U32(g.Data1);
    U16(g.Data2);
    U16(g.Data3);
    bytes_.insert(bytes_.end(), g.Data4, g.Data4 + 8);
  }
  void Text(const std::string& s) {
    U16(static_cast<uint16_t>(s.size()));
    bytes_.insert(bytes_.end(), s.begin(), s.end());
  }
  void Raw(const char* data, size_t n) { bytes_.insert(bytes_.end(), data, data + n); }
  // Moves the buffer out, so this is the last call on a Writer.
  std::vector<uint8_t> Take() { return std::move(bytes_); }

 private:
  std::vector<uint8_t> bytes_;
};

// Reads from a span it does not own, so the bytes must outlive it. After the first failure, later
// reads return zero or empty values and the position stays put.
class Reader {
 public:
  explicit Reader(std::span<const uint8_t> bytes) : bytes_(bytes) {}
  bool ok() const { return ok_; }
  bool AtEnd() const { return at_ == bytes_.size(); }

  uint16_t U16() {
    if (!Need(2)) return 0;
    const uint16_t v = static_cast<uint16_t>(bytes_[at_] | bytes_[at_ + 1] << 8);
    at_ += 2;
    return v;
  }
  uint32_t U32() {
    // Read in a statement of its own because the operands of | may be evaluated in either order,
    // which could swap the halves.
    const uint32_t low = U16();
    return low | static_cast<uint32_t>(U16()) << 16;
  }
  GUID Guid() {
    GUID g{};
    g.Data1 = U32();
    g.Data2 = U16();
    g.Data3 = U16();
    if (Need(8)) {
      std::memcpy(g.Data4, bytes_.data() + at_, 8);
      at_ += 8;
    }
    return g;
  }
  std::string Text() {
    const uint16_t n = U16();
    // If the length itself could not be read, n is 0, but Need still fails because ok_ is already
    // false.
    if (!Need(n)) return {};
    std::string s(reinterpret_cast<const char*>(bytes_.data()) + at_, n);
    at_ += n;
    return s;
  }
  bool Magic() {
    if (!Need(sizeof kMagic)) return false;
    const bool same = std::memcmp(bytes_.data() + at_, kMagic, sizeof kMagic) == 0;
    at_ += sizeof kMagic;
    // Wrong magic counts as a failure like running out of bytes, so nothing after it is read.
    return ok_ = ok_ && same;
  }

 private:
  bool Need(size_t n) {
    // The subtraction cannot wrap: at_ advances only by amounts checked here, so it stays within
    // the size.
    if (!ok_ || bytes_.size() - at_ < n) ok_ = false;
    return ok_;
  }
  std::span<const uint8_t> bytes_;
  size_t at_ = 0;
  bool ok_ = true;
};

// A list count never exceeds what the remaining bytes could hold, so a bad
// count cannot make the reader allocate without bound: each item takes at
// least two bytes.
template <class T, class ReadItem>
std::vector<T> ReadList(Reader& in, ReadItem read_item) {
  const uint16_t n = in.U16();
  std::vector<T> items;
  // Stops at the first failed item. A count of 65535 with no bytes after it adds one blank item
  // and ends; the caller then discards the whole library.
  for (uint16_t i = 0; i < n && in.ok(); ++i) items.push_back(read_item());
  return items;
}

}  // namespace

// Built on the first call, with initialization that C++ makes thread-safe, and kept until the
// program ends, so pointers into it stay valid.
const TypeLibraryDef& BuiltInTypeLibrary() {
  static const TypeLibraryDef library = MakeBuiltIn();
  return library;
}

std::vector<uint8_t> EncodeTypeLibrary(const TypeLibraryDef& lib) {
  Writer out;
  out.Raw(kMagic, sizeof kMagic);
  out.U16(kFormatVersion);
  out.Guid(lib.libid);
  out.U16(lib.major);
  out.U16(lib.minor);
  out.U32(lib.lcid);
  out.Text(lib.name);
  out.Text(lib.doc);
  out.U16(static_cast<uint16_t>(lib.interfaces.size()));
  for (const InterfaceDef& i : lib.interfaces) {
    out.Guid(i.iid);
    out.U16(i.major);
    out.U16(i.minor);
    out.U16(i.flags);
    out.Text(i.name);
    out.Text(i.doc);
    out.Guid(i.base);
    out.U16(static_cast<uint16_t>(i.funcs.size()));
    for (const FuncDef& f : i.funcs) {
      // The cast keeps the bits of a negative id: -1 is stored as 0xFFFFFFFF, and the decoder's
      // cast turns it back into -1.
      out.U32(static_cast<uint32_t>(f.dispid));
      out.U16(f.slot);
      out.U16(f.retval);
      out.Text(f.name);
      out.U16(static_cast<uint16_t>(f.params.size()));
      for (const ParamDef& p : f.params) {
        out.Text(p.name);
        out.U16(p.type);
        out.U16(p.flags);
      }
    }
  }
  out.U16(static_cast<uint16_t>(lib.coclasses.size()));
  for (const CoclassDef& c : lib.coclasses) {
    out.Guid(c.clsid);
    out.U16(c.major);
    out.U16(c.minor);
    out.U16(c.flags);
    out.Text(c.name);
    out.Text(c.doc);
    out.U16(static_cast<uint16_t>(c.interfaces.size()));
    for (const ImplDef& impl : c.interfaces) {
      out.Guid(impl.iid);
      out.U32(static_cast<uint32_t>(impl.flags));
    }
  }
  return out.Take();
}

std::optional<TypeLibraryDef> DecodeTypeLibrary(std::span<const uint8_t> bytes) {
  Reader in(bytes);
  // The order matters: the magic has to be consumed before the version is read.
  if (!in.Magic() || in.U16() != kFormatVersion) return std::nullopt;
  TypeLibraryDef lib;
  lib.libid = in.Guid();
  lib.major = in.U16();
  lib.minor = in.U16();
  lib.lcid = in.U32();
  lib.name = in.Text();
  lib.doc = in.Text();
  // The nested lambdas share one Reader by reference, so each picks up where the previous read
  // stopped.
  lib.interfaces = ReadList<InterfaceDef>(in, [&] {
    InterfaceDef i;
    i.iid = in.Guid();
    i.major = in.U16();
    i.minor = in.U16();
    i.flags = in.U16();
    i.name = in.Text();
    i.doc = in.Text();
    i.base = in.Guid();
    i.funcs = ReadList<FuncDef>(in, [&] {
      FuncDef f;
      f.dispid = static_cast<DISPID>(in.U32());
      f.slot = in.U16();
      f.retval = in.U16();
      f.name = in.Text();
      f.params = ReadList<ParamDef>(in, [&] {
        ParamDef p;
        p.name = in.Text();
        p.type = in.U16();
        p.flags = in.U16();
        return p;
      });
      return f;
    });
    return i;
  });
  lib.coclasses = ReadList<CoclassDef>(in, [&] {
    CoclassDef c;
    c.clsid = in.Guid();
    c.major = in.U16();
    c.minor = in.U16();
    c.flags = in.U16();
    c.name = in.Text();
    c.doc = in.Text();
    c.interfaces = ReadList<ImplDef>(in, [&] {
      ImplDef impl;
      impl.iid = in.Guid();
      impl.flags = static_cast<int32_t>(in.U32());
      return impl;
    });
    return c;
  });
  // Leftover bytes are refused as well as missing ones. Only the layout is checked here; whether
  // ids, slots and names are distinct is left to BindingsMatch.
  if (!in.ok() || !in.AtEnd()) return std::nullopt;
  return lib;
}

}  // namespace dax::automation
