// The JSON writer. Output is compact; map members come in ascending byte
// order of their keys, record members in the order they were added.
//
// Strings: the usual short escapes; other control characters as \u00XX with
// lower-case hex digits; "<", ">", "&" as \u003c, \u003e, \u0026; U+2028 and
// U+2029 as \u2028, \u2029. Bytes that are not valid UTF-8 become U+FFFD, one
// replacement per maximal invalid subsequence.
#ifndef PAVIK_JSON_WRITER_H_
#define PAVIK_JSON_WRITER_H_

#include <string>
#include <string_view>

#include "json/value.h"

namespace pavik::json {

// Appends `s` as a quoted, escaped JSON string.
void AppendString(std::string& out, std::string_view s);

// Appends raw JSON text with the white space between its tokens removed; the
// tokens themselves (number spellings, string escapes) are kept byte for byte.
// REQUIRES: `raw` is valid JSON.
void AppendCompactRaw(std::string& out, std::string_view raw);

void AppendValue(std::string& out, const Value& v);

std::string Encode(const Value& v);

// `s` with every invalid UTF-8 sequence replaced by U+FFFD.
std::string SanitizeUtf8(std::string_view s);

}  // namespace pavik::json

#endif  // PAVIK_JSON_WRITER_H_
