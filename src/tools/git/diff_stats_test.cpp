/*
 * Checks the diff-stats steps one by one: numstat lines and count fields, rename paths, line
 * splitting, ancestor directories, and line counting, done singly and over many files. It then
 * runs GitDiffStats end to end against throwaway repositories and plain trees from TempRepo and
 * TempTree. The diffStats helper makes a resolver, calls the method, checks the record's member
 * order and reduces it to a Stats triple. diffStatsAt puts the workspace in an unrelated empty
 * tree, so any counts can only come from the rootPath it passes.
 */
#include "tools/git/diff_stats.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <optional>
#include <string>
#include <vector>

#include "json/writer.h"
#include "tools/git/methods.h"
#include "tools/git/test_repo.h"

namespace pavik::tools {
namespace {

using testing::TempRepo;
using testing::TempTree;

TEST(ParseNumstatTest, Lines) {
  // Traces of the odd lines: "  5\t1\t  spaced.txt  " is trimmed as a line and again as a path;
  // "bad line" has no tab and "4\t4" has one, so both are dropped; "x" counts as 0; every tab
  // after the second stays in the path; "{a => }" yields an empty path and is dropped; the last
  // line has no newline and still counts.
  const std::string output =
      "1\t2\ta.txt\n"
      "-\t-\timg.png\n"
      "3\t0\tsrc/{old => new}/a.txt\n"
      "0\t0\ta.txt => b.txt\n"
      "\n"
      "  5\t1\t  spaced.txt  \n"
      "bad line\n"
      "4\t4\n"
      "7\tx\tweird.txt\n"
      "2\t1\tpath\twith\ttab\n"
      "1\t1\t{a => }\n"
      "1\t1\t\"quoted\\tname\"";
  const std::vector<NumstatEntry> want = {
      {"a.txt", 1, 2},           {"img.png", 0, 0},           {"src/new/a.txt", 3, 0},
      {"b.txt", 0, 0},           {"spaced.txt", 5, 1},        {"weird.txt", 7, 0},
      {"path\twith\ttab", 2, 1}, {"\"quoted\\tname\"", 1, 1},
  };
  EXPECT_EQ(parseNumstatOutput(output), want);
  EXPECT_TRUE(parseNumstatOutput("").empty());
}

// " 1" and "1.5" hold a non-digit and give 0; "9223372036854775808" is one above INT64_MAX and
// fails the overflow check, but with a minus sign it equals the 2^63 limit and wraps to INT64_MIN.
TEST(ParseNumstatTest, Counts) {
  const struct {
    const char* field;
    int64_t want;
  } cases[] = {
      {"12", 12},
      {"0", 0},
      {"-", 0},
      {"x", 0},
      {"", 0},
      {" 1", 0},
      {"1.5", 0},
      {"+3", 3},
      {"-3", -3},
      {"9223372036854775807", 9223372036854775807},
      {"9223372036854775808", 0},
      {"-9223372036854775808", INT64_MIN},
  };
  for (const auto& c : cases) EXPECT_EQ(parseNumstatCount(c.field), c.want) << c.field;
}

// Traces: "src/{sub => }/a.txt" joins to "src//a.txt" before the double slash is merged;
// "{noarrow}/x => y" has no arrow inside the braces and falls back to the last " => "; in "a}{b =>
// c}" the closing brace is searched only after the opening one.
TEST(ExtractUpdatedPathTest, RenameForms) {
  const struct {
    const char* field;
    const char* want;
  } cases[] = {
      {"src/{old => new}/a.txt", "src/new/a.txt"},
      {"src/{sub => }/a.txt", "src/a.txt"},
      {"{ => sub}/a.txt", "sub/a.txt"},
      {"dir/{a.txt => b.txt}", "dir/b.txt"},
      {"a.txt => b.txt", "b.txt"},
      {"x => y =>  z ", "z"},
      {"{noarrow}/x => y", "y"},
      {"a}{b => c}", "a}c"},
      {"plain.txt", "plain.txt"},
      {"\"quoted name\"", "\"quoted name\""},
  };
  for (const auto& c : cases) EXPECT_EQ(extractUpdatedPath(c.field), c.want) << c.field;
}

// The "\r" before a newline goes with the surrounding spaces.
TEST(SplitNonEmptyTest, TrimsAndDropsBlankLines) {
  EXPECT_EQ(splitNonEmpty("a\n\n  b  \r\n\n"), (std::vector<std::string>{"a", "b"}));
  EXPECT_TRUE(splitNonEmpty("").empty());
  EXPECT_TRUE(splitNonEmpty("\n \n").empty());
}

// "/abs" adds nothing because a slash at index 0 would name an empty directory, and "top.txt" has
// no slash at all.
TEST(AddParentDirsTest, ProperAncestorsOnly) {
  std::set<std::string> dirs;
  addParentDirs(dirs, "a/b/c.txt");
  addParentDirs(dirs, "sub/");
  addParentDirs(dirs, "top.txt");
  addParentDirs(dirs, "/abs");
  EXPECT_EQ(dirs, (std::set<std::string>{"a", "a/b", "sub"}));
}

// justUnder is one byte short of 1 MiB and still counts. mib reaches the limit, so counting stops
// after "a" and both too-long cases give 1. The 70000-byte line shows that a line can run on past
// one read.
TEST(CountFileLinesTest, Table) {
  TempTree dir;
  const std::string mib(1048576, 'x');
  const std::string justUnder(1048575, 'x');
  const struct {
    const char* name;
    std::string content;
    int64_t want;
  } cases[] = {
      {"empty", "", 0},
      {"one-no-newline", "a", 1},
      {"one", "a\n", 1},
      {"two-last-open", "a\nb", 2},
      {"blank", "\n", 1},
      {"blanks", "\n\n", 2},
      {"crlf", "a\r\nb\r\n", 2},
      {"across-buffers", std::string(70000, 'x') + "\nend", 2},
      {"longest-line", "a\n" + justUnder + "\ny\n", 3},
      {"longest-last-line", "a\n" + justUnder, 2},
      {"too-long-line", "a\n" + mib + "\ny\n", 1},
      {"too-long-last-line", "a\n" + mib, 1},
  };
  for (const auto& c : cases) {
    dir.write(c.name, c.content);
    EXPECT_EQ(countFileLines(dir.at(c.name)), c.want) << c.name;
  }
  // A relative link, resolved against its own directory, is followed to a regular file.
  ASSERT_EQ(symlink("two-last-open", dir.at("link").c_str()), 0);
  EXPECT_EQ(countFileLines(dir.at("link")), 2);
  dir.mkdir("subdir");
  EXPECT_EQ(countFileLines(dir.at("subdir")), 0);
  EXPECT_EQ(countFileLines(dir.at("missing")), 0);
  ASSERT_EQ(mkfifo(dir.at("pipe").c_str(), 0644), 0);
  EXPECT_EQ(countFileLines(dir.at("pipe")), 0);  // and does not block
}

// File i holds i newlines, so the 70 files sum to 0+1+...+69 = 2415. That is more than the 32
// files read at once, and the missing path adds 0.
TEST(CountUntrackedLinesTest, SumsManyFilesConcurrently) {
  TempTree dir;
  std::vector<std::string> paths;
  int64_t want = 0;
  for (int i = 0; i < 70; ++i) {
    const std::string rel = "d" + std::to_string(i % 3) + "/f" + std::to_string(i);
    dir.write(rel, std::string(static_cast<size_t>(i), '\n'));
    paths.push_back(rel);
    want += i;
  }
  paths.push_back("d0/missing");
  EXPECT_EQ(countUntrackedLines(dir.path(), paths), want);
  EXPECT_EQ(countUntrackedLines(dir.path(), {}), 0);
}

struct Stats {
  int64_t filesChanged, insertions, deletions;
  bool operator==(const Stats&) const = default;
};

// Lets gtest print a Stats value when a comparison fails.
std::ostream& operator<<(std::ostream& os, const Stats& s) {
  return os << "{" << s.filesChanged << "," << s.insertions << "," << s.deletions << "}";
}

// git/diffStats with the workspace at `workspace`; nullopt for "nothing to
// report". Also checks the record's member order.
std::optional<Stats> diffStats(const std::string& workspace, const std::string& params) {
  Result<workspace::PathResolver> resolver = workspace::PathResolver::New(workspace);
  EXPECT_TRUE(resolver.ok());
  Result<std::optional<json::Value>> r = GitDiffStats(*resolver, params);
  EXPECT_TRUE(r.ok());
  // A failed call has already been reported by the EXPECT above, so it also maps to nullopt here.
  if (!r.ok() || !r->has_value()) return std::nullopt;
  const json::Value& v = **r;
  const std::string encoded = json::Encode(v);
  EXPECT_EQ(encoded.find("{\"filesChanged\":"), 0u) << encoded;
  EXPECT_NE(encoded.find(",\"insertions\":"), std::string::npos) << encoded;
  EXPECT_LT(encoded.find(",\"insertions\":"), encoded.find(",\"deletions\":")) << encoded;
  return Stats{v.Find("filesChanged")->as_int(), v.Find("insertions")->as_int(),
               v.Find("deletions")->as_int()};
}

std::optional<Stats> diffStatsAt(const std::string& rootPath) {
  TempTree elsewhere;
  return diffStats(elsewhere.path(), "{\"rootPath\":\"" + rootPath + "\"}");
}

// A plain tree and a repository with no commit both fail the HEAD object-name check, and a clean
// repository gives all zeros. All three report nothing.
TEST(GitDiffStatsTest, NothingToReport) {
  TempTree plain;
  plain.write("a.txt", "a\n");
  EXPECT_EQ(diffStatsAt(plain.path()), std::nullopt);

  TempRepo unborn;
  unborn.write("a.txt", "a\n");
  EXPECT_EQ(diffStatsAt(unborn.path()), std::nullopt);

  TempRepo clean;
  clean.write("a.txt", "a\n");
  clean.commitAll();
  EXPECT_EQ(diffStatsAt(clean.path()), std::nullopt);
  // With empty params the resolver root is the repository itself.
  EXPECT_EQ(diffStats(clean.path(), ""), std::nullopt);
}

// mod.txt changes b to B and adds d, so +2 -1; with new.txt +3 and gone.txt -2 the totals are 3
// files, 5 insertions and 3 deletions. The diff against HEAD covers staged and unstaged changes
// alike.
TEST(GitDiffStatsTest, TrackedChangesStagedAndUnstaged) {
  TempRepo repo;
  repo.write("mod.txt", "a\nb\nc\n");
  repo.write("gone.txt", "1\n2\n");
  repo.commitAll();
  repo.write("mod.txt", "a\nB\nc\nd\n");  // unstaged: +2 -1
  repo.write("new.txt", "x\ny\nz\n");
  repo.git("add new.txt");     // staged: +3
  repo.git("rm -q gone.txt");  // staged: -2
  EXPECT_EQ(diffStatsAt(repo.path()), (Stats{3, 5, 3}));
}

// A pure rename counts 0/0 and the binary file's "-" fields count 0, so two files and no lines.
TEST(GitDiffStatsTest, RenamesAndBinaryFiles) {
  TempRepo repo;
  repo.write("dir/a.txt", "1\n2\n3\n4\n5\n");
  repo.write("img.bin", std::string("\x89PNG\0\0\x01", 7));
  repo.commitAll();
  repo.git("mv dir/a.txt dir/b.txt");
  repo.write("img.bin", std::string("\x89PNG\0\0\x02", 7));
  EXPECT_EQ(diffStatsAt(repo.path()), (Stats{2, 0, 0}));

  // The rename is matched against the ignore rules under its new name.
  TempRepo ignoring;
  // dir/.gitignore is read because "dir" is an ancestor of the entry path "dir/b.txt". That leaves
  // only img.bin.
  ignoring.write("dir/a.txt", "1\n2\n3\n4\n5\n");
  ignoring.write("dir/.gitignore", "b.txt\n");
  ignoring.write("img.bin", std::string("\x89PNG\0\0\x01", 7));
  ignoring.commitAll();
  ignoring.git("mv dir/a.txt dir/b.txt");
  ignoring.write("img.bin", std::string("\x89PNG\0\0\x02", 7));
  EXPECT_EQ(diffStatsAt(ignoring.path()), (Stats{1, 0, 0}));
}

// Counted: three.txt 3 lines (its open last line counts), empty.txt 0, x.js 2, and long.txt 1,
// because counting stops at its 1 MiB line. build.out is already dropped by Git's
// --exclude-standard.
TEST(GitDiffStatsTest, UntrackedFiles) {
  TempRepo repo;
  repo.write(".gitignore", "*.out\n");
  repo.commitAll();
  repo.write("three.txt", "1\n2\n3");  // no final newline
  repo.write("empty.txt", "");
  repo.write("build.out", "ignored by Git\n");
  repo.write("node_modules/pkg/x.js", "1\n2\n");  // directory rules never apply to files here
  repo.write("long.txt", "a\n" + std::string(1048576, 'x') + "\nb\n");
  EXPECT_EQ(diffStatsAt(repo.path()), (Stats{4, 3 + 0 + 2 + 1, 0}));
}

// Force-added files still match *.log at the top and *.tmp in sub/.gitignore, so their changes are
// filtered away and nothing is left to report.
TEST(GitDiffStatsTest, TrackedFilesMatchingIgnoreRulesAreLeftOut) {
  TempRepo repo;
  repo.write(".gitignore", "*.log\n");
  repo.write("sub/.gitignore", "*.tmp\n");
  repo.write("a.txt", "a\n");
  repo.write("keep.log", "1\n");
  repo.write("sub/x.tmp", "1\n");
  repo.write("node_modules/lib.js", "1\n");
  repo.commitAll();
  repo.git("add -f keep.log sub/x.tmp");
  repo.git("commit -q -m forced");
  repo.write("keep.log", "1\n2\n");
  repo.write("sub/x.tmp", "1\n2\n");
  EXPECT_EQ(diffStatsAt(repo.path()), std::nullopt);

  // Going from "1\n" to "1\n2\n" gives one file and +1.
  repo.write("node_modules/lib.js", "1\n2\n");
  EXPECT_EQ(diffStatsAt(repo.path()), (Stats{1, 1, 0}));
}

// From sub: tracked top.txt +1 and sub/in.txt +1, untracked sub/new.txt 3 and sub/deeper/n.txt 1,
// giving 4 files and 6 lines.
TEST(GitDiffStatsTest, SubdirectoryRootPath) {
  TempRepo repo;
  repo.write("top.txt", "1\n");
  repo.write("sub/in.txt", "1\n");
  repo.commitAll();
  repo.write("top.txt", "1\n2\n");
  repo.write("sub/in.txt", "1\n2\n");
  repo.write("top-new.txt", "1\n2\n");
  repo.write("sub/new.txt", "1\n2\n3\n");
  repo.write("sub/deeper/n.txt", "1\n");
  // Tracked changes of the whole repository, untracked files below sub only,
  // counted through their path from the top level.
  EXPECT_EQ(diffStatsAt(repo.at("sub")), (Stats{4, 6, 0}));
  // From the top, top-new.txt adds one file and 2 lines.
  EXPECT_EQ(diffStatsAt(repo.path()), (Stats{5, 8, 0}));
}

// Each of these yields an empty rootPath: missing, empty, of the wrong type, null, not an object,
// or not JSON at all. The workspace root is used instead, and the change of a.txt from 1 to 2
// gives {1,1,1}.
TEST(GitDiffStatsTest, ParamsDefaultToTheWorkspaceRoot) {
  TempRepo repo;
  repo.write("a.txt", "1\n");
  repo.commitAll();
  repo.write("a.txt", "2\n");
  for (const char* params : {"", "null", "{}", "{\"rootPath\":\"\"}", "{\"rootPath\":5}", "[1]",
                             "{\"ROOTPATH\":null}", "not json"}) {
    EXPECT_EQ(diffStats(repo.path(), params), (Stats{1, 1, 1})) << params;
  }
  // The workspace here is no repository, so {1,1,1} can only come from the lower-case key being
  // taken as rootPath.
  TempTree notRepo;
  EXPECT_EQ(diffStats(notRepo.path(), "{\"rootpath\":\"" + repo.path() + "\"}"), (Stats{1, 1, 1}));
}

}  // namespace
}  // namespace pavik::tools
