// Opening and closing the link, the session, password, operator, time-outs
// and settings text.
#include "api/func.h"
#include "api/method_guard.h"
#include "core/ansi_text.h"
#include "core/commands.h"
#include "link/exchange.h"
#include "link/link.h"

namespace dax {
namespace {

// Opening and SetPassWord convert under the same limit, so a changed password is stored in the
// same form as one given at open.
constexpr size_t kPasswordLength = 4;
constexpr size_t kOperatorLength = 15;
constexpr size_t kBaudRateLength = 6;

// The checks and the operator and password steps shared by both opens.
bool PrepareOpen(DriverState& s, BSTR op_name, BSTR psw) {
  // Both refusals come before any field is written, so a refused open leaves the running session's
  // operator name and password alone.
  if (!s.BuffersReady) {
    s.LastError = result::kInitFailed;
    return false;
  }
  if (s.LinkOpen) {
    s.LastError = result::kAlreadyOpen;
    return false;
  }
  s.OperatorName = AnsiText(Arg(op_name), kOperatorLength);
  s.LinkPassword = AnsiText(Arg(psw), kPasswordLength);
  return true;
}

int32_t OpenSerial(DriverState& s, BSTR op_name, BSTR psw, BSTR dev_name, LONG flag_oem) {
  if (!PrepareOpen(s, op_name, psw)) return s.LastError;
  // Length 0 makes AnsiCopy take the text's own length. The string copies the bytes out of the
  // shared buffer, which the next AnsiCopy reuses.
  const std::string name(reinterpret_cast<const char*>(AnsiCopy(s, Arg(dev_name), 0)));
  // The flag is inverted: 0 turns OEM conversion on, any other value turns it off. A failed open
  // leaves the setting as it was.
  if (SerialLink().open(s, {name})) s.ConvertToOem = flag_oem == 0;
  return s.LastError;
}

int32_t CloseLink(DriverState& s) {
  if (!s.BuffersReady) return s.LastError = result::kInitFailed;
  if (!s.LinkOpen) return s.LastError = result::kNotOpen;
  return ActiveLink(s).close(s);
}

int32_t SetTimeoutsMs(DriverState& s, LONG rx, LONG tx) {
  if (!s.LinkOpen) return s.LastError = result::kNotOpen;
  const Link& link = ActiveLink(s);
  // A link may have no set_timeouts function; that is reported as an error instead of calling
  // through a null pointer.
  if (link.set_timeouts == nullptr)
    return s.LastError = platform::kSerialFailure | platform::kErrorInvalidHandle;
  return s.LastError = link.set_timeouts(s, static_cast<uint32_t>(rx), static_cast<uint32_t>(tx));
}

}  // namespace

HRESULT TFunc::OpenDLL(BSTR OpName, BSTR Psw, BSTR DevName, LONG FlagOem, LONG* RetVal) {
  return RunMethod(RetVal, [&] { return OpenSerial(Driver(), OpName, Psw, DevName, FlagOem); });
}

HRESULT TFunc::OpenDLLPlus(BSTR OpName, BSTR Psw, BSTR DevName, BSTR BaudRate, LONG FlagOem,
                           LONG* RetVal) {
  return RunMethod(RetVal, [&]() -> int32_t {
    DriverState& s = Driver();
    LONG result = 0;
    // The register is first reached with the settings in force now, because the command that
    // changes its port needs an open link and a started session.
    CheckNested(OpenDLL(OpName, Psw, DevName, FlagOem, &result));
    if (result != 0) return result;
    CheckNested(StartSeans(&result));
    if (result != 0) return result;
    const std::string baud = AnsiText(Arg(BaudRate), kBaudRateLength);
    ParamBlock block;
    block.Text(FieldType::Text6, baud).Byte(1).Byte(0).Char(' ').Byte(1).Byte(0);
    if (ExecuteCommand(s, cmd::kSetPortParams, block) != 0) return s.LastError;
    // Stored only after the register has accepted the new rate, so a refusal leaves the old
    // settings in place. A rate of 9600 gives "baud=9600 parity=n data=8 stop=1".
    s.CommSettings = "baud=" + baud + " parity=n data=8 stop=1";
    // The close has to come first, since PrepareOpen refuses with kAlreadyOpen while LinkOpen is
    // set. The second open then runs with the new CommSettings in place, and its outcome reaches
    // the caller through LastError.
    CheckNested(CloseDLL(&result));
    CheckNested(OpenDLL(OpName, Psw, DevName, FlagOem, &result));
    return s.LastError;
  });
}

HRESULT TFunc::CloseDLL(LONG* RetVal) {
  return RunMethod(RetVal, [&] { return CloseLink(Driver()); });
}

HRESULT TFunc::StartSeans(LONG* RetVal) {
  return RunMethod(RetVal,
                   [&] { return ExecuteCommand(Driver(), cmd::kStartSession, ParamBlock()); });
}

HRESULT TFunc::SetPassWord(BSTR Psw, LONG* RetVal) {
  return RunMethod(RetVal, [&] {
    DriverState& s = Driver();
    const std::string password = AnsiText(Arg(Psw), kPasswordLength);
    ParamBlock block;
    block.Text(FieldType::Text4, password);
    // Replaced only when the command succeeds, so the stored password keeps matching the one the
    // register holds.
    if (ExecuteCommand(s, cmd::kSetPassword, block) == 0) s.LinkPassword = password;
    return s.LastError;
  });
}

HRESULT TFunc::GetDllVer(BSTR* RetVal) {
  return RunStringMethod(RetVal, [] { return std::u16string(u"270502-16.00"); });
}

HRESULT TFunc::SetCommTimeout(LONG WaitRXTime, LONG WaitTXTime, LONG* RetVal) {
  return RunMethod(RetVal, [&] {
    // Seconds to milliseconds in 32-bit arithmetic: a count out of range wraps, unclamped.
    const auto ms = [](LONG seconds) {
      // For example, 5 gives 5000, while 4294968 gives 704, because 4294968000 exceeds 2^32 by
      // that much.
      return static_cast<LONG>(static_cast<uint32_t>(seconds) * 1000u);
    };
    LONG result = 0;
    CheckNested(SetCommTimeoutMs(ms(WaitRXTime), ms(WaitTXTime), &result));
    return result;
  });
}

HRESULT TFunc::SetCommTimeoutMs(LONG WaitRXTime, LONG WaitTXTime, LONG* RetVal) {
  return RunMethod(RetVal, [&] { return SetTimeoutsMs(Driver(), WaitRXTime, WaitTXTime); });
}

HRESULT TFunc::ChangeOpName(BSTR OpName, LONG* RetVal) {
  return RunMethod(RetVal, [&] {
    DriverState& s = Driver();
    // Needs no open link; the next open overwrites this name with its own OpName.
    s.OperatorName = AnsiText(Arg(OpName), kOperatorLength);
    return s.LastError = 0;
  });
}

HRESULT TFunc::SetCommParam(BSTR DCB, LONG* RetVal) {
  return RunMethod(RetVal, [&] {
    DriverState& s = Driver();
    // The error is set first and cleared only for a text of 30 to 255 UTF-16 units. The text
    // OpenDLLPlus builds for 9600 has 32 and would pass; only the length is checked here, not the
    // content.
    s.LastError = result::kBadSettingsText;
    const std::u16string_view text = Arg(DCB);
    if (text.size() >= 30 && text.size() <= 255) {
      s.CommSettings = AnsiText(text);
      s.LastError = 0;
    }
    return s.LastError;
  });
}

HRESULT TFunc::OpenTCPDLL(BSTR OpName, BSTR Psw, BSTR ServerName, LONG Port, LONG FlagOem,
                          LONG* RetVal) {
  return RunMethod(RetVal, [&] {
    DriverState& s = Driver();
    if (!PrepareOpen(s, OpName, Psw)) return s.LastError;
    // The port keeps its low 16 bits, so 65616 becomes 80.
    if (TcpLink().open(s, {AnsiText(Arg(ServerName)), static_cast<uint16_t>(Port)}))
      s.ConvertToOem = FlagOem == 0;
    return s.LastError;
  });
}

}  // namespace dax
