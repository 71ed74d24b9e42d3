// Helpers the device-operation methods share: the free-text last field of a
// command, byte lengths from the interface, and bytes that get no answer.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "automation/automation_types.h"
#include "core/driver_state.h"
#include "core/param_block.h"
#include "platform/serial_port.h"

namespace dax {

// A length or count the driver cannot honour (below 0 or above 65535):
// refused with "Неверные параметры" before anything is converted or sent.
inline constexpr int32_t kBadLength = platform::kSerialFailure | platform::kErrorInvalidParameter;
inline constexpr LONG kMaxLength = 0xFFFF;

// Sets LastError to kBadLength and returns false when the length is outside
// 0 to 65535.
bool CheckLength(DriverState& state, LONG length);

// The type-21 last field of a command: none in the plain forms, the ANSI text
// in the Plus forms. Owns the text, so it must outlive the command it feeds.
class FreeFieldText {
 public:
  FreeFieldText() = default;  // none: nothing is appended
  FreeFieldText(DriverState& state, BSTR text);
  void AppendTo(ParamBlock& block) const;

 private:
  std::optional<std::string> text_;
};

// The first length bytes of a text in the ANSI code page, zero-filled when
// the text is shorter. Valid until the next AnsiCopy.
std::span<uint8_t> AnsiBytes(DriverState& state, BSTR text, uint16_t length);

// Bytes that get no answer, sent by the active link. True when every byte
// went out; LastError holds the link's code.
bool WriteWithoutAnswer(DriverState& state, std::span<const uint8_t> bytes);

}  // namespace dax
