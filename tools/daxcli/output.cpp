/*
 * Turns the outcome of one call into text, either as a JSON object or as a padded line for a
 * person. The result's type selects the one value field that is read, and the [in,out] values
 * follow it. Both forms collect ordinary UTF-16 units in a run and convert them to UTF-8 together,
 * flushing the run before each escape or marker so that the order holds.
 */
#include "daxcli/output.h"

#include <cinttypes>
#include <cstdio>

#include "daxcli/system_names.h"
#include "platform/utf8.h"

namespace dax::cli {
namespace {

// Column at which values start; Padded adds a single space to names that are this long or longer.
constexpr size_t kNameWidth = 24;

// The mask keeps the output to four digits, which with the terminator fits buf.
std::string Hex4(unsigned value) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "%04X", value & 0xFFFF);
  return buf;
}

// Covers C0, DEL and C1. Callers that treat units below 0x20 differently must test for those
// first.
bool IsControl(char16_t u) {
  return u < 0x20 || (u >= 0x7F && u <= 0x9F);
}

// Answers and requests are full of FS and STX; a person reads them better
// named than escaped.
std::string HumanText(const Text& text) {
  if (!text) return "null";
  static constexpr const char* kNames[] = {"NUL", "SOH", "STX", "ETX", "EOT", "ENQ", "ACK", "BEL",
                                           "BS",  "HT",  "LF",  "VT",  "FF",  "CR",  "SO",  "SI",
                                           "DLE", "DC1", "DC2", "DC3", "DC4", "NAK", "SYN", "ETB",
                                           "CAN", "EM",  "SUB", "ESC", "FS",  "GS",  "RS",  "US"};
  std::string out = "\"";
  // Converted as a whole, since a surrogate pair handed over one unit at a time would be split.
  std::u16string run;
  auto flush = [&] {
    out += utf::Utf16ToUtf8(run);
    run.clear();
  };
  for (char16_t u : *text) {
    if (u < 0x20) {
      flush();
      // u is below 0x20 here, which keeps the index inside the 32 names: 0x1C gives <FS>.
      out += std::string("<") + kNames[u] + ">";
    } else if (IsControl(u)) {
      flush();
      out += "<U+" + Hex4(u) + ">";
    } else if (u == '"') {
      // A quote is doubled, as in a script's string literal.
      run += u"\"\"";
    } else {
      run += u;
    }
  }
  flush();
  out += "\"";
  return out;
}

std::string Padded(const std::string& name) {
  std::string s = name;
  if (s.size() < kNameWidth)
    s.append(kNameWidth - s.size(), ' ');
  else
    s += ' ';
  return s;
}

}  // namespace

std::string JsonText(const Text& text) {
  if (!text) return "null";
  std::string out = "\"";
  std::u16string run;
  auto flush = [&] {
    out += utf::Utf16ToUtf8(run);
    run.clear();
  };
  const std::u16string& s = *text;
  for (size_t i = 0; i < s.size(); ++i) {
    const char16_t u = s[i];
    const bool high = u >= 0xD800 && u <= 0xDBFF;
    // A high surrogate counts as paired only if a low one follows; the bounds test comes first, so
    // a high one at the very end is treated as lone.
    const bool paired = high && i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF;
    if (paired) {
      run += u;
      // Takes the low half too and steps over it, so the loop does not see it again as a lone
      // surrogate.
      run += s[++i];
    } else if (u == '"' || u == '\\') {
      run += u'\\';
      run += u;
    } else if (IsControl(u) || (u >= 0xD800 && u <= 0xDFFF)) {
      flush();
      out += "\\u" + Hex4(u);
    } else {
      run += u;
    }
  }
  flush();
  out += "\"";
  return out;
}

std::string FormatCurrency(int64_t value) {
  const bool negative = value < 0;
  // Work in unsigned so that the most negative value prints too.
  const uint64_t magnitude =
      negative ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
  char buf[32];
  // The sign is printed separately, because the whole part alone would lose it: -5 gives magnitude
  // 5 and prints "-0.0005".
  std::snprintf(buf, sizeof buf, "%s%" PRIu64 ".%04" PRIu64, negative ? "-" : "", magnitude / 10000,
                magnitude % 10000);
  return buf;
}

