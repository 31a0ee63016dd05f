#include "tools/search/file_search.h"

#include <gtest/gtest.h>
#include <re2/re2.h>

#include <map>
#include <random>
#include <string>
#include <vector>

#include "json/writer.h"

namespace pavik::tools {
namespace {

// The plain definition, written independently of the searcher: split the
// content into lines, then run find-all on each line.
struct Reference {
  std::string text;
  std::string json;
  int64_t count = 0;
};

std::vector<std::string> ReferenceLines(const std::string& content) {
  std::vector<std::string> lines;
  if (content.find('\0') < std::min<size_t>(content.size(), kSniffBytes)) return lines;
  size_t pos = 0;
  while (pos < content.size()) {
    size_t nl = content.find('\n', pos);
    const bool terminated = nl != std::string::npos;
    if (!terminated) nl = content.size();
    std::string line = content.substr(pos, nl - pos);
    if (line.size() + 1 > kMaxLineBytes) break;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
    pos = nl + 1;
  }
  return lines;
}

Reference SearchReference(const std::string& content, const std::string& expr, int64_t context) {
  RE2::Options o;
  o.set_log_errors(false);
  RE2 re(expr, o);
  Reference r;
  const std::vector<std::string> lines = ReferenceLines(content);
  for (size_t i = 0; i < lines.size(); ++i) {
    const std::string& line = lines[i];
    re2::StringPiece sp(line);
    size_t pos = 0;
    long prev_end = -1;
    while (pos <= line.size()) {
      re2::StringPiece m;
      if (!re.Match(sp, pos, line.size(), RE2::UNANCHORED, &m, 1)) break;
      const size_t s = m.data() - sp.data(), e = s + m.size();
      bool accept = true;
      if (e == pos) {
        accept = static_cast<long>(s) != prev_end;
        size_t w = 1;
        if (pos < line.size()) {
          // Width of one UTF-8 character, 1 for an invalid byte.
          const unsigned char c = line[pos];
          const size_t want = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC2 ? 2 : 1;
          std::string ch = line.substr(pos, want);
          bool valid = ch.size() == want && want > 1;
          for (size_t k = 1; valid && k < want; ++k) valid = (ch[k] & 0xC0) == 0x80;
          if (valid && want > 1) {
            // Reject overlongs and surrogates the way a UTF-8 decoder does.
            const unsigned char c1 = ch[1];
            if ((c == 0xE0 && c1 < 0xA0) || (c == 0xED && c1 > 0x9F) || (c == 0xF0 && c1 < 0x90) ||
                (c == 0xF4 && c1 > 0x8F) || c > 0xF4) {
              valid = false;
            }
          }
          w = valid ? want : 1;
        }
        pos += w;
      } else {
        pos = e;
      }
      prev_end = static_cast<long>(e);
      if (!accept) continue;
      ++r.count;
      const std::string match = line.substr(s, e - s);
      r.text += "f:" + std::to_string(i + 1) + ":" + std::to_string(s + 1) + ": " + match + "\n";
      r.json += "{\"path\":\"f\",\"line\":" + std::to_string(i + 1) +
                ",\"column\":" + std::to_string(s + 1) + ",\"match\":";
      json::AppendString(r.json, match);
      if (context > 0) {
        const size_t lo = static_cast<int64_t>(i) < context ? 0 : i - context;
        const size_t hi =
            context >= static_cast<int64_t>(lines.size() - i) ? lines.size() : i + context + 1;
        r.json += ",\"context\":[";
        for (size_t k = lo; k < hi; ++k) {
          if (k > lo) r.json += ',';
          r.json += "{\"number\":" + std::to_string(k + 1) + ",\"text\":";
          json::AppendString(r.json, lines[k]);
          r.json += '}';
        }
        r.json += ']';
      }
      r.json += "},";
    }
  }
  return r;
}

struct Output {
  std::string text;
  std::string json;
  int64_t count = 0;
  Grep::Strategy strategy;
};

Output SearchFast(const std::string& content, const std::string& pattern, bool fold,
                  bool content_mode, int64_t context) {
  auto grep = Grep::New(pattern, fold, content_mode, context);
  EXPECT_TRUE(grep.ok()) << pattern;
  // Output buffers take a large block of address space when they first
  // grow; reusing them keeps thousands of rounds cheap (also under
  // sanitizers, which fill in their bookkeeping for every block).
  static std::string text, json;
  text.clear();
  json.clear();
  Output out;
  Searcher s(**grep);
  out.count = s.SearchContent(content, "f", FileOutput{&text, &json});
  out.strategy = s.last_strategy();
  out.text = text;
  out.json = json;
  return out;
}

std::string RandomContent(std::mt19937& rng) {
  static const std::vector<std::string> kPieces = {
      "a",  "b",        "ab",           "abc",  "k",   "K",    "s",   "S",
      "x",  " ",        "  ",           "\n",   "\n",  "\r\n", "\r",  "_",
      "$",  "\xC3\xA9", "\xE2\x84\xAA", "\xFF", "foo", "Foo",  "bar", "needle",
      "\t", "1",        "aaa"};
  std::string s;
  const size_t n = rng() % 40;
  for (size_t i = 0; i < n; ++i) s += kPieces[rng() % kPieces.size()];
  return s;
}

std::string RandomPattern(std::mt19937& rng) {
  static const std::vector<std::string> kAtoms = {
      "a",   "ab",  "abc",  "foo",   "needle", "k",     "s",      "\xC3\xA9", "x",   "b+",
      "a*",  "a?",  "[ab]", "[^a]",  "\\s",    "\\w+",  ".",      ".*",       "^",   "$",
      "\\b", "\\B", "\\A",  "\\z",   "(a|b)",  "(?:)",  "x{0,2}", "\\$",      "\\.", "(?i)foo",
      "\r",  "\\r", "\\n",  "[\\r]", "o$",     "^\\s*", "aa"};
  std::string p;
  const size_t n = 1 + rng() % 3;
  for (size_t i = 0; i < n; ++i) p += kAtoms[rng() % kAtoms.size()];
  if (rng() % 8 == 0) p += "|" + kAtoms[rng() % kAtoms.size()];
  return p;
}

// The fast paths (literal scan, multi-line candidate search) against the
// line-by-line definition over generated files and patterns: the same text,
// the same match objects with their context, the same counts.
TEST(SearcherTest, RandomCrossCheckAgainstLineByLine) {
  std::mt19937 rng(12345);
  std::map<Grep::Strategy, int> seen;
  int checked = 0;
  for (int round = 0; round < 20000; ++round) {
    const std::string pattern = RandomPattern(rng);
    const bool fold = rng() % 3 == 0;
    const std::string expr = fold ? "(?i)" + pattern : pattern;
    RE2::Options o;
    o.set_log_errors(false);
    if (!RE2(expr, o).ok()) continue;
    const std::string content = RandomContent(rng);
    const int64_t context = rng() % 4 == 0 ? static_cast<int64_t>(rng() % 3) : 0;
    const Reference want = SearchReference(content, expr, context);
    const Output got = SearchFast(content, pattern, fold, true, context);
    ASSERT_EQ(got.text, want.text) << "pattern " << pattern << " fold " << fold << " content "
                                   << json::Encode(json::Value(content));
    ASSERT_EQ(got.json, want.json)
        << "pattern " << pattern << " content " << json::Encode(json::Value(content));
    ASSERT_EQ(got.count, want.count);
    const Output counted = SearchFast(content, pattern, fold, false, 0);
    ASSERT_EQ(counted.count, want.count) << "pattern " << pattern;
    EXPECT_TRUE(counted.text.empty());
    ++seen[got.strategy];
    ++checked;
  }
  EXPECT_GT(checked, 10000);
  // Every strategy was exercised, so none of them escaped the check.
  EXPECT_GT(seen[Grep::Strategy::kExactLiteral], 100);
  EXPECT_GT(seen[Grep::Strategy::kRequiredLiteral], 100);
  EXPECT_GT(seen[Grep::Strategy::kWholeBuffer], 100);
  EXPECT_GT(seen[Grep::Strategy::kEveryLine], 100);
}

TEST(SearcherTest, LineRules) {
  struct Case {
    std::string content;
    std::string pattern;
    std::string want_text;
  };
  const std::vector<Case> cases = {
      {"a\nb\nneedle x\n", "needle", "f:3:1: needle\n"},
      // CR before LF (and at the very end) is not part of the line.
      {"foo\r\nbar\r", "o$", "f:1:3: o\n"},
      {"foo\r\nbar\r", "r$", "f:2:3: r\n"},
      {"x\r\r\n", "\\r$", "f:1:2: \r\n"},
      // A final line feed starts no further line; an empty file has none.
      {"a\n", "^$", ""},
      {"a\n\nb", "^$", "f:2:1: \n"},
      {"", "x*", ""},
      // Find-all: no empty match right after a match; columns are bytes.
      {"xax", "a*", "f:1:1: \nf:1:2: a\nf:1:4: \n"},
      {"\xC3\xA9needle", "needle", "f:1:3: needle\n"},
      {"\xC3\xA9", "", "f:1:1: \nf:1:3: \n"},
      // ^ and \A mean the start of each line, $ and \z its end.
      {"ab\nab", "\\Aab\\z", "f:1:1: ab\nf:2:1: ab\n"},
      {"ab\nab", "^b", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SearchFast(c.content, c.pattern, false, true, 0).text, c.want_text)
        << c.pattern << " on " << json::Encode(json::Value(c.content));
  }
}

TEST(SearcherTest, NulSniffCoversFirst8192BytesOnly) {
  std::string early(8191, 'x');
  early += '\0';
  early += "\nneedle\n";
  EXPECT_EQ(SearchFast(early, "needle", false, true, 0).count, 0);
  std::string late(8192, 'x');
  late += '\0';
  late += "\nneedle\n";
  EXPECT_EQ(SearchFast(late, "needle", false, true, 0).text, "f:2:1: needle\n");
}

// A line that does not fit the 10 MiB line buffer with its line feed ends
// the file: lines before it are searched, nothing after it.
TEST(SearcherTest, OverlongLineEndsTheFile) {
  const std::string fits(kMaxLineBytes - 1, 'y');
  const std::string too_long(kMaxLineBytes, 'y');
  for (const char* pattern : {"needle", "ne+dle", "n.*e$"}) {
    EXPECT_EQ(SearchFast("needle\n" + fits + "\nneedle\n", pattern, false, false, 0).count, 2)
        << pattern;
    EXPECT_EQ(SearchFast("needle\n" + too_long + "\nneedle\n", pattern, false, false, 0).count, 1)
        << pattern;
    EXPECT_EQ(SearchFast("needle\n" + too_long, pattern, false, false, 0).count, 1) << pattern;
    EXPECT_EQ(SearchFast("needle\n" + fits, pattern, false, false, 0).count, 1) << pattern;
  }
}

TEST(SearcherTest, ContextWindows) {
  std::string ten;
  for (int i = 1; i <= 10; ++i) ten += "line" + std::to_string(i) + "\n";
  auto contextOf = [&](const std::string& pattern, int64_t context) {
    return SearchFast(ten, pattern, false, true, context).json;
  };
  const std::string first = contextOf("line1$", 2);
  EXPECT_NE(first.find("\"context\":[{\"number\":1,\"text\":\"line1\"},{\"number\":2,"
                       "\"text\":\"line2\"},{\"number\":3,\"text\":\"line3\"}]"),
            std::string::npos)
      << first;
  const std::string last = contextOf("line10", 2);
  EXPECT_NE(last.find("\"context\":[{\"number\":8,\"text\":\"line8\"},{\"number\":9,"
                      "\"text\":\"line9\"},{\"number\":10,\"text\":\"line10\"}]}"),
            std::string::npos)
      << last;
  // The largest context gives the whole file, without overflow.
  const Reference want = SearchReference(ten, "line5", INT64_MAX);
  EXPECT_EQ(contextOf("line5", INT64_MAX), want.json);
  EXPECT_NE(want.json.find("{\"number\":1,"), std::string::npos);
  EXPECT_NE(want.json.find("{\"number\":10,"), std::string::npos);
}

TEST(SearcherTest, InvalidExpressionIsReported) {
  auto grep = Grep::New("(abc", false, true, 0);
  ASSERT_FALSE(grep.ok());
  EXPECT_EQ(grep.message(), "missing ): (abc");
}

}  // namespace
}  // namespace pavik::tools
