// The settings text of the system's "mode" syntax: key=value pairs
// ("baud=9600 parity=n data=8 stop=1", optionally after "COMn:") or the old
// positional form ("9600,n,8,1"). Only what the text names is changed.
#include <algorithm>
#include <cctype>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/serial_port.h"

namespace dax::platform {
namespace {

std::string Lower(std::string_view text) {
  std::string out(text);
  // The cast keeps bytes above 127 from reaching tolower as negative numbers, for which its
  // behaviour is undefined.
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

bool IsBlank(char c) {
  return c == ' ' || c == '\t';
}

// Returns a view into the caller's text, so that text must outlive the result.
std::string_view Trim(std::string_view text) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  return text;
}

bool AllDigits(std::string_view text) {
  return !text.empty() &&
         std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Two-digit abbreviations stand for the classic rates; any other number is
// taken as it is.
std::optional<uint32_t> ParseBaud(std::string_view text) {
  // Nine digits at most keep the value within 32 bits (999999999 fits) and stoul from throwing;
  // the digit test also refuses signs and blanks, which stoul would accept.
  if (!AllDigits(text) || text.size() > 9) return std::nullopt;
  static constexpr struct {
    std::string_view abbreviation;
    uint32_t rate;
  } kShort[] = {{"11", 110},  {"15", 150},  {"30", 300},  {"60", 600},  {"12", 1200},
                {"24", 2400}, {"48", 4800}, {"96", 9600}, {"19", 19200}};
  // Compared as text, so "96" gives 9600 while "960" and "096" fall through and are read as the
  // numbers 960 and 96.
  for (const auto& entry : kShort)
    if (text == entry.abbreviation) return entry.rate;
  const uint32_t rate = static_cast<uint32_t>(std::stoul(std::string(text)));
  if (rate == 0) return std::nullopt;
  return rate;
}

// The numbers are the ones MakeLineSettings switches on: 1 odd, 2 even, 3 mark, 4 space.
std::optional<uint8_t> ParseParity(std::string_view text) {
  if (text == "n") return 0;
  if (text == "o") return 1;
  if (text == "e") return 2;
  if (text == "m") return 3;
  if (text == "s") return 4;
  return std::nullopt;
}

std::optional<uint8_t> ParseDataBits(std::string_view text) {
  if (text.size() == 1 && text[0] >= '5' && text[0] <= '8')
    return static_cast<uint8_t>(text[0] - '0');
  return std::nullopt;
}

// The result is a code, not a count: "1" gives 0, "1.5" gives 1 and "2" gives 2. Whether it goes
// with the data bits is not checked here but in MakeLineSettings.
std::optional<uint8_t> ParseStopBits(std::string_view text) {
  if (text == "1") return 0;
  if (text == "1.5") return 1;
  if (text == "2") return 2;
  return std::nullopt;
}

std::optional<bool> ParseOnOff(std::string_view text) {
  if (text == "on") return true;
  if (text == "off") return false;
  return std::nullopt;
}

// Replaces the field under mask and keeps the other flags; value must have no bits outside mask.
void SetBits(uint32_t& flags, uint32_t mask, uint32_t value) {
  flags = (flags & ~mask) | value;
}

// Applies one setting, with key and value already in lower case. An unknown key or a bad value
// returns false before dcb is touched, so a failed pair leaves no trace of itself.
bool ApplyPair(std::string_view key, std::string_view value, PortControl& dcb) {
  if (key == "baud") {
    const auto rate = ParseBaud(value);
    if (!rate) return false;
    dcb.BaudRate = *rate;
  } else if (key == "parity") {
    const auto parity = ParseParity(value);
    if (!parity) return false;
    dcb.Parity = *parity;
    // The flag follows the parity just set: "n" also clears a flag left by earlier settings.
    SetBits(dcb.Flags, kFlagParity, *parity != 0 ? kFlagParity : 0);
  } else if (key == "data") {
    const auto bits = ParseDataBits(value);
    if (!bits) return false;
    dcb.ByteSize = *bits;
  } else if (key == "stop") {
    const auto stop = ParseStopBits(value);
    if (!stop) return false;
    dcb.StopBits = *stop;
  } else if (key == "to") {
    // A time-out setting, not part of the line settings.
    if (!ParseOnOff(value)) return false;
  } else if (key == "xon") {
    const auto on = ParseOnOff(value);
    if (!on) return false;
    SetBits(dcb.Flags, kFlagOutX | kFlagInX, *on ? kFlagOutX | kFlagInX : 0);
  } else if (key == "odsr") {
    const auto on = ParseOnOff(value);
    if (!on) return false;
    SetBits(dcb.Flags, kFlagOutxDsrFlow, *on ? kFlagOutxDsrFlow : 0);
  } else if (key == "octs") {
    const auto on = ParseOnOff(value);
    if (!on) return false;
    SetBits(dcb.Flags, kFlagOutxCtsFlow, *on ? kFlagOutxCtsFlow : 0);
  } else if (key == "idsr") {
    const auto on = ParseOnOff(value);
    if (!on) return false;
    SetBits(dcb.Flags, kFlagDsrSensitivity, *on ? kFlagDsrSensitivity : 0);
  } else if (key == "dtr") {
    // The whole mask is cleared before the new mode goes in, so "hs" after an earlier "on" leaves
    // no mixture of the two.
    if (value == "on")
      SetBits(dcb.Flags, kFlagDtrMask, kFlagDtrEnable);
    else if (value == "off")
      SetBits(dcb.Flags, kFlagDtrMask, 0);
    else if (value == "hs")
      SetBits(dcb.Flags, kFlagDtrMask, kFlagDtrHandshake);
    else
      return false;
  } else if (key == "rts") {
    if (value == "on")
      SetBits(dcb.Flags, kFlagRtsMask, kFlagRtsEnable);
    else if (value == "off")
      SetBits(dcb.Flags, kFlagRtsMask, 0);
    else if (value == "hs")
      SetBits(dcb.Flags, kFlagRtsMask, kFlagRtsHandshake);
    else if (value == "tg")
      SetBits(dcb.Flags, kFlagRtsMask, kFlagRtsToggle);
    else
      return false;
  } else {
    return false;
  }
  return true;
}

// Yields one part more than there are separators, empty ones included: "9600,,8" gives "9600", ""
// and "8". ApplyPair then refuses the empty part, so a position cannot be skipped.
std::vector<std::string_view> Split(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  size_t start = 0;
  for (;;) {
    const size_t at = text.find(separator, start);
    parts.push_back(Trim(text.substr(start, at == std::string_view::npos ? at : at - start)));
    if (at == std::string_view::npos) return parts;
    start = at + 1;
  }
}

// Pairs are applied from left to right, so a repeated key ends with its last value. A failure
// leaves the earlier pairs applied, which is why the caller passes a copy.
bool ApplyPairs(std::string_view text, PortControl& dcb) {
  size_t at = 0;
  bool any = false;
  while (at < text.size()) {
    if (IsBlank(text[at])) {
      ++at;
      continue;
    }
    // A pair ends at the first blank, so none may stand around the equals sign: "baud = 9600"
    // fails at "baud", which has no '=' in it.
    size_t end = at;
    while (end < text.size() && !IsBlank(text[end])) ++end;
    const std::string_view pair = text.substr(at, end - at);
    const size_t equals = pair.find('=');
    if (equals == std::string_view::npos) return false;
    if (!ApplyPair(pair.substr(0, equals), pair.substr(equals + 1), dcb)) return false;
    any = true;
    at = end;
  }
  return any;
}

// baud[,parity[,data[,stop[,x|p]]]]
bool ApplyPositional(std::string_view text, PortControl& dcb) {
  const std::vector<std::string_view> parts = Split(text, ',');
  // With at most five parts, and the fifth handled apart in the loop, the index into kKeys stays
  // within 0 to 3.
  if (parts.size() > 5) return false;
  static constexpr std::string_view kKeys[] = {"baud", "parity", "data", "stop"};
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i == 4) {
      if (parts[i] != "x" && parts[i] != "p") return false;
      continue;
    }
    if (!ApplyPair(kKeys[i], parts[i], dcb)) return false;
  }
  return true;
}

// Strips a leading device name "comN" or "comN:".
std::string_view SkipDeviceName(std::string_view text) {
  // Expects lowered, trimmed text. "com1: baud=9600" and "com1:9600,n,8,1" lose the name; "com"
  // without digits or "com1x" comes back whole and fails later as a setting.
  if (text.substr(0, 3) != "com") return text;
  size_t at = 3;
  while (at < text.size() && std::isdigit(static_cast<unsigned char>(text[at]))) ++at;
  if (at == 3) return text;
  if (at < text.size() && text[at] == ':')
    ++at;
  else if (at < text.size() && !IsBlank(text[at]))
    return text;
  return Trim(text.substr(at));
}

}  // namespace

// An equals sign anywhere after the device name selects the pair form. "COM2: 96,E,7,1" has none,
// so it is read by position and gives BaudRate 9600, Parity 2, ByteSize 7 and StopBits 0.
uint32_t BuildCommDCB(std::string_view text, PortControl& dcb) {
  // The views below point into this string, so it has to live until parsing ends.
  const std::string lowered = Lower(text);
  const std::string_view body = SkipDeviceName(Trim(lowered));
  // Parsing works on a copy that is stored only on success, so a refused text leaves the caller's
  // block unchanged, even when its first settings were good.
  PortControl result = dcb;
  result.Flags |= kFlagBinary;
  const bool ok = body.find('=') != std::string_view::npos
                      ? ApplyPairs(body, result)
                      : !body.empty() && ApplyPositional(body, result);
  if (!ok) return kErrorInvalidParameter;
  dcb = result;
  return 0;
}

}  // namespace dax::platform
