#include "tools/git/lower_case.h"

#include <gtest/gtest.h>

namespace pavik::tools {
namespace {

TEST(ToLowerUnicodeTest, Table) {
  const struct {
    const char* in;
    const char* want;
  } cases[] = {
      {"ABC.txt", "abc.txt"},
      {"already lower", "already lower"},
      {"\xC3\x89mile", "\xC3\xA9mile"},                          // É
      {"\xCE\xA3\xCE\x91\xCE\xA3", "\xCF\x83\xCE\xB1\xCF\x83"},  // ΣΑΣ, no final-sigma rule
      {"\xC4\xB0", "i"},                                         // İ takes the simple mapping
      {"\xE1\xBA\x9E", "\xC3\x9F"},                              // ẞ
      {"\xC7\x84\xC7\x85", "\xC7\x86\xC7\x86"},                  // Ǆ and the title-case ǅ
      {"\xC4\x80\xC4\x81\xC4\x82", "\xC4\x81\xC4\x81\xC4\x83"},  // alternating pairs
      {"\xE1\x8E\xA0", "\xEA\xAD\xB0"},                          // Cherokee Ꭰ
      {"\xEF\xBC\xA1", "\xEF\xBD\x81"},                          // fullwidth Ａ
      {"\xF0\x90\x90\x80", "\xF0\x90\x90\xA8"},                  // Deseret 𐐀
      {"\xE2\x84\xAA", "k"},                                     // Kelvin sign
      {"a\xFF"
       "B",
       "a\xEF\xBF\xBD"
       "b"},                             // an invalid byte becomes U+FFFD
      {"\xE4\xB8\xAD", "\xE4\xB8\xAD"},  // uncased
  };
  for (const auto& c : cases) EXPECT_EQ(ToLowerUnicode(c.in), c.want) << c.in;
}

TEST(ToLowerUnicodeTest, NeedsLoweringOnlyForCapitalsOrNonAscii) {
  EXPECT_FALSE(NeedsLowering("plain-name_1.txt"));
  EXPECT_TRUE(NeedsLowering("Name"));
  EXPECT_TRUE(NeedsLowering("\xC3\xA9"));
}

}  // namespace
}  // namespace pavik::tools
