#include "gitignore/pattern.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace pavik::gitignore {
namespace {

struct MatchCase {
  const char* pattern;
  const char* name;
  bool want;
};

TEST(ShellMatchTest, Table) {
  const MatchCase cases[] = {
      {"*.log", "a.log", true},
      {"*.log", ".log", true},
      {"*.log", "dir/a.log", false},  // "*" never crosses "/"
      {"*", "", true},
      {"*", "a/b", false},
      {"a*", "a/b", false},
      {"*b", "ab/b", false},
      {"a*b*c", "axxbyyc", true},
      {"a*b*c", "abc", true},
      {"a*b*c", "abcx", false},
      {"a*b", "a*b", true},
      {"a?c", "abc", true},
      {"a?c", "ac", false},
      {"a?c", "a/c", false},
      {"a?c",
       "a\xC3\xA9"
       "c",
       true},  // "?" takes one code point, not one byte
      {"[abc]x", "bx", true},
      {"[a-c]x", "dx", false},
      {"[^a-c]x", "dx", true},
      {"[^a-c]x", "bx", false},
      {"[^a]", "/", false},  // a set never matches "/"
      {"a[^x]b", "a/b", false},
      {"[*]", "*", true},
      {"[\\-]", "-", true},
      {"[\\]a]", "]", true},
      {"[\xC3\xA9-\xC3\xAA]", "\xC3\xAA", true},
      {"\\*", "*", true},
      {"\\*", "a", false},
      {"\\#a", "#a", true},
      {"\\!a", "!a", true},
      {"a\\", "a\\", false},  // trailing "\"
      {"a\\", "a", false},
      {"[", "[", false},  // unclosed set
      {"x[a", "xa", false},
      {"ab[", "zz", false},
      {"*[", "x[", false},
      {"[]", "]", false},  // empty set
      {"[]a]", "]", false},
      {"[a-]", "a", false},  // range without an end
      {"[-a]", "-", false},
      {"*x\\", "ax\\", false},
      {"[\xFF]", "\xFF", false},  // invalid UTF-8 inside a set
      {"\xFF", "\xFF", true},     // ... but a plain byte matches itself
  };
  for (const MatchCase& c : cases) {
    EXPECT_EQ(ShellMatch(c.pattern, c.name), c.want)
        << "pattern '" << c.pattern << "' name '" << c.name << "'";
  }
}

TEST(MatchGlobTest, DoubleStarTable) {
  const MatchCase cases[] = {
      {"**/foo", "foo", true},
      {"**/foo", "a/b/foo", true},
      {"**/foo", "a/foo/b", false},
      {"**/*.log", "x/y.log", true},
      {"logs/**", "logs", true},
      {"logs/**", "logs/a/b", true},
      {"logs/**", "logsx", false},
      {"logs/**", "other/logs/a", false},
      {"l*s/**", "logs", true},     // the prefix is shell-matched against the whole name
      {"l*s/**", "logs/a", false},  // ... but compared as plain text below it
      {"a/**/b", "a/b", true},
      {"a/**/b", "a/x/y/b", true},
      {"a/**/b", "a/x/b/c", false},
      {"a/**/b", "b", false},
      {"a*/**/b", "a*/x/b", true},
      {"a*/**/b", "ab/x/b", false},
      {"a/**/b/**/c", "a/x/b/y/c", true},  // two "**" act as "*"
      {"a/**/b/**/c", "a/x/z/b/y/c", false},
      {"a/**/b/**/c", "a/b/c", false},
      {"**", "anything/at/all", true},
      {"**", "", true},
      {"**/foo", "", false},
      {"foo", "foo", true},  // no "**": plain shell match
      {"f*", "foo/bar", false},
  };
  for (const MatchCase& c : cases) {
    EXPECT_EQ(matchGlob(c.pattern, c.name), c.want)
        << "pattern '" << c.pattern << "' name '" << c.name << "'";
  }
}

TEST(AllSuffixesTest, Table) {
  const struct {
    const char* path;
    std::vector<std::string_view> want;
  } cases[] = {
      {"a/b/c", {"a/b/c", "b/c", "c"}}, {"a/", {"a/"}}, {"a", {"a"}}, {"", {}}, {"/a", {"/a", "a"}},
      {"a//b", {"a//b", "/b", "b"}},
  };
  for (const auto& c : cases) EXPECT_EQ(allSuffixes(c.path), c.want) << c.path;
}

}  // namespace
}  // namespace pavik::gitignore
