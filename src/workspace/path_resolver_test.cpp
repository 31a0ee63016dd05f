/*
 * Tests PathResolver against a real temporary tree holding links that point inside and outside the
 * root. Table cases write "@" for the root and "%" for the temporary directory, and these are
 * expanded in both the input and the expected text before each comparison. Both resolutions are
 * checked down to their exact error text. Separate tests cover a root reached through a link, a
 * relative or empty root, a missing root, a root of "/", and RelPath.
 */
#include "workspace/path_resolver.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace pavik::workspace {
namespace {

// A real temporary tree:
//   <tmp>/proj                      the workspace root
//   <tmp>/proj/src/a.txt
//   <tmp>/proj/src/inner_link   -> <tmp>/proj/src         (points back inside)
//   <tmp>/proj/out_link         -> <tmp>/outside
//   <tmp>/proj/dangling         -> <tmp>/proj/nothing
//   <tmp>/proj2/f                   a sibling whose name extends the root's
//   <tmp>/outside/secret
//   <tmp>/outer_link            -> <tmp>/outside          (outside the root)
class PathResolverTest : public testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/resolver_test.XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    char real[PATH_MAX];
    // New resolves links in the root, so every expectation built from tmp_ has to use the real
    // path too, or the compared strings would differ.
    ASSERT_NE(realpath(tmpl, real), nullptr);  // /tmp may itself be a link
    tmp_ = real;
    root_ = tmp_ + "/proj";
    MakeDir("proj/src");
    MakeFile("proj/src/a.txt");
    MakeDir("proj2");
    MakeFile("proj2/f");
    MakeDir("outside");
    MakeFile("outside/secret");
    // This link points back inside the root, yet the link check still refuses any path through it.
    Link(root_ + "/src", "proj/src/inner_link");
    Link(tmp_ + "/outside", "proj/out_link");
    Link(root_ + "/nothing", "proj/dangling");
    Link(tmp_ + "/outside", "outer_link");
  }
  void TearDown() override { std::filesystem::remove_all(tmp_); }

  void MakeDir(const std::string& rel) { std::filesystem::create_directories(tmp_ + "/" + rel); }
  void MakeFile(const std::string& rel) { std::ofstream(tmp_ + "/" + rel) << "x"; }
  void Link(const std::string& target, const std::string& rel) {
    ASSERT_EQ(symlink(target.c_str(), (tmp_ + "/" + rel).c_str()), 0);
  }
  // ASSERT_* cannot be used in a function that returns a value, so a failed construction is only
  // recorded with EXPECT_TRUE.
  PathResolver Resolver(const std::string& root) {
    Result<PathResolver> r = NewPathResolver(root);
    EXPECT_TRUE(r.ok()) << r.message();
    return *r;
  }

  std::string tmp_;
  std::string root_;
};

// Expected outcome of one resolution: a path (with "@" standing for the root
// and "%" for the temporary directory) or an error text (same placeholders).
struct Case {
  // The input path text, which may contain NUL bytes and placeholders.
  std::string path;
  // The resolved path when ok is true, otherwise the expected error message.
  std::string want;
  bool ok;
};

std::string Expand(std::string s, const std::string& root, const std::string& tmp) {
  // Each search resumes after the inserted text, so an "@" inside root itself is never replaced
  // again. For example, with root "/t/proj" and s "@/x", the replace gives "/t/proj/x" and the
  // next search starts at index 7.
  for (size_t i = s.find('@'); i != std::string::npos; i = s.find('@', i + root.size())) {
    s.replace(i, 1, root);
  }
  for (size_t i = s.find('%'); i != std::string::npos; i = s.find('%', i + tmp.size())) {
    s.replace(i, 1, tmp);
  }
  return s;
}

void Check(const Result<std::string>& got, const Case& c, const std::string& root,
           const std::string& tmp) {
  const std::string want = Expand(c.want, root, tmp);
  if (c.ok) {
    // ASSERT stops the case before a failed result is dereferenced.
    ASSERT_TRUE(got.ok()) << "path \"" << c.path << "\": " << got.message();
    EXPECT_EQ(*got, want) << "path \"" << c.path << "\"";
  } else {
    ASSERT_FALSE(got.ok()) << "path \"" << c.path << "\" resolved to " << *got;
    EXPECT_EQ(got.message(), want) << "path \"" << c.path << "\"";
  }
}

