// UTF-8 scripts and terminals on one side, UTF-16 automation strings on the
// other.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace dax::cli {

// Strict decoding: overlong forms, surrogates and truncated sequences are
// refused rather than guessed at.
std::optional<std::u16string> Utf8ToUtf16(std::string_view text);

// A lone surrogate, which a ChrW can produce, becomes U+FFFD.
std::string Utf16ToUtf8(std::u16string_view text);

}  // namespace dax::cli
