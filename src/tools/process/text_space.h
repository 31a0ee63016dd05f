// White-space trimming shared by the classifier and the shell tool.
#ifndef PAVIK_TOOLS_PROCESS_TEXT_SPACE_H_
#define PAVIK_TOOLS_PROCESS_TEXT_SPACE_H_

#include <string_view>

namespace pavik::tools {

// `s` without leading and trailing white space: the six ASCII white-space
// characters and the other Unicode White_Space characters (U+0085, U+00A0,
// U+1680, U+2000 to U+200A, U+2028, U+2029, U+202F, U+205F, U+3000) in their
// UTF-8 form. Invalid UTF-8 is never white space. The view points into `s`.
std::string_view TrimSpace(std::string_view s);

}  // namespace pavik::tools

#endif  // PAVIK_TOOLS_PROCESS_TEXT_SPACE_H_