TEST_F(PathResolverTest, ResolveExisting) {
  const PathResolver r = Resolver(root_);
  // An empty path and "." both clean to the root. "../x" and "a/../../x" resolve lexically to %/x
  // before any disk access. NUL bytes are refused before any file-system call. "~" and a backslash
  // get no special meaning, so they are looked up literally. "src/a.txt/more" fails because a
  // regular file cannot hold entries. Links are tested before containment, so a path that leaves
  // through outer_link reports the link, not "outside".
  const Case cases[] = {
      {"", "@", true},
      {".", "@", true},
      {"src/a.txt", "@/src/a.txt", true},
      {"@/src/a.txt", "@/src/a.txt", true},
      {"./src//a.txt/", "@/src/a.txt", true},
      {"src/../src/a.txt", "@/src/a.txt", true},
      {"../x", "path is outside workspace: %/x", false},
      {"a/../../x", "path is outside workspace: %/x", false},
      // Not through /etc, which is a link on some systems.
      {"/usr/bin/env", "path is outside workspace: /usr/bin/env", false},
      {"%/proj2/f", "path is outside workspace: %/proj2/f", false},
      {"../proj2/f", "path is outside workspace: %/proj2/f", false},
      {"%/outside/secret", "path is outside workspace: %/outside/secret", false},
      // The link check runs first, also on the way out of the root.
      {"%/outer_link/secret", "symlink paths are not allowed: %/outer_link", false},
      {"../outer_link/secret", "symlink paths are not allowed: %/outer_link", false},
      {"out_link/secret", "symlink paths are not allowed: @/out_link", false},
      {"out_link", "symlink paths are not allowed: @/out_link", false},
      {"src/inner_link/a.txt", "symlink paths are not allowed: @/src/inner_link", false},
      {"dangling", "symlink paths are not allowed: @/dangling", false},
      {"missing/file.txt", "path does not exist: missing/file.txt", false},
      {"src/a.txt/more", "path does not exist: src/a.txt/more", false},
      {std::string("src/a.txt\0", 10), "path contains a NUL byte", false},
      {std::string("\0", 1), "path contains a NUL byte", false},
      {std::string("src\0/../../outside", 18), "path contains a NUL byte", false},
      {"~", "path does not exist: ~", false},
      {"src\\a.txt", "path does not exist: src\\a.txt", false},
  };
  for (const Case& c : cases) {
    const std::string path = Expand(c.path, root_, tmp_);
    Check(r.ResolveExisting(path), c, root_, tmp_);
  }
}

TEST_F(PathResolverTest, ResolveForWrite) {
  const PathResolver r = Resolver(root_);
  // A missing file or directory is accepted when its nearest existing ancestor lies inside the
  // root. For ".", the candidate is the root itself, so its parent % is checked and found outside,
  // which makes the message name %.
  const Case cases[] = {
      {"new/dir/file.txt", "@/new/dir/file.txt", true},
      {"src/a.txt", "@/src/a.txt", true},
      {"src/b.txt", "@/src/b.txt", true},
      {"@/x", "@/x", true},
      {"../x", "path is outside workspace: %/x", false},
      {"%/proj2/g", "path is outside workspace: %/proj2/g", false},
      {"out_link/new.txt", "symlink paths are not allowed: @/out_link", false},
      {"src/inner_link/new.txt", "symlink paths are not allowed: @/src/inner_link", false},
      {"dangling", "symlink paths are not allowed: @/dangling", false},
      {"../outer_link/new", "symlink paths are not allowed: %/outer_link", false},
      {std::string("new\0.txt", 8), "path contains a NUL byte", false},
      // The root's own parent lies outside, so the root cannot be written.
      {".", "path is outside workspace: %", false},
  };
  for (const Case& c : cases) {
    const std::string path = Expand(c.path, root_, tmp_);
    Check(r.ResolveForWrite(path), c, root_, tmp_);
  }
}

TEST_F(PathResolverTest, RootThroughLinkIsResolved) {
  Link(root_, "root_link");
  // The trailing "/" and the link are both removed when New takes the real path.
  const PathResolver r = Resolver(tmp_ + "/root_link/");
  EXPECT_EQ(r.Root(), root_);
  Result<std::string> got = r.ResolveExisting("src/a.txt");
  ASSERT_TRUE(got.ok()) << got.message();
  EXPECT_EQ(*got, root_ + "/src/a.txt");
}

