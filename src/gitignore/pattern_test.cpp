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
      // Plain names and a star before a plain ending.
      {".DS_Store", ".DS_Store", true},
      {".DS_Store", "x.DS_Store", false},
      {"", "", true},
      {"", "a", false},
      {"a]b-^!", "a]b-^!", true},
      {"a/b", "a/b", true},
      {"*.pyc", ".pyc", true},
      {"*.pyc", "pyc", false},
      {"*.pyc", "a.pyc.x", false},
      {"*.pyc", "d/a.pyc", false},
      {"*~", "notes.txt~", true},
      {"*~", "~", true},
      {"*/b", "x/b", true},     // the ending itself may hold "/" ...
      {"*/b", "x/y/b", false},  // ... but the star never crosses one
      {"*/b", "/b", true},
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

// "**/x" and "p/**/x" try only the last element when x holds no "/"; the
// answer must stay that of trying every trailing run of elements.
TEST(MatchGlobTest, DoubleStarAgreesWithTryingEverySuffix) {
  const char* suffixes[] = {"*.orig", "a?c", "[ab]*", "x",   "*",   "[",
                            "a\\",    "[]",  "\\*",   "b/c", "*/c", "x*"};
  const char* names[] = {"",    "x",    "a.orig", "d/a.orig", "d/e/a.orig", "a.orig/x",
                         "d/",  "/x",   "abc",    "q/abc",    "a/b/c",      "xa/b/c",
                         "b/c", "d//x", "*",      "d/*",      "a\\",        "x/y/xyz"};
  auto anyTrailingRun = [](std::string_view suffix, std::string_view name) {
    for (std::string_view s : allSuffixes(name)) {
      if (ShellMatch(suffix, s)) return true;
    }
    return false;
  };
  for (const char* suffix : suffixes) {
    for (const char* name : names) {
      const std::string any = std::string("**/") + suffix;
      EXPECT_EQ(matchGlob(any, name), anyTrailingRun(suffix, name))
          << any << " vs '" << name << "'";
      const std::string below = std::string("d/**/") + suffix;
      const std::string_view n = name;
      const bool want =
          n.size() > 2 && n.substr(0, 2) == "d/" && anyTrailingRun(suffix, n.substr(2));
      EXPECT_EQ(matchGlob(below, name), want) << below << " vs '" << name << "'";
    }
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
