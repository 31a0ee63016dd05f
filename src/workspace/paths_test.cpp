/*
 * Table-driven tests of the lexical path helpers, covering ".." handling above relative and
 * absolute starts, repeated and trailing slashes, and text that looks special but is not. Each
 * failure message names the exact call and input.
 */
#include "workspace/paths.h"

#include <gtest/gtest.h>

#include <string>

namespace pavik::workspace {
namespace {

struct Case {
  const char* in;
  const char* want;
};

TEST(PathsTest, Clean) {
  // "a/../.." keeps one "..", while "/a/../../b" loses the extra ".." under "/" and gives "/b".
  // "~", the backslash, "..a" and "..." are ordinary names.
  const Case cases[] = {
      {"", "."},
      {".", "."},
      {"/", "/"},
      {"//", "/"},
      {"a/b", "a/b"},
      {"a//b///c", "a/b/c"},
      {"a/b/", "a/b"},
      {"/a/b/", "/a/b"},
      {"./a/./b/.", "a/b"},
      {"a/../b", "b"},
      {"a/..", "."},
      {"a/../..", ".."},
      {"../a", "../a"},
      {"../../a/..", "../.."},
      {"/..", "/"},
      {"/../a", "/a"},
      {"/a/../../b", "/b"},
      {"a/b/../../../c", "../c"},
      {"~/x\\y", "~/x\\y"},
      {"..a/.b/...", "..a/.b/..."},
  };
  for (const Case& c : cases) EXPECT_EQ(Clean(c.in), c.want) << "Clean(\"" << c.in << "\")";
}

TEST(PathsTest, Join) {
  const struct {
    const char* a;
    const char* b;
    const char* want;
  } cases[] = {
      {"/w", "", "/w"},
      {"", "a", "a"},
      {"", "", "."},
      {"/w", "a/b", "/w/a/b"},
      {"/w/", "/a", "/w/a"},
      {"/w", "../x", "/x"},
      {"/w/p", "a/../../x", "/w/x"},
      {"src", "f.txt", "src/f.txt"},
      {"src/", "./f.txt", "src/f.txt"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Join(c.a, c.b), c.want) << "Join(\"" << c.a << "\", \"" << c.b << "\")";
  }
}

TEST(PathsTest, Rel) {
  const struct {
    const char* base;
    const char* target;
    const char* want;
  } cases[] = {
      {"/w/p", "/w/p", "."},
      {"/w/p", "/w/p/a/b", "a/b"},
      {"/w/p", "/w/x", "../x"},
      {"/w/p", "/w/p2/f", "../p2/f"},
      {"/w/p", "/etc/hosts", "../../etc/hosts"},
      {"/w/p", "/", "../.."},
      {"/", "/etc", "etc"},
      {"/", "/", "."},
      {"/w/p/", "/w//p/./a", "a"},
  };
  for (const auto& c : cases) {
    std::string out;
    ASSERT_TRUE(Rel(c.base, c.target, &out)) << c.base << " " << c.target;
    EXPECT_EQ(out, c.want) << "Rel(\"" << c.base << "\", \"" << c.target << "\")";
  }
  // "untouched" shows that a false return leaves out unwritten.
  std::string out = "untouched";
  EXPECT_FALSE(Rel("/w", "a/b", &out));
  EXPECT_FALSE(Rel("w", "/a", &out));
  EXPECT_FALSE(Rel("/w", "", &out));
  EXPECT_EQ(out, "untouched");
}

TEST(PathsTest, BaseAndDir) {
  const struct {
    const char* in;
    const char* base;
    const char* dir;
  } cases[] = {
      {"", ".", "."},       {"/", "/", "/"},       {"/a", "a", "/"},
      {"/a/b/", "b", "/a"}, {"a", "a", "."},       {"a/b/c.txt", "c.txt", "a/b"},
      {"..", "..", "."},    {"../..", "..", ".."},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Base(c.in), c.base) << "Base(\"" << c.in << "\")";
    EXPECT_EQ(Dir(c.in), c.dir) << "Dir(\"" << c.in << "\")";
  }
}

TEST(PathsTest, IsAbs) {
  EXPECT_TRUE(IsAbs("/"));
  EXPECT_TRUE(IsAbs("/a"));
  EXPECT_FALSE(IsAbs(""));
  EXPECT_FALSE(IsAbs("a/b"));
  // A leading "~" is not expanded, so the path counts as relative.
  EXPECT_FALSE(IsAbs("~/a"));
}

}  // namespace
}  // namespace pavik::workspace
