/*
 * Tests project/scan through ProjectScan and sortDirEntries on temporary trees built with
 * TempTree. The helpers scan a root that differs from the workspace, flatten the returned tree
 * into a compact shape string while checking every relativePath, and build the exact JSON of a
 * file node. File times are pinned first so that whole-JSON comparisons can include modifiedAt.
 * The cases cover display order, the entry budget, links and special files, ignore-file scope,
 * node_modules re-inclusion, unreadable directories and parameter defaults.
 */
#include "tools/git/project_scan.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "json/writer.h"
#include "tools/git/lower_case.h"
#include "tools/git/methods.h"
#include "tools/git/test_repo.h"

namespace pavik::tools {
namespace {

using testing::TempTree;

constexpr time_t kFixedTime = 1700000000;  // 2023-11-14T22:13:20Z

// Gives every entry of the tree the same modification time, so that file
// nodes can be compared as whole JSON.
void fixTimes(const std::string& root) {
  // Access and modification times get the same value; with AT_SYMLINK_NOFOLLOW a link's own times
  // are set, not its target's, and any failure is ignored.
  const struct timespec times[2] = {{kFixedTime, 0}, {kFixedTime, 0}};
  for (const auto& e : std::filesystem::recursive_directory_iterator(root)) {
    utimensat(AT_FDCWD, e.path().c_str(), times, AT_SYMLINK_NOFOLLOW);
  }
}

// Any failure is recorded as a test failure, and a default json::Value is returned in its place.
json::Value scan(const std::string& workspace, const std::string& params) {
  Result<workspace::PathResolver> resolver = workspace::PathResolver::New(workspace);
  EXPECT_TRUE(resolver.ok());
  Result<json::Value> r = ProjectScan(*resolver, params);
  EXPECT_TRUE(r.ok());
  return r.ok() ? std::move(r).value() : json::Value();
}

// The workspace is a separate empty tree, so a result that lists the files of `root` shows that
// rootPath was used. `extra` is spliced in after the rootPath member and must begin with a comma.
json::Value scanAt(const std::string& root, const std::string& extra = "") {
  TempTree elsewhere;
  return scan(elsewhere.path(), "{\"rootPath\":\"" + root + "\"" + extra + "}");
}

// The tree as "name" for files, "name/" for directories without "children"
// and "name/{...}" with them, each node's relativePath checked on the way.
std::string shape(const json::Value& nodes, const std::string& parent = "") {
  // For example, a directory src holding main.c and a file A.txt give "src/{main.c} A.txt".
  std::string out;
  for (const json::Value& n : nodes.as_list()) {
    const std::string& name = n.Find("name")->as_string();
    const std::string rel = parent.empty() ? name : parent + "/" + name;
    EXPECT_EQ(n.Find("relativePath")->as_string(), rel);
    if (!out.empty()) out += " ";
    out += name;
    // A directory without "children" shows as "name/" whether it is empty, unreadable or cut off
    // by the budget.
    if (n.Find("kind")->as_string() == "directory") {
      out += "/";
      if (const json::Value* children = n.Find("children"))
        out += "{" + shape(*children, rel) + "}";
    }
  }
  return out;
}

// Members in fileNode's order; the modifiedAt text only matches after fixTimes has run.
std::string fileJson(const std::string& name, const std::string& rel, int size) {
  return "{\"name\":\"" + name + "\",\"relativePath\":\"" + rel +
         "\",\"kind\":\"file\",\"size\":" + std::to_string(size) +
         ",\"modifiedAt\":\"2023-11-14T22:13:20Z\"}";
}

TEST(SortDirEntriesTest, DirectoriesFirstThenLowerCasedBytes) {
  std::vector<ScanEntry> entries;
  for (const auto& [name, type] : std::vector<std::pair<std::string, ScanEntryType>>{
           {"b.txt", ScanEntryType::kRegular},
           {"src", ScanEntryType::kDirectory},
           {"A.txt", ScanEntryType::kRegular},
           {"Docs", ScanEntryType::kDirectory},
           {"link", ScanEntryType::kSymlink},
           {"\xC3\x89mile", ScanEntryType::kRegular},
           {"zeta", ScanEntryType::kOther},
       }) {
    ScanEntry e;
    e.name = name;
    e.type = type;
    if (NeedsLowering(name)) e.lowerName = ToLowerUnicode(name);
    entries.push_back(std::move(e));
  }
  sortDirEntries(entries);
  std::string order;
  for (const ScanEntry& e : entries) order += e.name + " ";
  // Directories come first ("docs" before "src"), then everything else by key: "a.txt", "b.txt",
  // "link", "zeta", and finally "émile", whose first byte 0xC3 sorts after all ASCII. The link and
  // the kOther entry are ordered like files.
  EXPECT_EQ(order, "Docs src A.txt b.txt link zeta \xC3\x89mile ");
}

TEST(ProjectScanTest, OrderAndFieldOrder) {
  TempTree t;
  t.write("b.txt", "bb");
  t.write("A.txt", "");
  t.write("src/main.c", "int x;\n");
  t.mkdir("Docs");
  t.write("Zeta.txt", "z");
  t.write("\xC3\x89mile.txt", "e");
  t.write("eve.txt", "e");
  fixTimes(t.path());
  // The trailing "/" is echoed in rootPath, while rootName ignores it and equals the directory's
  // own name.
  const json::Value result = scanAt(t.path() + "/");
  const std::string encoded = json::Encode(result);
  const std::string tree =
      "[{\"name\":\"Docs\",\"relativePath\":\"Docs\",\"kind\":\"directory\"},"
      "{\"name\":\"src\",\"relativePath\":\"src\",\"kind\":\"directory\",\"children\":[" +
      fileJson("main.c", "src/main.c", 7) + "]}," + fileJson("A.txt", "A.txt", 0) + "," +
      fileJson("b.txt", "b.txt", 2) + "," + fileJson("eve.txt", "eve.txt", 1) + "," +
      fileJson("Zeta.txt", "Zeta.txt", 1) + "," +
      fileJson("\xC3\x89mile.txt", "\xC3\x89mile.txt", 1) + "]";
  const std::string rootName = std::filesystem::path(t.path()).filename().string();
  // The eight counted entries are Docs, src, main.c and the five files at the top.
  const std::string head = "{\"rootPath\":\"" + t.path() + "/\",\"rootName\":\"" + rootName +
                           "\",\"tree\":" + tree +
                           ",\"truncated\":false,\"totalNodeCount\":8,\"scannedAt\":\"";
  EXPECT_EQ(encoded.substr(0, head.size()), head);
  const std::string scannedAt = result.Find("scannedAt")->as_string();
  // scannedAt depends on the clock, so only its form is checked: 20 characters ending in 'Z'.
  EXPECT_EQ(scannedAt.size(), 20u);
  EXPECT_EQ(scannedAt.back(), 'Z');
}

TEST(ProjectScanTest, Budget) {
  TempTree t;
  t.write("a/x.txt", "x");
  t.write("b.txt", "b");
  // Traces of the budget: with 1, "a" is counted, then x.txt finds the budget spent and sets
  // truncated, so "a" keeps no children. With 3, all three entries are counted and no fourth
  // arrives, so truncated stays false. A budget of 0 or below, or one that does not decode as an
  // integer, falls back to kDefaultScanBudget.
  const struct {
    std::string extra;
    std::string shape;
    bool truncated;
    int64_t count;
  } cases[] = {
      {",\"maxNodes\":1", "a/", true, 1},  // the directory stays, without children
      {",\"maxNodes\":2", "a/{x.txt}", true, 2},
      {",\"maxNodes\":3", "a/{x.txt} b.txt", false, 3},  // exactly the budget
      {",\"maxNodes\":0", "a/{x.txt} b.txt", false, 3},
      {",\"maxNodes\":-5", "a/{x.txt} b.txt", false, 3},
      {",\"maxNodes\":\"2\"", "a/{x.txt} b.txt", false, 3},  // not an integer: default
      {",\"maxNodes\":1.5", "a/{x.txt} b.txt", false, 3},
      {"", "a/{x.txt} b.txt", false, 3},
  };
  for (const auto& c : cases) {
    const json::Value r = scanAt(t.path(), c.extra);
    EXPECT_EQ(shape(*r.Find("tree")), c.shape) << c.extra;
    EXPECT_EQ(r.Find("truncated")->as_bool(), c.truncated) << c.extra;
    EXPECT_EQ(r.Find("totalNodeCount")->as_int(), c.count) << c.extra;
  }
}

TEST(ProjectScanTest, LinksAreSkippedAndSpecialFilesCountedWithoutNodes) {
  TempTree t;
  t.write("real.txt", "r");
  t.write("target/inside.txt", "i");
  ASSERT_EQ(symlink("real.txt", t.at("alink.txt").c_str()), 0);
  ASSERT_EQ(symlink("target", t.at("adir").c_str()), 0);
  ASSERT_EQ(symlink("missing", t.at("dangling").c_str()), 0);
  // The FIFO is never opened: only regular files are examined, so it counts without getting a
  // node.
  ASSERT_EQ(mkfifo(t.at("pipe").c_str(), 0644), 0);
  const json::Value r = scanAt(t.path());
  EXPECT_EQ(shape(*r.Find("tree")), "target/{inside.txt} real.txt");
  EXPECT_EQ(r.Find("totalNodeCount")->as_int(), 4);  // target, inside.txt, pipe, real.txt
}

TEST(ProjectScanTest, IgnoreFilesApplyBelowTheirDirectoryOnly) {
  TempTree t;
  t.write(".gitignore", "*.log\n/build\n");
  t.write("app.log", "");
  t.write("build/x", "");
  t.write("src/.gitignore", "*.tmp\n!keep.log\n");
  t.write("src/build/y", "");
  t.write("src/a.tmp", "");
  t.write("src/keep.log", "");
  t.write("lib/b.tmp", "");
  t.write(".git/HEAD", "ref\n");
  t.write("sub/.git", "gitdir: elsewhere\n");  // a file named .git is listed
  t.write("sub/deeper/.git/config", "");
  t.write("node_modules/p/x.js", "");
  t.write("a/node_modules/q.js", "");
  t.write("allign/z.log", "");
  t.mkdir("e");
  const json::Value r = scanAt(t.path());
  // "/build" is anchored to the top, so src/build stays. src's "*.tmp" does not reach lib/b.tmp,
  // and "!keep.log" re-includes what the top-level "*.log" excluded. allign and "a" remain as
  // empty directories. The .git directories are dropped, while a regular file named .git stays.
  EXPECT_EQ(shape(*r.Find("tree")),
            "a/ allign/ e/ lib/{b.tmp} src/{build/{y} .gitignore keep.log} "
            "sub/{deeper/ .git} .gitignore");
  // a, allign, e, lib, b.tmp, src, build, y, src/.gitignore, keep.log, sub, deeper, sub/.git and
  // the top .gitignore.
  EXPECT_EQ(r.Find("totalNodeCount")->as_int(), 14);
  EXPECT_FALSE(r.Find("truncated")->as_bool());
}

TEST(ProjectScanTest, NodeModulesCanBeReincluded) {
  TempTree t;
  t.write("one/.gitignore", "!node_modules/\n");
  t.write("one/node_modules/pkg/index.js", "");
  t.write("one/deep/node_modules/x.js", "");
  t.write("two/node_modules/y.js", "");
  t.write("two/.git/HEAD", "");
  t.write("two/.gitignore", "!.git/\n");  // cannot bring back .git
  const json::Value r = scanAt(t.path());
  // The negation in one/.gitignore re-includes node_modules at any depth under one only. A .git
  // directory is dropped before the matcher is asked, so "!.git/" has no effect.
  EXPECT_EQ(shape(*r.Find("tree")),
            "one/{deep/{node_modules/{x.js}} node_modules/{pkg/{index.js}} .gitignore} "
            "two/{.gitignore}");
}

TEST(ProjectScanTest, UnreadableRootGivesAnEmptyTree) {
  TempTree t;
  t.write("file.txt", "x");
  // Opening a missing path fails, and opening a regular file with O_DIRECTORY fails too. Both give
  // an empty tree and a count of 0, while rootName still comes from the path text.
  for (const std::string& root : {t.at("missing"), t.at("file.txt")}) {
    const std::string encoded = json::Encode(scanAt(root));
    const std::string name = root.substr(root.rfind('/') + 1);
    EXPECT_EQ(encoded.substr(0, encoded.find(",\"scannedAt\"")),
              "{\"rootPath\":\"" + root + "\",\"rootName\":\"" + name +
                  "\",\"tree\":[],\"truncated\":false,\"totalNodeCount\":0");
  }
}

TEST(ProjectScanTest, UnreadableSubdirectoryIsListedWithoutChildren) {
  if (geteuid() == 0) GTEST_SKIP() << "permissions do not stop the superuser";
  TempTree t;
  t.write("locked/secret.txt", "s");
  ASSERT_EQ(chmod(t.at("locked").c_str(), 0), 0);
  const json::Value r = scanAt(t.path());
  // Permissions are restored right after the scan, before any check, so the directory is
  // accessible again afterwards.
  chmod(t.at("locked").c_str(), 0755);
  // The locked directory is counted and listed, but it cannot be opened, so secret.txt is neither
  // listed nor counted.
  EXPECT_EQ(shape(*r.Find("tree")), "locked/");
  EXPECT_EQ(r.Find("totalNodeCount")->as_int(), 1);
}

TEST(ProjectScanTest, ParamsDefaultToTheWorkspaceRoot) {
  TempTree t;
  t.write("only.txt", "x");
  // Each of these either fails to decode or gives an empty rootPath, so the resolver's root is
  // scanned; 7 is not text.
  for (const char* params : {"", "null", "{}", "{\"rootPath\":\"\"}", "{\"rootPath\":7}", "[]"}) {
    const json::Value r = scan(t.path(), params);
    EXPECT_EQ(r.Find("rootPath")->as_string(), t.path()) << params;
    EXPECT_EQ(shape(*r.Find("tree")), "only.txt") << params;
  }
  // A malformed budget does not cost the root path.
  TempTree elsewhere;
  // rootPath and maxNodes are decoded separately, so the bad maxNodes leaves rootPath intact. The
  // expectation also requires the upper-case key to be accepted as rootPath.
  const json::Value r =
      scan(elsewhere.path(), "{\"maxNodes\":\"x\",\"ROOTPATH\":\"" + t.path() + "\"}");
  EXPECT_EQ(r.Find("rootPath")->as_string(), t.path());
}

}  // namespace
}  // namespace pavik::tools
