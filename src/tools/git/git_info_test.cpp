/*
 * Drives the git_info tool through a Registry holding only the Git tools and compares its text and
 * structured members with Git's own output, captured directly. It covers the tool definition,
 * roots with no ".git" entry, clean, changed and commit-less repositories, arguments of any shape,
 * and a PATH on which no git can be found.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "tools/catalog/catalog.h"
#include "tools/git/test_repo.h"

namespace pavik::tools {
namespace {

using testing::capture;
using testing::TempRepo;
using testing::TempTree;

// Makes a fresh resolver and registry on each call, so no state carries over between cases.
ToolCallResult callGitInfo(const std::string& root, std::string_view arguments = "") {
  Result<workspace::PathResolver> resolver = workspace::PathResolver::New(root);
  EXPECT_TRUE(resolver.ok());
  Registry registry(*resolver);
  registerGitTools(registry);
  return registry.Call("git_info", arguments);
}

// Git's output with spaces and newlines trimmed from both ends, the form the tool's sections are
// expected to take; output made only of blanks becomes empty.
std::string trimmedGit(const std::string& dir, const std::string& args) {
  std::string out = capture("git -C " + dir + " " + args);
  const size_t first = out.find_first_not_of(" \n");
  const size_t last = out.find_last_not_of(" \n");
  return first == std::string::npos ? "" : out.substr(first, last - first + 1);
}

TEST(GitInfoTest, Definition) {
  TempTree dir;
  Result<workspace::PathResolver> resolver = workspace::PathResolver::New(dir.path());
  ASSERT_TRUE(resolver.ok());
  Registry registry(*resolver);
  registerGitTools(registry);
  ASSERT_EQ(registry.Definitions().size(), 1u);
  const ToolDefinition& d = registry.Definitions()[0];
  EXPECT_EQ(d.name, "git_info");
  EXPECT_EQ(d.description, "Get git repository information: branch, status, and diff summary.");
  EXPECT_TRUE(d.input_schema.properties.empty());
  EXPECT_TRUE(d.input_schema.required.empty());
}

// "sub" lies inside a repository, yet only a ".git" entry in the root itself counts, so it reports
// no repository just like the plain tree.
TEST(GitInfoTest, NoRepositoryEvenInsideOne) {
  TempTree plain;
  TempRepo repo;
  repo.mkdir("sub");
  for (const std::string& root : {plain.path(), repo.at("sub")}) {
    ToolCallResult r = callGitInfo(root);
    EXPECT_FALSE(r.is_error);
    EXPECT_EQ(r.text, "No Git repository detected");
    ASSERT_EQ(r.structured.size(), 1u) << root;
    EXPECT_FALSE(r.structured.at("repository").as_bool());
  }
}

// Every Git summary is empty, so each section is left out and only the branch line remains;
// TempRepo's branch is expected to be main.
TEST(GitInfoTest, CleanRepository) {
  TempRepo repo;
  repo.write("a.txt", "one\n");
  repo.commitAll();
  ToolCallResult r = callGitInfo(repo.path());
  EXPECT_FALSE(r.is_error);
  EXPECT_EQ(r.text, "Branch: main\n");
  ASSERT_EQ(r.structured.size(), 5u);
  EXPECT_TRUE(r.structured.at("repository").as_bool());
  EXPECT_EQ(r.structured.at("branch").as_string(), "main");
  EXPECT_EQ(r.structured.at("status").as_string(), "");
  EXPECT_EQ(r.structured.at("diffStat").as_string(), "");
  EXPECT_EQ(r.structured.at("cachedDiffStat").as_string(), "");
}

// Porcelain prints " M a.txt" for the unstaged change, and trimming the whole output drops that
// first blank, so the status starts "M a.txt". appendSection's leading "\n" puts a blank line
// before each titled section.
TEST(GitInfoTest, ChangedRepositoryHasAllSectionsTrimmed) {
  TempRepo repo;
  repo.write("a.txt", "one\n");
  repo.write("b.txt", "two\n");
  repo.commitAll();
  repo.write("a.txt", "one\nmore\n");  // changed in the work tree only
  repo.write("b.txt", "three\n");
  repo.git("add b.txt");
  repo.write("new.txt", "x\n");
  ToolCallResult r = callGitInfo(repo.path());
  const std::string diffStat = trimmedGit(repo.path(), "diff --stat");
  const std::string cached = trimmedGit(repo.path(), "diff --cached --stat");
  ASSERT_EQ(diffStat.substr(0, 5), "a.txt");  // the leading blank is trimmed away
  ASSERT_EQ(cached.substr(0, 5), "b.txt");
  const std::string status = "M a.txt\nM  b.txt\n?? new.txt";
  EXPECT_EQ(r.text, "Branch: main\n\nStatus:\n" + status + "\n\nDiff:\n" + diffStat +
                        "\n\nStaged:\n" + cached + "\n");
  EXPECT_EQ(r.structured.at("status").as_string(), status);
  EXPECT_EQ(r.structured.at("diffStat").as_string(), diffStat);
  EXPECT_EQ(r.structured.at("cachedDiffStat").as_string(), cached);
}

TEST(GitInfoTest, OnlyStagedChangesWithoutCommits) {
  TempRepo repo;
  repo.write("a.txt", "one\n");
  repo.git("add a.txt");
  ToolCallResult r = callGitInfo(repo.path());
  // The branch query fails but still prints what it could not resolve; the
  // empty unstaged summary leaves its section out.
  const std::string cached = trimmedGit(repo.path(), "diff --cached --stat");
  ASSERT_EQ(cached.substr(0, 7), "a.txt |");
  EXPECT_FALSE(r.is_error);
  EXPECT_EQ(r.text, "Branch: HEAD\n\nStatus:\nA  a.txt\n\nStaged:\n" + cached + "\n");
  EXPECT_EQ(r.structured.at("branch").as_string(), "HEAD");
  EXPECT_EQ(r.structured.at("diffStat").as_string(), "");
  EXPECT_EQ(r.structured.at("cachedDiffStat").as_string(), cached);
}

// The tool never reads its arguments, so even the malformed "{" gives no error.
TEST(GitInfoTest, ArgumentsOfAnyKindAreIgnored) {
  TempRepo repo;
  repo.write("a.txt", "one\n");
  repo.commitAll();
  for (std::string_view args :
       {"", "null", "[]", "[1,2]", "\"text\"", "{\"any\":{\"x\":1}}", "{"}) {
    ToolCallResult r = callGitInfo(repo.path(), args);
    EXPECT_FALSE(r.is_error) << args;
    EXPECT_EQ(r.text, "Branch: main\n") << args;
  }
}

// PATH points at an empty directory, so git cannot be found and every run gives empty text. The
// repository check only looks at ".git", so repository stays true and the branch line is left with
// nothing after "Branch: ".
TEST(GitInfoTest, WithoutGitTheBranchLineStays) {
  TempRepo repo;
  repo.write("a.txt", "one\n");
  repo.commitAll();
  const std::string savedPath = std::getenv("PATH");
  TempTree emptyBin;
  setenv("PATH", emptyBin.path().c_str(), 1);
  ToolCallResult r = callGitInfo(repo.path());
  // PATH is restored before the checks run, so a failing EXPECT cannot leave later tests without
  // git.
  setenv("PATH", savedPath.c_str(), 1);
  EXPECT_FALSE(r.is_error);
  EXPECT_EQ(r.text, "Branch: \n");
  EXPECT_TRUE(r.structured.at("repository").as_bool());
  EXPECT_EQ(r.structured.at("status").as_string(), "");
}

}  // namespace
}  // namespace pavik::tools
