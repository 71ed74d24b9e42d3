/*
 * Writes a type library definition out as IDL source. IdlText emits the library header, forward
 * declarations and then one block per interface and coclass, with AppendInterface and
 * AppendCoclass adding to the same string. The small helpers format ids, versions, types and
 * quoted texts for them.
 */
#include "automation/idl_text.h"

#include <cstdio>
#include <vector>

#include "automation/guid_text.h"
#include "automation/interfaces.h"

namespace dax::automation {
namespace {

// The uuid attribute is written without braces, so the first and last of GuidText's 38 characters
// are cut off.
std::string Uuid(const GUID& g) {
  const std::string braced = GuidText(g);
  return braced.substr(1, braced.size() - 2);
}

std::string Version(uint16_t major, uint16_t minor) {
  return std::to_string(major) + "." + std::to_string(minor);
}

// Any type without a case of its own is written as VARIANT, so a type newly used in the
// definitions needs a case here.
std::string TypeName(VARTYPE type) {
  switch (type) {
    case VT_I4:
      return "long";
    case VT_BSTR:
      return "BSTR";
    case VT_CY:
      return "CURRENCY";
    case VT_BYREF | VT_BSTR:
      return "BSTR*";
    default:
      return "VARIANT";
  }
}

// The cast shows a negative id as its 32-bit pattern: -4 becomes 0xFFFFFFFC.
std::string Hex(DISPID id) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(id));
  return text;
}

// Puts a backslash before quotes and backslashes, so that a help text cannot end the IDL string
// early; other characters pass unchanged.
std::string Quoted(const std::string& text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

// "[\n    a,\n    b\n  ]\n" at the given indentation.
std::string Attributes(const std::vector<std::string>& items, const std::string& indent) {
  std::string out = indent + "[\n";
  for (size_t k = 0; k < items.size(); ++k)
    out += indent + "  " + items[k] + (k + 1 < items.size() ? ",\n" : "\n");
  return out + indent + "]\n";
}

void AppendInterface(std::string& out, const InterfaceDef& i) {
  std::vector<std::string> attributes{"uuid(" + Uuid(i.iid) + ")",
                                      "version(" + Version(i.major, i.minor) + ")"};
  if (!i.doc.empty()) attributes.push_back("helpstring(" + Quoted(i.doc) + ")");
  if (i.flags & TYPEFLAG_FDUAL) attributes.push_back("dual");
  if (i.flags & TYPEFLAG_FOLEAUTOMATION) attributes.push_back("oleautomation");
  if (i.flags & TYPEFLAG_FHIDDEN) attributes.push_back("hidden");
  out += Attributes(attributes, "  ") + "  interface " + i.name + ": IDispatch\n  {\n";
  for (const FuncDef& f : i.funcs) {
    out += "    [id(" + Hex(f.dispid) + ")]\n    HRESULT _stdcall " + f.name + "(";
    for (const ParamDef& p : f.params) {
      // The out flag alone decides: such a parameter is written as [in, out] whether or not it
      // also carries an in flag.
      const bool in_out = (p.flags & PARAMFLAG_FOUT) != 0;
      // The comma can follow every parameter because the retval parameter always comes last.
      out += std::string(in_out ? "[in, out] " : "[in] ") + TypeName(p.type) + " " + p.name + ", ";
    }
    // The method itself returns an HRESULT, so its result is written as a trailing pointer
    // parameter: a retval of VT_I4 gives "long* RetVal".
    out += "[out, retval] " + TypeName(f.retval) + "* RetVal);\n";
  }
  out += "  };\n\n";
}

void AppendCoclass(std::string& out, const CoclassDef& c, const TypeLibraryDef& lib) {
  std::vector<std::string> attributes{"uuid(" + Uuid(c.clsid) + ")",
                                      "version(" + Version(c.major, c.minor) + ")"};
  if (!c.doc.empty()) attributes.push_back("helpstring(" + Quoted(c.doc) + ")");
  out += Attributes(attributes, "  ") + "  coclass " + c.name + "\n  {\n";
  for (const ImplDef& impl : c.interfaces) {
    // A coclass refers to its interfaces by id only, so the name comes from the library; an
    // interface the library does not define is left out.
    const InterfaceDef* i = lib.FindInterface(impl.iid);
    if (i == nullptr) continue;
    out += std::string("    ") + ((impl.flags & IMPLTYPEFLAG_FDEFAULT) ? "[default] " : "") +
           "interface " + i->name + ";\n";
  }
  out += "  };\n\n";
}

}  // namespace

std::string IdlText(const TypeLibraryDef& lib) {
  std::string out = "// " + lib.name + " type library " + Version(lib.major, lib.minor) +
                    ": the automation interface of the driver.\n\n";
  std::vector<std::string> attributes{"uuid(" + Uuid(lib.libid) + ")",
                                      "version(" + Version(lib.major, lib.minor) + ")"};
  if (!lib.doc.empty()) attributes.push_back("helpstring(" + Quoted(lib.doc) + ")");
  out += Attributes(attributes, "") + "library " + lib.name + "\n{\n";
  out += "  importlib(\"stdole2.tlb\");\n\n";
  // Declaring all names first lets the blocks below refer to each other in any order.
  for (const InterfaceDef& i : lib.interfaces) out += "  interface " + i.name + ";\n";
  for (const CoclassDef& c : lib.coclasses) out += "  coclass " + c.name + ";\n";
  out += "\n";
  for (const InterfaceDef& i : lib.interfaces) AppendInterface(out, i);
  for (const CoclassDef& c : lib.coclasses) AppendCoclass(out, c, lib);
  // There is a newline to remove even with no blocks at all, namely the one after the
  // declarations.
  out.pop_back();  // the blank line after the last block
  out += "};\n";
  return out;
}

}  // namespace dax::automation
