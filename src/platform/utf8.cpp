/*
 * Converts between UTF-8 and UTF-16 one code point at a time, with char32_t as the form in
 * between. Surrogate pairs are joined before they are encoded as UTF-8. In the other direction one
 * decoder reports validity, code point and bytes taken, and its two callers differ only in what
 * they do with a broken piece: one gives up, the other writes U+FFFD and goes on. A decode takes
 * at least one byte even when it fails, so both loops come to an end.
 */
#include "platform/utf8.h"

namespace dax::utf {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

bool IsHighSurrogate(char32_t c) {
  return c >= 0xD800 && c <= 0xDBFF;
}
bool IsLowSurrogate(char32_t c) {
  return c >= 0xDC00 && c <= 0xDFFF;
}

// Expects a code point no higher than U+10FFFF and checks nothing itself. U+20AC takes the
// three-byte branch and becomes E2 82 AC.
void AppendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

void AppendUtf16(std::u16string& out, char32_t c) {
  if (c < 0x10000) {
    out += static_cast<char16_t>(c);
  } else {
    // The remainder fits in 20 bits, ten for each half: U+1F600 leaves 0xF600, which gives D83D
    // DE00.
    c -= 0x10000;
    out += static_cast<char16_t>(0xD800 + (c >> 10));
    out += static_cast<char16_t>(0xDC00 + (c & 0x3FF));
  }
}

struct Decoded {
  bool valid;
  char32_t code;  // when valid
  size_t length;  // bytes taken: the sequence, or the broken start of one
};

// Each lead byte narrows the range of the byte after it, so that overlong
// forms, surrogates and code points past U+10FFFF are broken at the byte
// where they go wrong, not after it.
Decoded DecodeAt(std::string_view text, size_t at) {
  const auto lead = static_cast<unsigned char>(text[at]);
  if (lead < 0x80) return {true, lead, 1};
  size_t extra = 0;
  char32_t code = 0;
  unsigned char low = 0x80, high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    extra = 1, code = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    extra = 2, code = lead & 0x0F;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    extra = 3, code = lead & 0x07;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return {false, 0, 1};
  }
  for (size_t n = 1; n <= extra; ++n) {
    if (at + n >= text.size()) return {false, 0, n};
    const auto next = static_cast<unsigned char>(text[at + n]);
    // The offending byte is not counted, so decoding resumes on it: E2 41 is a broken piece of
    // length 1, then the letter A.
    if (next < low || next > high) return {false, 0, n};
    // Only the second byte has a narrowed range; later ones may be anything from 80 to BF.
    low = 0x80, high = 0xBF;
    code = (code << 6) | (next & 0x3F);
  }
  return {true, code, extra + 1};
}

}  // namespace

std::string Utf16ToUtf8(std::u16string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    const char32_t u = text[i];
    if (IsHighSurrogate(u) && i + 1 < text.size() && IsLowSurrogate(text[i + 1])) {
      AppendUtf8(out, 0x10000 + ((u - 0xD800) << 10) + (text[i + 1] - 0xDC00));
      ++i;
    } else if (IsHighSurrogate(u) || IsLowSurrogate(u)) {
      AppendUtf8(out, kReplacement);
    } else {
      AppendUtf8(out, u);
    }
  }
  return out;
}

std::optional<std::u16string> Utf8ToUtf16(std::string_view text) {
  std::u16string out;
  // UTF-16 never needs more units than UTF-8 has bytes, so this one allocation is enough.
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    const Decoded d = DecodeAt(text, i);
    if (!d.valid) return std::nullopt;
    AppendUtf16(out, d.code);
    i += d.length;
  }
  return out;
}

std::u16string Utf8ToUtf16Lossy(std::string_view text) {
  std::u16string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    const Decoded d = DecodeAt(text, i);
    AppendUtf16(out, d.valid ? d.code : kReplacement);
    i += d.length;
  }
  return out;
}

}  // namespace dax::utf