TEST_F(PathResolverTest, RelativeRootIsTakenAgainstWorkingDirectory) {
  char old[PATH_MAX];
  ASSERT_NE(getcwd(old, sizeof old), nullptr);
  // No ASSERT runs between this chdir and the restore, so a failing check cannot leave the process
  // in another directory.
  ASSERT_EQ(chdir(tmp_.c_str()), 0);
  // "proj/src/.." is joined with the working directory tmp_ and cleaned, which gives tmp_/proj.
  Result<PathResolver> r = NewPathResolver("proj/src/..");
  // An empty root joins to the working directory itself.
  Result<PathResolver> empty = NewPathResolver("");
  ASSERT_EQ(chdir(old), 0);
  ASSERT_TRUE(r.ok()) << r.message();
  EXPECT_EQ(r->Root(), root_);
  ASSERT_TRUE(empty.ok()) << empty.message();
  EXPECT_EQ(empty->Root(), tmp_);
}

TEST_F(PathResolverTest, MissingRootIsAccepted) {
  // realpath fails for the missing root, so only Clean applies: "//" collapses and the trailing
  // "/" goes.
  const PathResolver r = Resolver(tmp_ + "/absent//ws/");
  EXPECT_EQ(r.Root(), tmp_ + "/absent/ws");
  Result<std::string> existing = r.ResolveExisting("a.txt");
  ASSERT_FALSE(existing.ok());
  EXPECT_EQ(existing.message(), "path does not exist: a.txt");
  // Paths inside a missing root may be written (creating the root); paths
  // outside it are still refused.
  Result<std::string> write = r.ResolveForWrite("d/a.txt");
  // The nearest existing ancestor of .../ws/d is tmp_, which lies above the missing root. The
  // real-path containment test is therefore skipped for it.
  ASSERT_TRUE(write.ok()) << write.message();
  EXPECT_EQ(*write, tmp_ + "/absent/ws/d/a.txt");
  Result<std::string> outside = r.ResolveForWrite("../other.txt");
  ASSERT_FALSE(outside.ok());
  EXPECT_EQ(outside.message(), "path is outside workspace: " + tmp_ + "/absent/other.txt");
  // ws2 shares the text "ws" with the root but fails the "/" boundary test.
  Result<std::string> sibling = r.ResolveForWrite(tmp_ + "/absent/ws2/a.txt");
  ASSERT_FALSE(sibling.ok());
}

// A root of "/" admits every absolute path, and the cases below show that the link check still
// applies.
TEST_F(PathResolverTest, SlashRootAdmitsEveryAbsolutePath) {
  const PathResolver r = Resolver("/");
  EXPECT_EQ(r.Root(), "/");
  Result<std::string> got = r.ResolveExisting(root_ + "/src/a.txt");
  ASSERT_TRUE(got.ok()) << got.message();
  EXPECT_EQ(*got, root_ + "/src/a.txt");
  Result<std::string> write = r.ResolveForWrite(tmp_ + "/brand/new");
  ASSERT_TRUE(write.ok()) << write.message();
  EXPECT_EQ(*write, tmp_ + "/brand/new");
  // Links are still refused.
  Result<std::string> link = r.ResolveExisting(root_ + "/out_link/secret");
  ASSERT_FALSE(link.ok());
  EXPECT_EQ(link.message(), "symlink paths are not allowed: " + root_ + "/out_link");
  // With root "/", RelPath strips the leading "/", and "/" itself becomes ".".
  EXPECT_EQ(r.RelPath("/etc/hosts"), "etc/hosts");
  EXPECT_EQ(r.RelPath("/"), ".");
}

TEST_F(PathResolverTest, RelPath) {
  const PathResolver r = Resolver(root_);
  EXPECT_EQ(r.RelPath(root_), ".");
  EXPECT_EQ(r.RelPath(root_ + "/src/a.txt"), "src/a.txt");
  EXPECT_EQ(r.RelPath(tmp_ + "/proj2/f"), "../proj2/f");
  // Text that is not absolute, including the empty text, is returned unchanged.
  EXPECT_EQ(r.RelPath("relative/path"), "relative/path");
  EXPECT_EQ(r.RelPath(""), "");
}

}  // namespace
}  // namespace pavik::workspace