std::string JsonResult(const std::string& name, int32_t hr, const CallResult& result) {
  // A name that does not convert to UTF-16 is written as an empty string, so the object stays well
  // formed.
  std::string s = "{\"call\":" + JsonText(utf::Utf8ToUtf16(name).value_or(u"")) +
                  ",\"hr\":" + std::to_string(hr) + ",\"ret\":";
  switch (result.type) {
    case VarType::I4:
      s += std::to_string(result.i4);
      break;
    case VarType::Currency:
      // Raw 1/10000 units as an integer, where HumanResult prints a decimal: 12345 here, 1.2345
      // there.
      s += std::to_string(result.currency);
      break;
    case VarType::Bstr:
      s += JsonText(result.text);
      break;
  }
  s += ",\"out\":[";
  for (size_t i = 0; i < result.out.size(); ++i) {
    if (i > 0) s += ',';
    s += JsonText(result.out[i]);
  }
  s += "]}";
  return s;
}

std::string JsonError(const std::string& name, int32_t hr, const std::u16string& description) {
  return "{\"call\":" + JsonText(utf::Utf8ToUtf16(name).value_or(u"")) +
         ",\"hr\":" + std::to_string(hr) + ",\"error\":" + JsonText(description) + "}";
}

std::string HumanResult(const std::string& name, const CallResult& result,
                        const std::optional<ResultNote>& note) {
  std::string s = Padded(name);
  switch (result.type) {
    case VarType::I4:
      s += std::to_string(result.i4);
      if (note) {
        std::string message = utf::Utf16ToUtf8(note->message);
        // System and socket codes have no text of their own.
        if (message.empty()) {
          if (const char* name = SystemCodeName(note->last_error)) message = name;
        }
        // When the method returned the error code itself, its text alone is enough. Otherwise the
        // code is shown as well: a result of 0 with LastError 7 adds "(LastError 7: ...)". Equal
        // codes without a text add nothing.
        if (note->last_error == result.i4) {
          if (!message.empty()) s += "  " + message;
        } else {
          s += "  (LastError " + std::to_string(note->last_error);
          if (!message.empty()) s += ": " + message;
          s += ")";
        }
      }
      break;
    case VarType::Currency:
      s += FormatCurrency(result.currency);
      break;
    case VarType::Bstr:
      s += HumanText(result.text);
      break;
  }
  for (size_t i = 0; i < result.out.size(); ++i) {
    s += i == 0 ? "  out: " : ", ";
    s += HumanText(result.out[i]);
  }
  return s;
}

std::string HumanError(const std::string& name, int32_t hr, const std::u16string& description) {
  // Padded ends in at least one space, so "failed:" never touches the name.
  std::string s = Padded(name) + "failed: " + HresultName(hr);
  if (!description.empty()) s += ": " + utf::Utf16ToUtf8(description);
  return s;
}

std::string HresultName(int32_t hr) {
  struct Known {
    uint32_t code;
    const char* name;
  };
  static constexpr Known kKnown[] = {
      {0x8000FFFF, "E_UNEXPECTED"},
      {0x80004001, "E_NOTIMPL"},
      {0x80004002, "E_NOINTERFACE"},
      {0x80004003, "E_POINTER"},
      {0x80004005, "E_FAIL"},
      {0x8007000E, "E_OUTOFMEMORY"},
      {0x80070057, "E_INVALIDARG"},
      {0x80020003, "DISP_E_MEMBERNOTFOUND"},
      {0x80020004, "DISP_E_PARAMNOTFOUND"},
      {0x80020005, "DISP_E_TYPEMISMATCH"},
      {0x80020006, "DISP_E_UNKNOWNNAME"},
      {0x80020008, "DISP_E_BADVARTYPE"},
      {0x80020009, "DISP_E_EXCEPTION"},
      {0x8002000A, "DISP_E_OVERFLOW"},
      {0x8002000E, "DISP_E_BADPARAMCOUNT"},
      {0x8002000F, "DISP_E_PARAMNOTOPTIONAL"},
      {0x80040111, "CLASS_E_CLASSNOTAVAILABLE"},
      {0x80040154, "REGDB_E_CLASSNOTREG"},
  };
  char hex[16];
  // Cast to unsigned because failed HRESULTs are negative as int32_t, while the table holds them
  // as 0x8....... values. A known code prints as "E_FAIL (0x80004005)", an unlisted one as the hex
  // alone.
  std::snprintf(hex, sizeof hex, "0x%08X", static_cast<uint32_t>(hr));
  for (const Known& k : kKnown) {
    if (k.code == static_cast<uint32_t>(hr)) return std::string(k.name) + " (" + hex + ")";
  }
  return hex;
}

}  // namespace dax::cli
