// Lower-casing of names for display order.
#ifndef PAVIK_TOOLS_GIT_LOWER_CASE_H_
#define PAVIK_TOOLS_GIT_LOWER_CASE_H_

#include <string>
#include <string_view>

namespace pavik::tools {

// The simple Unicode lower-case mapping of one code point (U+0130 maps to
// "i"); code points without a mapping are returned unchanged.
char32_t ToLowerRune(char32_t c);

// `s` with every code point lower-cased by ToLowerRune; each byte that is not
// part of valid UTF-8 becomes U+FFFD. ASCII text takes a fast path.
std::string ToLowerUnicode(std::string_view s);

// False when `s` is ASCII without capitals, so that ToLowerUnicode(s) == s
// for certain; true otherwise.
bool NeedsLowering(std::string_view s);

}  // namespace pavik::tools

#endif  // PAVIK_TOOLS_GIT_LOWER_CASE_H_
