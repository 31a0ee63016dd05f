/*
 * Exercises Fields::Decode through one record with a field of each kind except plain int and plain
 * bool. The tests cover member matching, null handling, exact fault messages, invalid UTF-8,
 * surrogate repair and the int64 bounds. Some tests reuse one Args across decodes to show how
 * later members overwrite earlier values.
 */
#include "json/decode.h"

#include <gtest/gtest.h>

namespace pavik::json {
namespace {

// Every member starts empty or absent, so each test can tell which fields a decode actually wrote.
struct Args {
  std::string path;
  std::optional<int64_t> limit;
  std::optional<bool> recursive;
  std::optional<std::vector<std::string>> list;
  std::string raw;
  bool raw_present = false;
};

Status DecodeArgs(std::string_view json, Args* a) {
  return Fields()
      .Text("path", &a->path)
      .Int("limit", &a->limit)
      .Bool("recursive", &a->recursive)
      .TextList("args", &a->list)
      .Raw("extra", &a->raw, &a->raw_present)
      .Decode(json);
}

// The raw "extra" keeps its inner spacing and 2.50 as written, "other" matches no field and is
// ignored, and the null list element becomes an empty string.
TEST(DecodeTest, FillsFieldsAndIgnoresUnknownMembers) {
  Args a;
  ASSERT_TRUE(DecodeArgs(R"({"path":"a\u00e9","limit":-7,"recursive":false,"args":["x",null],)"
                         R"("other":{"deep":[1,2]},"extra":{ "k" : [1, 2.50] }})",
                         &a)
                  .ok());
  EXPECT_EQ(a.path, "a\xC3\xA9");
  EXPECT_EQ(a.limit, -7);
  EXPECT_EQ(a.recursive, false);
  ASSERT_TRUE(a.list.has_value());
  EXPECT_EQ(*a.list, (std::vector<std::string>{"x", ""}));
  EXPECT_TRUE(a.raw_present);
  EXPECT_EQ(a.raw, R"({ "k" : [1, 2.50] })");
}

// In the first decode the exact name comes last and wins. In the second, a case-insensitive "Path"
// still overwrites, because the later member wins however it matched.
TEST(DecodeTest, NameMatchingExactThenCaseInsensitiveLastWins) {
  Args a;
  ASSERT_TRUE(DecodeArgs(R"({"PATH":"first","path":"second"})", &a).ok());
  EXPECT_EQ(a.path, "second");
  ASSERT_TRUE(DecodeArgs(R"({"path":"first","Path":"third"})", &a).ok());
  EXPECT_EQ(a.path, "third");
  ASSERT_TRUE(DecodeArgs(R"({"LiMiT":3})", &a).ok());
  EXPECT_EQ(a.limit, 3);
}

// A null member leaves the text field empty and the optionals absent, while the raw field records
// it as present with the text "null". A null document assigns nothing at all.
TEST(DecodeTest, NullIsAbsentAndNullDocumentIsEmptyObject) {
  Args a;
  ASSERT_TRUE(DecodeArgs(R"({"path":null,"limit":null,"recursive":null,"extra":null})", &a).ok());
  EXPECT_EQ(a.path, "");
  EXPECT_FALSE(a.limit.has_value());
  EXPECT_FALSE(a.recursive.has_value());
  EXPECT_TRUE(a.raw_present);  // a raw member keeps null as its text
  EXPECT_EQ(a.raw, "null");
  Args b;
  ASSERT_TRUE(DecodeArgs(" null ", &b).ok());
  EXPECT_FALSE(b.raw_present);
}

// Each case must fail with exactly this message. Whole-valued 10.0 and 1e3 fault on their
// spelling, and the value one past the largest int64 faults on range.
TEST(DecodeTest, Faults) {
  const std::pair<const char*, const char*> cases[] = {
      {"", "unexpected end of input"},
      {"   ", "unexpected end of input"},
      {"[1]", "expected an object, not a list"},
      {"\"x\"", "expected an object, not text"},
      {R"({"path":1})", R"(member "path" must be text, not a number)"},
      {R"({"limit":"1"})", R"(member "limit" must be an integer, not text)"},
      {R"({"limit":10.0})", R"(member "limit" must be an integer, not 10.0)"},
      {R"({"limit":1e3})", R"(member "limit" must be an integer, not 1e3)"},
      {R"({"limit":9223372036854775808})",
       R"(member "limit" is outside the range of a 64-bit integer: 9223372036854775808)"},
      {R"({"recursive":"yes"})", R"(member "recursive" must be a boolean, not text)"},
      {R"({"args":"x"})", R"(member "args" must be a list of text, not text)"},
      {R"({"args":[1]})", R"(member "args" must be a list of text, not a list holding a number)"},
  };
  for (const auto& [json, want] : cases) {
    Args a;
    Status st = DecodeArgs(json, &a);
    EXPECT_FALSE(st.ok()) << json;
    EXPECT_EQ(st.message(), want) << json;
  }
}

// Each must fail with the parser's "invalid JSON: " prefix, including a fault inside a member that
// no field names.
TEST(DecodeTest, InvalidJsonAnywhereIsAFault) {
  // Unknown members are skipped by the walk, but must still be valid.
  const char* bad[] = {R"({"other":[1,,2],"path":"x"})", R"({"path":"x"} trailing)",
                       R"({"path":"x")", R"({"path":'x'})", "{\"path\":\"a\nb\"}"};
  for (const char* json : bad) {
    Args a;
    Status st = DecodeArgs(json, &a);
    EXPECT_FALSE(st.ok()) << json;
    EXPECT_EQ(st.message().rfind("invalid JSON: ", 0), 0u) << st.message();
  }
}

// The 0xFF byte is replaced by the UTF-8 encoding of U+FFFD, and the bytes around it are kept.
TEST(DecodeTest, InvalidUtf8DecodesAsReplacement) {
  Args a;
  ASSERT_TRUE(DecodeArgs("{\"path\":\"a\xFF"
                         "b\"}",
                         &a)
                  .ok());
  EXPECT_EQ(a.path,
            "a\xEF\xBF\xBD"
            "b");
}

// Covers a lone high half, a lone low half, a valid pair followed by a lone high half, and an
// escaped backslash. An unknown escape such as \x still faults.
TEST(DecodeTest, UnpairedSurrogatesDecodeAsReplacement) {
  const std::pair<const char*, const char*> cases[] = {
      {R"({"path":"a\ud800b"})",
       "a\xEF\xBF\xBD"
       "b"},
      {R"({"path":"\udc00"})", "\xEF\xBF\xBD"},
      {R"({"path":"\ud83d\ude00\ud83d"})", "\xF0\x9F\x98\x80\xEF\xBF\xBD"},
      {R"({"path":"\\ud800"})", "\\ud800"},  // an escaped backslash, no escape
  };
  for (const auto& [json, want] : cases) {
    Args a;
    Status st = DecodeArgs(json, &a);
    ASSERT_TRUE(st.ok()) << json << ": " << st.message();
    EXPECT_EQ(a.path, want) << json;
  }
  Args a;
  EXPECT_FALSE(DecodeArgs(R"({"path":"\x"})", &a).ok());
}

// Both int64 ends decode, and one below the minimum faults.
TEST(DecodeTest, Int64Limits) {
  Args a;
  ASSERT_TRUE(DecodeArgs(R"({"limit":-9223372036854775808})", &a).ok());
  EXPECT_EQ(a.limit, INT64_MIN);
  ASSERT_TRUE(DecodeArgs(R"({"limit":9223372036854775807})", &a).ok());
  EXPECT_EQ(a.limit, INT64_MAX);
  EXPECT_FALSE(DecodeArgs(R"({"limit":-9223372036854775809})", &a).ok());
}

}  // namespace
}  // namespace pavik::json
