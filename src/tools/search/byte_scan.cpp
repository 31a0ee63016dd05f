/*
 * Picks probe bytes for literal search from a fixed byte-frequency table, then looks for starts
 * where both probes match, sixteen starts at a time with SSE2 or one at a time otherwise, and
 * confirms each candidate by comparing the whole needle. The constructor folds the needle and
 * fixes the probes before Find runs. Find relies on FindScalar for the starts left after the
 * vector loop and on VerifyAt for every candidate. The newline helpers count line feeds and find
 * the last one with the same block-then-tail pattern.
 */
#include "tools/search/byte_scan.h"

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace pavik::tools {
namespace {

// Frequency ranks measured over C headers and Python sources; 255 is the
// most common byte (the space), 0 the rarest.
constexpr uint8_t kRank[256] = {
    0,   1,   2,   3,   4,   5,   6,   7,   8,   203, 245, 9,   155, 154, 10,  11,  12,  13,  14,
    15,  16,  17,  18,  19,  20,  21,  22,  23,  24,  25,  26,  27,  255, 165, 191, 211, 162, 164,
    177, 186, 233, 234, 236, 170, 224, 216, 209, 221, 217, 206, 199, 189, 184, 197, 185, 175, 183,
    194, 198, 208, 188, 193, 190, 161, 171, 223, 201, 227, 212, 238, 207, 204, 192, 231, 168, 195,
    228, 213, 230, 229, 222, 169, 225, 241, 235, 202, 196, 178, 205, 187, 166, 174, 179, 173, 159,
    253, 163, 246, 215, 244, 243, 254, 239, 219, 232, 249, 172, 220, 242, 226, 250, 247, 240, 176,
    248, 251, 252, 237, 214, 200, 210, 218, 180, 182, 167, 181, 160, 28,  157, 142, 132, 117, 114,
    125, 134, 133, 118, 94,  95,  96,  78,  79,  83,  80,  119, 120, 109, 141, 151, 97,  98,  110,
    140, 150, 84,  99,  146, 148, 104, 128, 100, 101, 81,  111, 136, 85,  130, 112, 127, 153, 82,
    105, 115, 106, 86,  87,  129, 137, 144, 88,  121, 122, 149, 89,  126, 123, 116, 102, 138, 90,
    131, 124, 29,  30,  156, 152, 107, 103, 31,  32,  91,  33,  34,  35,  36,  37,  143, 147, 139,
    135, 38,  39,  40,  41,  42,  43,  44,  45,  46,  47,  48,  49,  50,  51,  52,  145, 158, 53,
    92,  54,  55,  56,  57,  58,  93,  59,  60,  61,  62,  108, 113, 63,  64,  65,  66,  67,  68,
    69,  70,  71,  72,  73,  74,  75,  76,  77,
};

// Setting bit 0x20 maps upper-case letters onto lower case; '@' and '[' become '`' and '{', which
// fall outside a to z, so only letters pass.
bool IsAsciiLetter(unsigned char c) { return (c | 0x20) >= 'a' && (c | 0x20) <= 'z'; }

unsigned char Lower(unsigned char c) { return IsAsciiLetter(c) ? (c | 0x20) : c; }

// A letter is as common as its two cases together when folding.
int ProbeRank(unsigned char c, bool fold) {
  if (!fold || !IsAsciiLetter(c)) return kRank[c];
  // The higher rank of the two cases is taken, so a letter is never chosen as a probe just for
  // being rare in one case.
  return kRank[c | 0x20] > kRank[c & ~0x20] ? kRank[c | 0x20] : kRank[c & ~0x20];
}

}  // namespace

int ByteFrequencyRank(unsigned char c) { return kRank[c]; }

LiteralFinder::LiteralFinder(std::string_view needle, bool fold_ascii)
    : needle_(needle), fold_(fold_ascii) {
  if (fold_) {
    for (char& c : needle_) c = static_cast<char>(Lower(static_cast<unsigned char>(c)));
  }
  const auto* n = reinterpret_cast<const unsigned char*>(needle_.data());
  // The rarest byte, then the rarest at another offset.
  for (size_t i = 1; i < needle_.size(); ++i) {
    // pos1_ starts at offset 0 and moves only on a strictly lower rank, so ties keep the earliest
    // offset.
    if (ProbeRank(n[i], fold_) < ProbeRank(n[pos1_], fold_)) pos1_ = i;
  }
  pos2_ = pos1_;
  for (size_t i = 0; i < needle_.size(); ++i) {
    if (i == pos1_) continue;
    // pos2_ == pos1_ means no second probe yet; a one-byte needle keeps both probes on offset 0.
    if (pos2_ == pos1_ || ProbeRank(n[i], fold_) < ProbeRank(n[pos2_], fold_)) pos2_ = i;
  }
  byte1_ = n[pos1_];
  byte2_ = n[pos2_];
  // Only letter probes are ORed with 0x20 when compared; for a letter, only its two cases map onto
  // the lower-case probe byte, while a non-letter probe is compared exactly.
  or1_ = fold_ && IsAsciiLetter(byte1_) ? 0x20 : 0;
  or2_ = fold_ && IsAsciiLetter(byte2_) ? 0x20 : 0;
}

bool LiteralFinder::VerifyAt(const unsigned char* p) const {
  if (!fold_) return std::memcmp(p, needle_.data(), needle_.size()) == 0;
  const auto* n = reinterpret_cast<const unsigned char*>(needle_.data());
  for (size_t i = 0; i < needle_.size(); ++i) {
    if (Lower(p[i]) != n[i]) return false;
  }
  return true;
}

size_t LiteralFinder::FindScalar(std::string_view hay, size_t from) const {
  const auto* h = reinterpret_cast<const unsigned char*>(hay.data());
  const size_t m = needle_.size();
  if (hay.size() < m) return std::string_view::npos;
  const size_t last = hay.size() - m;  // last possible start
  for (size_t p = from; p <= last; ++p) {
    if ((h[p + pos1_] | or1_) == byte1_ && (h[p + pos2_] | or2_) == byte2_ && VerifyAt(h + p)) {
      return p;
    }
  }
  return std::string_view::npos;
}

size_t LiteralFinder::Find(std::string_view hay, size_t from) const {
  const size_t m = needle_.size();
  // Checking from against the size first keeps hay.size() - from from wrapping around.
  if (from > hay.size() || hay.size() - from < m) return std::string_view::npos;
#if defined(__SSE2__)
  const auto* h = reinterpret_cast<const unsigned char*>(hay.data());
  const size_t last = hay.size() - m;  // last possible start
  const __m128i b1 = _mm_set1_epi8(static_cast<char>(byte1_));
  const __m128i b2 = _mm_set1_epi8(static_cast<char>(byte2_));
  const __m128i o1 = _mm_set1_epi8(static_cast<char>(or1_));
  const __m128i o2 = _mm_set1_epi8(static_cast<char>(or2_));
  size_t p = from;
  // Both probe loads of a block stay inside hay while p + 15 <= last.
  for (; p + 15 <= last; p += 16) {
    const __m128i v1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(h + p + pos1_));
    const __m128i v2 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(h + p + pos2_));
    const __m128i eq = _mm_and_si128(_mm_cmpeq_epi8(_mm_or_si128(v1, o1), b1),
                                     _mm_cmpeq_epi8(_mm_or_si128(v2, o2), b2));
    // Bit k of the mask flags start p + k; taking the lowest bit first and clearing it tests
    // candidates in increasing order, so the first verified one is the earliest.
    unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(eq));
    while (mask != 0) {
      const size_t q = p + static_cast<size_t>(__builtin_ctz(mask));
      if (VerifyAt(h + q)) return q;
      mask &= mask - 1;
    }
  }
  // Fewer than sixteen starts remain, or none; the scalar loop covers them from p.
  return FindScalar(hay, p);
