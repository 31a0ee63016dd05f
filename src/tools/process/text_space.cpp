// Matched on the UTF-8 bytes of the white-space characters, so nothing is
// decoded or copied.
#include "tools/process/text_space.h"

namespace pavik::tools {
namespace {

// The six single-byte white-space characters; no locale is consulted.
bool IsAsciiSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

constexpr std::string_view kWideSpaces[] = {"\xC2\x85",     "\xC2\xA0",     "\xE1\x9A\x80",
                                            "\xE2\x80\xA8", "\xE2\x80\xA9", "\xE2\x80\xAF",
                                            "\xE2\x81\x9F", "\xE3\x80\x80"};

bool IsEnQuadToHairSpace(std::string_view s) {  // U+2000 to U+200A
  return s.size() == 3 && s[0] == '\xE2' && s[1] == '\x80' &&
         static_cast<unsigned char>(s[2]) >= 0x80 && static_cast<unsigned char>(s[2]) <= 0x8A;
}

// Byte length of one white-space character at the front, 0 when none; single bytes are tried
// first, then the listed sequences, then the range check.
size_t LeadingSpaceLength(std::string_view s) {
  if (s.empty()) return 0;
  if (IsAsciiSpace(s.front())) return 1;
  for (std::string_view w : kWideSpaces) {
    if (s.starts_with(w)) return w.size();
  }
  return IsEnQuadToHairSpace(s.substr(0, 3)) ? 3 : 0;
}

size_t TrailingSpaceLength(std::string_view s) {
  if (s.empty()) return 0;
  if (IsAsciiSpace(s.back())) return 1;
  for (std::string_view w : kWideSpaces) {
    if (s.ends_with(w)) return w.size();
  }
  // The size check keeps s.size() - 3 from wrapping when s is shorter than three bytes.
  return s.size() >= 3 && IsEnQuadToHairSpace(s.substr(s.size() - 3)) ? 3 : 0;
}

}  // namespace

// Strips one character per step from each end until none is left, so " \t x\n" becomes "x" and an
// all-space input becomes empty in the first loop.
std::string_view TrimSpace(std::string_view s) {
  for (size_t n = LeadingSpaceLength(s); n > 0; n = LeadingSpaceLength(s)) s.remove_prefix(n);
  for (size_t n = TrailingSpaceLength(s); n > 0; n = TrailingSpaceLength(s)) s.remove_suffix(n);
  return s;
}

}  // namespace pavik::tools
