#include "base/text.h"

#include <gtest/gtest.h>

namespace pavik {
namespace {

TEST(TrimSpaceTest, Table) {
  const struct {
    std::string_view in;
    std::string_view want;
  } cases[] = {
      {"  a b \t\r\n", "a b"},
      {"\v\fa\f\v", "a"},
      {"\xC2\x85"
       "a\xC2\xA0",
       "a"},  // U+0085, U+00A0
      {"\xE3\x80\x80"
       "a\xE2\x80\x8A",
       "a"},  // U+3000, U+200A
      {"\xE2\x80\xA8"
       "a\xE2\x80\xA9",
       "a"},  // U+2028, U+2029
      {"\xE2\x80\x8B"
       "a\xE2\x80\x8B",
       "\xE2\x80\x8B"
       "a\xE2\x80\x8B"},   // U+200B is no space
      {" \xFF ", "\xFF"},  // invalid bytes stay
      {"a\x80", "a\x80"},
      {"\xA0", "\xA0"},  // a lone continuation byte
      {"   ", ""},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(TrimSpace(c.in), c.want) << c.in;
}

TEST(DecodeRuneTest, RejectsOverlongAndSurrogates) {
  EXPECT_EQ(DecodeRune("\xC3\xA9").value, 0xE9u);
  EXPECT_EQ(DecodeRune("\xF0\x9F\x98\x80").width, 4u);
  EXPECT_EQ(DecodeRune("\xC0\x80").width, 1u);                        // overlong
  EXPECT_EQ(DecodeRune("\xED\xA0\x80").width, 1u);                    // surrogate
  EXPECT_EQ(DecodeRune("\xE3\x80").width, 1u);                        // truncated
  EXPECT_EQ(DecodeRune("\xF4\x90\x80\x80").value, kReplacementChar);  // beyond U+10FFFF
}

}  // namespace
}  // namespace pavik
