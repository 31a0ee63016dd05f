/*
 * Decodes UTF-8 one code point at a time and trims Unicode white space from both ends of a view.
 * Trimming the end uses lastRuneWidth to find where the final code point starts and to confirm
 * that it decodes whole.
 */
#include "base/text.h"

namespace pavik {
namespace {

bool isContinuation(unsigned char b) { return (b & 0xC0) == 0x80; }

// Width of the UTF-8 code point that ends at `end` (exclusive), or 0 when the
// bytes before `end` do not end in a valid sequence.
size_t lastRuneWidth(std::string_view s) {
  size_t start = s.size();
  // Steps back over at most three continuation bytes to the byte that may start the last sequence;
  // for "a\xC3\xA9" the loop stops at n = 2, with start 1.
  for (size_t n = 1; n <= 4 && n <= s.size(); ++n) {
    start = s.size() - n;
    if (!isContinuation(static_cast<unsigned char>(s[start]))) break;
  }
  Rune r = DecodeRune(s.substr(start));
  // The decoded width must cover exactly the bytes up to the end, so stray continuation bytes
  // after a full sequence give 0.
  return r.width == s.size() - start && r.value != kReplacementChar ? r.width : 0;
}

}  // namespace

Rune DecodeRune(std::string_view s) {
  if (s.empty()) return {kReplacementChar, 0};
  const unsigned char b0 = static_cast<unsigned char>(s[0]);
  if (b0 < 0x80) return {b0, 1};
  size_t width;
  char32_t value;
  char32_t min;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    width = 2, value = b0 & 0x1F, min = 0x80;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    width = 3, value = b0 & 0x0F, min = 0x800;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    width = 4, value = b0 & 0x07, min = 0x10000;
  } else {
    return {kReplacementChar, 1};
  }
  // A truncated sequence such as "\xE3\x80" yields width 1, so callers still advance one byte.
  if (s.size() < width) return {kReplacementChar, 1};
  for (size_t i = 1; i < width; ++i) {
    const unsigned char b = static_cast<unsigned char>(s[i]);
    if (!isContinuation(b)) return {kReplacementChar, 1};
    value = (value << 6) | (b & 0x3F);
  }
  // Rejects overlong forms below the width's minimum, values past U+10FFFF and UTF-16 surrogates.
  if (value < min || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) {
    return {kReplacementChar, 1};
  }
  return {value, width};
}

bool IsUnicodeSpace(char32_t c) {
  switch (c) {
    case '\t':
    case '\n':
    case '\v':
    case '\f':
    case '\r':
    case ' ':
    case 0x85:
    case 0xA0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000:
      return true;
    default:
      return c >= 0x2000 && c <= 0x200A;
  }
}

std::string_view TrimSpace(std::string_view s) {
  while (!s.empty()) {
    Rune r = DecodeRune(s);
    // Invalid bytes stop the trim, so they are never removed.
    if (r.value == kReplacementChar || !IsUnicodeSpace(r.value)) break;
    s.remove_prefix(r.width);
  }
  while (!s.empty()) {
    const unsigned char last = static_cast<unsigned char>(s.back());
    if (last < 0x80) {
      if (!IsUnicodeSpace(last)) break;
      s.remove_suffix(1);
      continue;
    }
    const size_t width = lastRuneWidth(s);
    if (width == 0 || !IsUnicodeSpace(DecodeRune(s.substr(s.size() - width)).value)) break;
    s.remove_suffix(width);
  }
  return s;
}

}  // namespace pavik
