// The cash drawer and the customer display: byte sequences outside command
// frames that get no answer.
#include <span>

#include "api/device_io.h"
#include "api/drawer_pulse.h"
#include "api/func.h"
#include "api/method_guard.h"
#include "link/exchange.h"
#include "link/link.h"
#include "platform/code_pages.h"

namespace dax {
namespace {

constexpr uint8_t kSelectDisplay[] = {0x1B, 0x3D, 0x02};
constexpr uint8_t kSelectPrinter[] = {0x1B, 0x3D, 0x01};
constexpr uint8_t kInitialise[] = {0x1B, 0x40};
constexpr uint8_t kClearDisplay[] = {0x0C};

// All parts go to the link in one send_only call, in list order, and its code becomes the method's
// result.
int32_t WriteSequences(DriverState& s, ByteParts parts) {
  return ActiveLink(s).send_only(s, parts);
}

}  // namespace

HRESULT TFunc::CashDriverOpen(LONG* RetVal) {
  return RunMethod(RetVal, [] { return DrawerPulse(Driver()); });
}

HRESULT TFunc::ShowDisplay(BSTR Info, LONG Len, LONG* RetVal) {
  return RunMethod(RetVal, [&] {
    DriverState& s = Driver();
    if (!s.LinkOpen) return s.LastError = result::kNotOpen;
    // Must come before the cast to 16 bits below, which would turn a length of 65537 into 1.
    if (!CheckLength(s, Len)) return s.LastError;
    // With length 0 there is no text to show, so the clear sequence takes its place.
    if (Len == 0) return WriteSequences(s, {kSelectDisplay, kClearDisplay, kSelectPrinter});
    // The display takes OEM text whatever the frames use.
    const std::span<uint8_t> text = AnsiBytes(s, Info, static_cast<uint16_t>(Len));
    codepage::AnsiToOemInPlace(text);
    // The printer is selected again last, so that later output does not go to the display. The
    // text still lies in the shared buffer and must be sent before the next AnsiCopy.
    return WriteSequences(s, {kSelectDisplay, text, kSelectPrinter});
  });
}

HRESULT TFunc::InitDisplay(LONG* RetVal) {
  return RunMethod(RetVal, [] {
    DriverState& s = Driver();
    if (!s.LinkOpen) return s.LastError = result::kNotOpen;
    return WriteSequences(s, {kSelectDisplay, kInitialise, kSelectPrinter});
  });
}

}  // namespace dax
