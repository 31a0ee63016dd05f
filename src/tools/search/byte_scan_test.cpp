#include "tools/search/byte_scan.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace pavik::tools {
namespace {

size_t NaiveFind(const std::string& hay, const std::string& needle, size_t from, bool fold) {
  auto lower = [fold](char c) {
    return fold && c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c;
  };
  for (size_t p = from; p + needle.size() <= hay.size(); ++p) {
    size_t i = 0;
    while (i < needle.size() && lower(hay[p + i]) == lower(needle[i])) ++i;
    if (i == needle.size()) return p;
  }
  return std::string::npos;
}

// Random haystacks over a small alphabet (so that probe bytes agree often
// and verification is exercised), needles cut from them or made up, every
// start offset, both case modes. Covers the vector loop, its tail and
// matches that end exactly at the end of the haystack.
TEST(LiteralFinderTest, AgreesWithNaiveSearch) {
  std::mt19937 rng(7);
  const std::string alphabet = "aAbB@[`{\n\x80\xff";
  for (int round = 0; round < 3000; ++round) {
    std::string hay(rng() % 80, ' ');
    for (char& c : hay) c = alphabet[rng() % alphabet.size()];
    std::string needle;
    if (!hay.empty() && rng() % 2 == 0) {
      const size_t at = rng() % hay.size();
      needle = hay.substr(at, 1 + rng() % 6);
    } else {
      needle.resize(1 + rng() % 4);
      for (char& c : needle) c = alphabet[rng() % alphabet.size()];
    }
    const bool fold = rng() % 2 == 0;
    LiteralFinder f(needle, fold);
    for (size_t from = 0; from <= hay.size() + 1; ++from) {
      const size_t want =
          from > hay.size() ? std::string::npos : NaiveFind(hay, needle, from, fold);
      ASSERT_EQ(f.Find(hay, from), want)
          << "needle '" << needle << "' hay '" << hay << "' from " << from << " fold " << fold;
    }
  }
}

TEST(LiteralFinderTest, FoldingLeavesNonLettersExact) {
  // '@' | 0x20 is '`' and '[' | 0x20 is '{': folding must not pair them.
  LiteralFinder f("@[", true);
  EXPECT_EQ(f.Find("`{ @{ `[ @[", 0), 9u);
  LiteralFinder g("Ab", true);
  EXPECT_EQ(g.Find("xaB", 0), 1u);
}

TEST(NewlineScanTest, CountAndFindLast) {
  std::mt19937 rng(3);
  for (int round = 0; round < 500; ++round) {
    std::string s(rng() % 100, 'x');
    for (char& c : s) c = rng() % 4 == 0 ? '\n' : 'x';
    size_t count = 0;
    const char* last = nullptr;
    for (const char& c : s) {
      if (c == '\n') {
        ++count;
        last = &c;
      }
    }
    EXPECT_EQ(CountNewlines(s.data(), s.data() + s.size()), count);
    EXPECT_EQ(FindLastNewline(s.data(), s.data() + s.size()), last);
  }
}

}  // namespace
}  // namespace pavik::tools
