/*
 * Tests of the JSON writer: string escaping and UTF-8 repair through AppendString and
 * SanitizeUtf8, member order in Encode for maps and records, and compaction of raw JSON text. Each
 * table row pairs an input with the exact expected bytes, and the loops name the failing input.
 */
#include "json/writer.h"

#include <gtest/gtest.h>

namespace pavik::json {
namespace {

// One table row: the input text and the exact output expected for it.
struct EscapeCase {
  std::string in;
  std::string out;
};

TEST(WriterTest, StringEscapes) {
  // DEL (0x7F) passes through unescaped, since only bytes below 0x20 are escaped as controls; each
  // invalid piece gets its own replacement, so the overlong pair yields two, the surrogate three
  // and the out-of-range form four, while the truncated pair yields one.
  const EscapeCase cases[] = {
      {"plain", R"("plain")"},
      {"", R"("")"},
      {"a\"b\\c", R"("a\"b\\c")"},
      {"\b\f\n\r\t", R"("\b\f\n\r\t")"},
      {std::string("\x00\x01\x1f\x7f", 4), "\"\\u0000\\u0001\\u001f\x7f\""},
      {"<a>&", R"("\u003ca\u003e\u0026")"},
      {"\xE2\x80\xA8|\xE2\x80\xA9", R"("\u2028|\u2029")"},
      {"\xE2\x80\xA7", "\"\xE2\x80\xA7\""},  // neighbour of U+2028 passes through
      {"h\xC3\xA9llo \xF0\x9F\x98\x80", "\"h\xC3\xA9llo \xF0\x9F\x98\x80\""},
      // Invalid UTF-8: lone continuation, truncated sequence, overlong form,
      // surrogate, beyond U+10FFFF, lone lead byte at the end.
      {"a\x80"
       "b",
       "\"a\xEF\xBF\xBD"
       "b\""},
      {"\xE2\x82", "\"\xEF\xBF\xBD\""},
      {"\xC0\xAF", "\"\xEF\xBF\xBD\xEF\xBF\xBD\""},
      {"\xED\xA0\x80", "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\""},
      {"\xF4\x90\x80\x80", "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\""},
      {"ok\xF0", "\"ok\xEF\xBF\xBD\""},
      // Long runs take the eight-byte path; the escape in the middle must
      // still be seen.
      {"0123456789abcdef<0123456789abcdef", R"("0123456789abcdef\u003c0123456789abcdef")"},
  };
  for (const auto& c : cases) {
    std::string out;
    AppendString(out, c.in);
    EXPECT_EQ(out, c.out) << "input: " << c.in;
  }
}

TEST(WriterTest, SanitizeKeepsValidTextAndReplacesInvalid) {
  EXPECT_EQ(SanitizeUtf8("<tag> \xC3\xA9"), "<tag> \xC3\xA9");
  EXPECT_EQ(SanitizeUtf8("x\xFFy"), "x\xEF\xBF\xBDy");
}

TEST(WriterTest, MapsSortByteOrderRecordsKeepOrder) {
  // Byte order puts upper-case "B" (0x42) before "a" (0x61), and puts a key whose first byte is
  // 0x80 or above after every ASCII key.
  Map m{{"b", 1}, {"B", 2}, {"a", true}, {"\xC3\xA9", nullptr}};
  EXPECT_EQ(Encode(m), "{\"B\":2,\"a\":true,\"b\":1,\"\xC3\xA9\":null}");
  Record r{{"z", "x"}, {"a", List{1, -2, "3"}}, {"m", Map{}}};
  EXPECT_EQ(Encode(r), R"({"z":"x","a":[1,-2,"3"],"m":{}})");
  // INT64_MIN is checked on its own because it has no positive counterpart in int64.
  EXPECT_EQ(Encode(Value(INT64_MIN)), "-9223372036854775808");
}

TEST(WriterTest, RawIsCompactedButTokensKept) {
  // White space inside string tokens, such as "a b", survives; only the space between tokens is
  // removed.
  const EscapeCase cases[] = {
      {"1.0", "1.0"},
      {R"("\u0041")", R"("\u0041")"},
      {" [ 1 , { \"a b\" : \"c \\\" d\" } ]\n", R"([1,{"a b":"c \" d"}])"},
      {"1e3", "1e3"},
      {"null", "null"},
  };
  for (const auto& c : cases) {
    std::string out;
    AppendCompactRaw(out, c.in);
    EXPECT_EQ(out, c.out) << "input: " << c.in;
  }
}

}  // namespace
}  // namespace pavik::json
