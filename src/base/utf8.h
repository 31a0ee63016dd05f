// UTF-8 sequence checks shared by the JSON writer and the content search.
#ifndef PAVIK_BASE_UTF8_H_
#define PAVIK_BASE_UTF8_H_

#include <cstddef>
#include <string_view>

namespace pavik {

// Length (1 to 4) of the well-formed UTF-8 sequence that starts at s[i], or
// 0 when the bytes there are not one (overlong forms, surrogates and code
// points beyond U+10FFFF are not well-formed). REQUIRES: i < s.size().
inline size_t Utf8SequenceLength(std::string_view s, size_t i) {
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  const unsigned char c = p[i];
  if (c < 0x80) return 1;
  size_t len;
  unsigned char lo = 0x80, hi = 0xBF;
  if (c >= 0xC2 && c <= 0xDF) {
    len = 2;
  } else if (c >= 0xE0 && c <= 0xEF) {
    len = 3;
    if (c == 0xE0) lo = 0xA0;
    if (c == 0xED) hi = 0x9F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    len = 4;
    if (c == 0xF0) lo = 0x90;
    if (c == 0xF4) hi = 0x8F;
  } else {
    return 0;
  }
  if (i + len > s.size() || p[i + 1] < lo || p[i + 1] > hi) return 0;
  for (size_t k = 2; k < len; ++k) {
    if ((p[i + k] & 0xC0) != 0x80) return 0;
  }
  return len;
}

}  // namespace pavik

#endif  // PAVIK_BASE_UTF8_H_
