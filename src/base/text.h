// Small text helpers shared by the ignore rules, the Git and shell tools: UTF-8
// decoding the forgiving way and trimming of Unicode white space.
#ifndef PAVIK_BASE_TEXT_H_
#define PAVIK_BASE_TEXT_H_

#include <cstddef>
#include <string_view>

namespace pavik {

// One code point decoded from the front of UTF-8 text. A byte that does not
// start a valid, shortest-form sequence decodes as U+FFFD with width 1, so
// decoding always makes progress. Empty text decodes as U+FFFD, width 0.
struct Rune {
  char32_t value;
  size_t width;
};
Rune DecodeRune(std::string_view s);

inline constexpr char32_t kReplacementChar = 0xFFFD;

// True for the code points that Unicode counts as white space: the ASCII
// blanks "\t\n\v\f\r ", U+0085, U+00A0 and the space separators (U+1680,
// U+2000..U+200A, U+2028, U+2029, U+202F, U+205F, U+3000).
bool IsUnicodeSpace(char32_t c);

// `s` without leading and trailing Unicode white space. The view points into
// `s`. Bytes that are not valid UTF-8 are never trimmed.
std::string_view TrimSpace(std::string_view s);

}  // namespace pavik

#endif  // PAVIK_BASE_TEXT_H_
