/*
 * Tests the workspace walk by turning each reported entry into a kind letter and its relative
 * path, then comparing the whole list with the expected walk order. The cases cover byte order and
 * depth-first nesting, the skipped names and links, the exemption of the root from the
 * skipped-name test, and a visitor that declines to enter a directory.
 */
#include "tools/search/walk.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tools/search/test_tree.h"

namespace pavik::tools {
namespace {

std::vector<std::string> Walk(const std::string& root) {
  std::vector<std::string> seen;
  // The visitor always returns true, so every directory that is reported is also entered.
  WalkWorkspace(root, [&](const WalkEntry& e) {
    std::string kind = e.kind == EntryKind::kDirectory ? "d "
                       : e.kind == EntryKind::kRegular ? "f "
                                                       : "o ";
    seen.push_back(kind + std::string(e.path));
    return true;
  });
  return seen;
}

TEST(WalkTest, DepthFirstInByteOrder) {
  TestTree t;
  t.Write("b.txt", "");
  t.Write("a.txt", "");
  t.Write("a/z", "");
  t.Write("a/B/x", "");
  t.Write("B", "");
  t.Write("a-b", "");
  t.Fifo("p");
  // Within a directory, "B" (0x42) sorts before "a" (0x61), and "a" sorts before "a-b" because it
  // is a prefix of it. "a-b" sorts before "a.txt" because '-' (0x2D) is below '.' (0x2E).
  // Depth-first means the whole of "a" comes before "a-b". The fifo "p" is reported with the other
  // kind.
  const std::vector<std::string> want = {"f B",   "d a",     "d a/B",   "f a/B/x", "f a/z",
                                         "f a-b", "f a.txt", "f b.txt", "o p"};
  EXPECT_EQ(Walk(t.root()), want);
}

TEST(WalkTest, SkippedNamesAndLinksArePassedOver) {
  TestTree t;
  for (const char* name :
       {".git", ".gradle", ".idea", "build", "coverage", "dist", "node_modules", "out", "target"}) {
    t.Write(std::string(name) + "/f", "");
    t.Write(std::string("deep/") + name + "/f", "");
  }
  t.Write("Build/f", "");  // names compare case-sensitively
  t.Write("builds/f", "");
  t.Write("real/f", "");
  t.Symlink("real", "dirlink");
  t.Symlink("real/f", "filelink");
  t.Symlink("missing", "dangling");
  // "deep" is reported, but none of its skipped children are. "dirlink", "filelink" and "dangling"
  // never appear, whether they point to a directory, to a file or to nothing.
  const std::vector<std::string> want = {"d Build", "f Build/f", "d builds", "f builds/f",
                                         "d deep",  "d real",    "f real/f"};
  EXPECT_EQ(Walk(t.root()), want);
}

// The root is not tested against the skipped names: a workspace whose
// directory is called "build" is still searched.
TEST(WalkTest, RootNamedLikeASkippedDirectoryIsWalked) {
  TestTree t("build");
  t.Write("src/f", "");
  const std::vector<std::string> want = {"d src", "f src/f"};
  EXPECT_EQ(Walk(t.root()), want);
}

TEST(WalkTest, VisitorDecidesWhetherToEnter) {
  TestTree t;
  t.Write("keep/f", "");
  t.Write("prune/f", "");
  std::vector<std::string> seen;
  WalkWorkspace(t.root(), [&](const WalkEntry& e) {
    seen.emplace_back(e.path);
    // Returning false for "prune" still reports "prune" but keeps its "f" out of the list.
    return e.name != "prune";
  });
  const std::vector<std::string> want = {"keep", "keep/f", "prune"};
  EXPECT_EQ(seen, want);
  // A root that does not exist produces no entries at all.
  EXPECT_TRUE(Walk(t.Path("missing")).empty());
}

}  // namespace
}  // namespace pavik::tools