#else
  if (!fold_) {
    // memchr on the rarest byte is the portable fast path.
    const char* base = hay.data();
    size_t p = from;
    const size_t last = hay.size() - m;
    while (p <= last) {
      // Searching last - p + 1 bytes from the probe offset covers exactly the starts p to last.
      const void* hit = std::memchr(base + p + pos1_, byte1_, last - p + 1);
      if (hit == nullptr) return std::string_view::npos;
      // Subtracting pos1_ turns the probe hit back into a needle start.
      const size_t q = static_cast<size_t>(static_cast<const char*>(hit) - base) - pos1_;
      if (VerifyAt(reinterpret_cast<const unsigned char*>(base + q))) return q;
      p = q + 1;
    }
    return std::string_view::npos;
  }
  return FindScalar(hay, from);
#endif
}

size_t CountNewlines(const char* begin, const char* end) {
  size_t count = 0;
  const char* p = begin;
#if defined(__SSE2__)
  // Byte lanes count down by one per line feed (compare gives -1) for up to
  // 255 blocks, then are summed; no population-count instruction needed.
  const __m128i nl = _mm_set1_epi8('\n');
  const __m128i zero = _mm_setzero_si128();
  while (end - p >= 16) {
    __m128i acc = zero;
    // Each 8-bit lane gains at most one per block, so 255 blocks cannot overflow it.
    for (int k = 0; k < 255 && end - p >= 16; ++k, p += 16) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
      acc = _mm_sub_epi8(acc, _mm_cmpeq_epi8(v, nl));
    }
    // _mm_sad_epu8 against zero sums the sixteen lane counts into two 64-bit halves, one per eight
    // lanes, which are added next.
    const __m128i sums = _mm_sad_epu8(acc, zero);
    count += static_cast<size_t>(_mm_cvtsi128_si32(sums)) +
             static_cast<size_t>(_mm_cvtsi128_si32(_mm_srli_si128(sums, 8)));
  }
#endif
  for (; p < end; ++p) count += *p == '\n';
  return count;
}

const char* FindLastNewline(const char* begin, const char* end) {
  const char* p = end;
#if defined(__SSE2__)
  const __m128i nl = _mm_set1_epi8('\n');
  while (p - begin >= 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p - 16));
    const unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, nl)));
    // The highest set bit is the last line feed of the block: mask 0x0101 gives bit 8, so the
    // result is p - 16 + 8.
    if (mask != 0) return p - 16 + (31 - __builtin_clz(mask));
    p -= 16;
  }
#endif
  // Fewer than sixteen bytes remain at the front, or there was no vector path.
  while (p > begin) {
    --p;
    if (*p == '\n') return p;
  }
  return nullptr;
}

}  // namespace pavik::tools
