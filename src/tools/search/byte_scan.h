// Fast scans over file buffers for the content search: a literal finder and
// newline helpers. All functions are pure and thread-safe.
#ifndef PAVIK_TOOLS_SEARCH_BYTE_SCAN_H_
#define PAVIK_TOOLS_SEARCH_BYTE_SCAN_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace pavik::tools {

// Finds a fixed byte string, optionally treating ASCII letters without
// regard to case (other bytes always compare exactly). The scan tests two
// of the needle's rarest bytes sixteen positions at a time and verifies the
// whole needle only where both agree, which keeps it near memory speed on
// source text. Immutable after construction.
class LiteralFinder {
 public:
  // REQUIRES: `needle` is not empty.
  LiteralFinder(std::string_view needle, bool fold_ascii);

  // Start of the first occurrence of the needle that lies entirely within
  // hay[from, hay.size()), or std::string_view::npos.
  size_t Find(std::string_view hay, size_t from) const;

  size_t size() const { return needle_.size(); }

 private:
  bool VerifyAt(const unsigned char* p) const;
  size_t FindScalar(std::string_view hay, size_t from) const;

  std::string needle_;  // lower-cased when folding
  bool fold_;
  size_t pos1_ = 0, pos2_ = 0;     // offsets of the two probe bytes
  uint8_t byte1_ = 0, byte2_ = 0;  // their values (lower case when folding)
  uint8_t or1_ = 0, or2_ = 0;      // 0x20 for probes that are letters when folding
};

// Number of line feeds in [begin, end).
size_t CountNewlines(const char* begin, const char* end);

// Position of the last line feed in [begin, end), or nullptr.
const char* FindLastNewline(const char* begin, const char* end);

// Rough frequency rank of a byte in source code and text (higher = more
// common); used to pick probe bytes.
int ByteFrequencyRank(unsigned char c);

}  // namespace pavik::tools

#endif  // PAVIK_TOOLS_SEARCH_BYTE_SCAN_H_
