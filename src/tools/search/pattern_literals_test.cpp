#include "tools/search/pattern_literals.h"

#include <gtest/gtest.h>
#include <re2/re2.h>

#include <string>

namespace pavik::tools {
namespace {

struct Case {
  const char* pattern;
  bool fold;
  bool exact;
  const char* required;
};

const Case kCases[] = {
    {"needle", false, true, "needle"},
    {"foo\\.bar", false, true, "foo.bar"},
    {"caf\xC3\xA9", false, true, "caf\xC3\xA9"},
    {"needle", true, true, "needle"},
    // Letters with non-ASCII case partners, and non-ASCII text, cannot be
    // searched as folded bytes.
    {"mask", true, false, "ma"},
    {"caf\xC3\xA9", true, false, "caf"},
    {"foo\\w+barbaz", false, false, "barbaz"},
    {"ab*cd", false, false, "cd"},
    {"abc+d", false, false, "abc"},
    {"abc?de", false, false, "ab"},
    {"abcx{0,3}y", false, false, "abc"},
    {"abcx{2}y", false, false, "abcx"},
    {"a{,5}", false, false, "a"},  // a literal brace to the engine; skipped here
    {"x[abc]yz", false, false, "yz"},
    {"[]abc]de", false, false, "de"},
    {"[[:alpha:]]qq", false, false, "qq"},
    {"(foo|bar)bazz", false, false, "bazz"},
    {"\\x41BCD", false, false, "BCD"},
    {"\\x{41}BC", false, false, "BC"},
    {"\\101BC", false, false, "BC"},
    {"\\p{Greek}xy", false, false, "xy"},
    {"^foo$", false, false, "foo"},
    // Giving up: alternation at the top, flag groups, quoting.
    {"foo|bar", false, false, ""},
    {"(?i)foo", false, false, ""},
    {"a(?i)foo", false, false, ""},
    {"\\Qfoo\\E", false, false, ""},
    {"(?i:xx)yy", false, false, "yy"},
};

TEST(AnalyzePatternTest, RequiredLiterals) {
  for (const Case& c : kCases) {
    PatternLiterals lit = AnalyzePattern(c.pattern, c.fold);
    EXPECT_EQ(lit.exact, c.exact) << c.pattern;
    EXPECT_EQ(lit.required, c.required) << c.pattern;
  }
}

TEST(AnalyzePatternTest, LineAnchorsAndDollar) {
  EXPECT_TRUE(AnalyzePattern("\\Afoo", false).line_anchors);
  EXPECT_TRUE(AnalyzePattern("foo\\z", false).line_anchors);
  EXPECT_TRUE(AnalyzePattern("(?-m)^foo", false).line_anchors);
  EXPECT_TRUE(AnalyzePattern("(?s-im:x)", false).line_anchors);
  EXPECT_FALSE(AnalyzePattern("(?m)^foo", false).line_anchors);
  EXPECT_FALSE(AnalyzePattern("^foo\\b", false).line_anchors);
  EXPECT_TRUE(AnalyzePattern("foo$", false).has_dollar);
  EXPECT_FALSE(AnalyzePattern("foo", false).has_dollar);
}

// The folded literal search relies on this: among ASCII letters only k and
// s have case partners outside ASCII (KELVIN SIGN, LONG S). Checked against
// the engine over every code point.
TEST(AnalyzePatternTest, OnlyKAndSFoldOutsideAscii) {
  std::string all;
  for (char32_t cp = 0x80; cp <= 0x10FFFF; ++cp) {
    if (cp >= 0xD800 && cp <= 0xDFFF) continue;
    if (cp < 0x800) {
      all += static_cast<char>(0xC0 | (cp >> 6));
    } else if (cp < 0x10000) {
      all += static_cast<char>(0xE0 | (cp >> 12));
      all += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    } else {
      all += static_cast<char>(0xF0 | (cp >> 18));
      all += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
      all += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    }
    all += static_cast<char>(0x80 | (cp & 0x3F));
  }
  EXPECT_FALSE(RE2::PartialMatch(all, "(?i)[a-jl-rt-z]"));
  EXPECT_TRUE(RE2::PartialMatch(all, "(?i)k"));
  EXPECT_TRUE(RE2::PartialMatch(all, "(?i)s"));
}

}  // namespace
}  // namespace pavik::tools
