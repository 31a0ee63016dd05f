/*
 * Tests the glob matcher from the outside. Each row of a pattern/path table is checked twice: once
 * with whole-path Match, and once element by element, the way a directory walk uses Start, Advance
 * and MatchesEntry. Further tests check that IsValid and Compile reject the same malformed
 * patterns, that nested `**` and many `*` stay fast, and how Alive and Accepts tell a walk whether
 * to match or descend.
 */
#include "glob/glob.h"

#include <gtest/gtest.h>

#include <string>

namespace pavik::glob {
namespace {

// One table row: the pattern, a "/"-separated path, and the result that both the whole-path and
// the incremental check must give.
struct Case {
  const char* pattern;
  const char* path;
  bool match;
};

const Case kCases[] = {
    // * and ?: one element only, UTF-8 characters.
    {"*.java", "Main.java", true},
    {"*.java", "src/Main.java", false},
    {"*", ".env", true},
    {".*", ".env", true},
    {"*", "a/b", false},
    {"*", "", true},
    {"a*b", "ab", true},
    {"a*b", "axxb", true},
    {"a*b", "ax/xb", false},
    {"?", "\xC3\xA9", true},  // one two-byte character
    {"??", "\xC3\xA9", false},
    {"?", "/", false},
    {"a?c", "abc", true},
    {"a?c", "ac", false},
    // Whole-path matching, case-sensitive, no cleaning of the pattern.
    {"Main.java", "main.java", false},
    {"a", "a/b", false},
    {"b", "a/b", false},
    {"/a", "a", false},
    {"./a", "a", false},
    // Classes.
    {"[abc]", "b", true},
    {"[abc]", "d", false},
    {"[a-c]x", "bx", true},
    {"[a-c]x", "dx", false},
    {"[!a-c]", "d", true},
    {"[!a-c]", "b", false},
    {"[^a-c]", "d", true},
    {"[^a-c]", "a", false},
    {"[!a]", "/", false},
    {"a[!b]c", "a/c", false},
    {"[\\]]", "]", true},
    {"[a\\-z]", "-", true},
    {"[a\\-z]", "b", false},
    {"[a-]", "-", true},
    {"[-a]", "-", true},
    {"[\xC3\xA9]", "\xC3\xA9", true},
    {"[\xC3\xA0-\xC3\xBF]", "\xC3\xA9", true},
    {"[z-a]", "m", false},
    {"[{]", "{", true},
    {"]", "]", true},
    // Escapes.
    {"\\*", "*", true},
    {"\\*", "a", false},
    {"a\\{b", "a{b", true},
    {"\\[a]", "[a]", true},
    {"\\a", "a", true},
    // Braces.
    {"{a,b}", "a", true},
    {"{a,b}", "b", true},
    {"{a,b}", "c", false},
    {"{a,b{c,d}}", "bd", true},
    {"{a,b{c,d}}", "b", false},
    {"*.{js,ts}", "x.ts", true},
    {"*.{js,ts}", "x.tsx", false},
    {"a{}b", "ab", true},
    {"a{,x}b", "ab", true},
    {"a{,x}b", "axb", true},
    {"a,b", "a,b", true},
    {"{a/b,c}/d", "a/b/d", true},
    {"{a/b,c}/d", "c/d", true},
    {"{[ab],?x}", "zx", true},
    {"src/{main,test}/**/*.java", "src/main/A.java", true},
    {"src/{main,test}/**/*.java", "src/test/x/y/B.java", true},
    {"src/{main,test}/**/*.java", "src/other/A.java", false},
    // ** as whole elements.
    {"**/*.java", "Main.java", true},
    {"**/*.java", "docs/x/Util.java", true},
    {"**/*.java", "docs/x/Util.javax", false},
    {"**", "a", true},
    {"**", "a/b/c", true},
    {"**/b", "b", true},
    {"**/b", "x/y/b", true},
    {"**/b", "xb", false},
    {"a/**/b", "a/b", true},
    {"a/**/b", "a/x/y/b", true},
    {"a/**/b", "ab", false},
    {"a/**/b", "a/xb", false},
    {"a/**", "a", true},
    {"a/**", "a/b", true},
    {"a/**", "a/b/c", true},
    {"a/**", "ab", false},
    {"a/**", "b/a", false},
    {"node_modules/**", "node_modules/x/y.js", true},
    {"**/**/b", "b", true},
    {"**/**/b", "x/y/b", true},
    {"{**/,}x", "a/b/x", true},
    {"{a/,b}**/c", "a/x/y/c", true},
    {"{a/,b}**/c", "bq/c", true},
    {"{a/,b}**/c", "b/x/c", false},
    // ** inside a longer element is a *.
    {"a**", "abc", true},
    {"a**", "a/b", false},
    {"**a", "xa", true},
    {"**a", "x/a", false},
    {"a/**b", "a/xb", true},
    {"a/**b", "a/x/b", false},
    // Plain endings, as the quick test on the last element sees them.
    {"**/*.c", "x.c", true},
    {"**/*.c", "c", false},
    {"**/*.c", "a/.c", true},
    {"a/b.c", "a/b.c", true},
    {"{x,a}/b.c", "a/b.c", true},
    {"a/b.c", "b.c", false},
    {"**/\xC3\xA9", "d/\xC3\xA9", true},
    {"***", "abc", true},
    {"***", "a/b", false},
};

TEST(GlobTest, MatchTable) {
  for (const Case& c : kCases) {
    // Every row must compile; a failure stops this iteration, because `p` is dereferenced below.
    auto p = Pattern::Compile(c.pattern);
    ASSERT_TRUE(p.ok()) << c.pattern;
    EXPECT_EQ(p->Match(c.path), c.match) << "pattern " << c.pattern << " path " << c.path;
    // Element by element, the way a walk matches, with the quick test on
    // the last element.
    std::string_view rest = c.path;
    // `dir` always holds the state for the elements consumed so far. `next` takes Advance's output
    // and is then swapped in, because Advance forbids `to` being `from`. `scratch` is what
    // MatchesEntry is allowed to overwrite.
    Pattern::State dir, next, scratch;
    p->Start(&dir);
    // Advances once per "/", leaving the last element in `rest`. For "a/b/x", Advance consumes "a"
    // and then "b", and "x" remains. For a path with no "/", including "", MatchesEntry gets the
    // root state directly, so {"*", ""} tests the empty name.
    for (size_t slash; (slash = rest.find('/')) != std::string_view::npos;) {
      p->Advance(dir, rest.substr(0, slash), &next);
      std::swap(dir, next);
      rest.remove_prefix(slash + 1);
    }
    // The last element goes through MatchesEntry rather than Advance plus Accepts; its answer must
    // agree with Match.
    EXPECT_EQ(p->MatchesEntry(dir, rest, &scratch), c.match)
        << "pattern " << c.pattern << " path " << c.path;
  }
}

TEST(GlobTest, InvalidPatterns) {
  const char* kInvalid[] = {"[",  "[abc", "a[bc",   "[]",  "[!]",  "[^]", "[]a]", "a}",    "}",
                            "{a", "{a,b", "{a,{b}", "a\\", "[\\]", "[a-", "{[}]", "a/**\\"};
  for (const char* pat : kInvalid) {
    EXPECT_FALSE(IsValid(pat)) << pat;
    // Compile must refuse exactly when IsValid does, with this fixed message.
    auto p = Pattern::Compile(pat);
    ASSERT_FALSE(p.ok()) << pat;
    EXPECT_EQ(p.message(), "invalid glob pattern");
  }
  // Balanced, but 100000 braces deep is past the 1000-level nesting limit, so the pattern is
  // refused.
  EXPECT_FALSE(IsValid(std::string(100000, '{') + std::string(100000, '}')));
  // 999 levels is within the limit and still accepted.
  EXPECT_TRUE(IsValid(std::string(999, '{') + "a" + std::string(999, '}')));
  // Edge cases that must pass: the empty pattern, a lone "]" taken literally, "[!!]" (any
  // character but "!"), and "{[}]}" (a brace holding the class "[}]").
  const char* kValid[] = {"", "]", "a]", "{}", "{,}", "[!!]", "[\\\\]", "\\\\", "{[}]}", "a,b"};
  for (const char* pat : kValid) EXPECT_TRUE(IsValid(pat)) << pat;
}

// The automaton must not backtrack: nested doublestars over a deep path and
// many stars over a long element finish at once (a backtracking matcher takes
// exponential time on both).
TEST(GlobTest, PathologicalPatternsStayLinear) {
  // 300 elements, so each `**` has many ways to split the path; only a set-of-states matcher
  // finishes quickly.
  std::string deep;
  for (int i = 0; i < 300; ++i) deep += "d/";
  auto p = Pattern::Compile("**/**/**/**/**/**/**/**/x");
  ASSERT_TRUE(p.ok());
  EXPECT_TRUE(p->Match(deep + "x"));
  EXPECT_FALSE(p->Match(deep + "y"));

  // Eleven `a`s between stars against 5000 `a`s with no `b`: the answer is false, reached after
  // one pass over the path.
  auto stars = Pattern::Compile("*a*a*a*a*a*a*a*a*a*a*a*b");
  ASSERT_TRUE(stars.ok());
  EXPECT_FALSE(stars->Match(std::string(5000, 'a')));
}

// Incremental matching agrees with whole-path matching, and a dead state
// tells the walk that nothing below a directory can match.
TEST(GlobTest, AdvanceAlongElements) {
  auto p = Pattern::Compile("src/{main,test}/**/*.java");
  ASSERT_TRUE(p.ok());
  Pattern::State root, src, main, deep, file, other;
  p->Start(&root);
  // The root state stands for the empty path, which this pattern does not match.
  EXPECT_FALSE(p->Accepts(root));
  p->Advance(root, "src", &src);
  EXPECT_TRUE(p->Alive(src));
  p->Advance(src, "main", &main);
  p->Advance(main, "x", &deep);
  p->Advance(deep, "A.java", &file);
  EXPECT_TRUE(p->Accepts(file));
  // "docs" fails the first literal element, so no state survives and the walk can skip the whole
  // subtree.
  p->Advance(root, "docs", &other);
  EXPECT_FALSE(p->Alive(other));
  EXPECT_FALSE(p->Accepts(other));

  auto tail = Pattern::Compile("a/**");
  ASSERT_TRUE(tail.ok());
  Pattern::State a;
  tail->Start(&root);
  tail->Advance(root, "a", &a);
  EXPECT_TRUE(tail->Accepts(a));
  EXPECT_TRUE(tail->Alive(a));
  // An exact pattern accepts "a" but is dead afterwards: nothing below "a" can match.
  auto exact = Pattern::Compile("a");
  ASSERT_TRUE(exact.ok());
  exact->Start(&root);
  exact->Advance(root, "a", &a);
  EXPECT_TRUE(exact->Accepts(a));
  EXPECT_FALSE(exact->Alive(a));
}

}  // namespace
}  // namespace pavik::glob
