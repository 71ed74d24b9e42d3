// UTF-8, as scripts, terminals, logs and generated files carry text, and
// UTF-16, as automation strings do.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace dax::utf {

// A surrogate without its other half, which a ChrW can produce, becomes
// U+FFFD.
std::string Utf16ToUtf8(std::u16string_view text);

// Strict: overlong forms, encoded surrogates, code points past U+10FFFF and
// cut sequences give nothing rather than a guess.
std::optional<std::u16string> Utf8ToUtf16(std::string_view text);

// For text that must be shown whatever it holds (system messages): each
// broken piece becomes one U+FFFD, as far as it looked like a sequence.
std::u16string Utf8ToUtf16Lossy(std::string_view text);

}  // namespace dax::utf
