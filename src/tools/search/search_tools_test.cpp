/*
 * Runs the two search tools end to end against a real temporary tree and compares their JSON
 * output byte for byte as written on the wire. The glob tests cover ordering by modification time,
 * including nanoseconds and ties. They also cover pruned directory names, symlinks and FIFOs, and
 * the error texts. The grep tests cover content mode with and without case folding, the files,
 * count and unknown modes, file selection, argument and regex errors, and parallel runs that must
 * equal a single-thread run. RootNamedBuildTest reuses the fixture with a root directory whose own
 * name is on the skip list.
 */
#include "tools/search/search_tools.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "json/writer.h"
#include "tools/search/grep_run.h"
#include "tools/search/test_tree.h"
#include "tools/search/walk.h"

namespace pavik::tools {
namespace {

class SearchToolsTest : public ::testing::Test {
 protected:
  // The leaf argument lets a derived fixture choose the name of the root directory.
  explicit SearchToolsTest(const std::string& leaf = "ws") : tree_(leaf) {}

  // The tool result exactly as it is written on the wire.
  std::string Call(ToolCallResult (*tool)(const workspace::PathResolver&, std::string_view),
                   std::string_view args) {
    // A fresh resolver is built for every call on the tree's root.
    auto resolver = workspace::PathResolver::New(tree_.root());
    EXPECT_TRUE(resolver.ok());
    std::string out;
    // Serialising the whole result lets tests compare exact wire strings.
    AppendResultJson(out, tool(*resolver, args));
    return out;
  }
  std::string GlobCall(std::string_view args) { return Call(fileSearchGlob, args); }
  std::string GrepCall(std::string_view args) { return Call(fileSearchGrep, args); }

  TestTree tree_;
};

// Wire form of an error result. The text is inserted without escaping, so callers pass it already
// JSON-escaped; see the `a\\` case, which stands for one backslash.
std::string Error(const std::string& text) {
  return R"({"content":[{"type":"text","text":")" + text + R"("}],"isError":true})";
}

TEST_F(SearchToolsTest, GlobListsMatchesNewestFirst) {
  tree_.Write("Main.java", "class Main {}\n");
  tree_.Write("docs/x/Util.java", "u");
  tree_.Write("docs/readme.md", "");
  // Both files have the same second and differ only in nanoseconds, 5 against 7, so Util.java
  // sorts first. This shows the order uses sub-second precision. The sizes 1 and 14 are the byte
  // lengths of "u" and "class Main {}\n".
  tree_.SetTime("Main.java", 1600000000, 5);
  tree_.SetTime("docs/x/Util.java", 1600000000, 7);  // later by two nanoseconds
  EXPECT_EQ(GlobCall(R"({"pattern":"**/*.java"})"),
            R"({"content":[{"type":"text","text":"docs/x/Util.java\nMain.java\n"}],)"
            R"("structuredContent":{"matches":[)"
            R"({"modifiedAt":"2020-09-13T12:26:40Z","path":"docs/x/Util.java","size":1},)"
            R"({"modifiedAt":"2020-09-13T12:26:40Z","path":"Main.java","size":14}],)"
            R"("pattern":"**/*.java"}})");
  // "*.java" does not cross "/", so nothing under docs/ is listed.
  EXPECT_EQ(GlobCall(R"({"pattern":"*.java"})").find("docs/"), std::string::npos);
}

TEST_F(SearchToolsTest, GlobSkipsPrunedDirectoriesAndLinks) {
  for (const char* dir : {"node_modules", "build", "target", "out", "deep/build", ".git"}) {
    tree_.Write(std::string(dir) + "/x.js", "");
  }
  tree_.Write("Build/x.js", "");
  tree_.Write("real/x.js", "");
  // The symlinked directory and file are both left out. The FIFO is listed, and the times 300, 200
  // and 100 fix the expected order Build, real, pipe.
  tree_.Symlink("real", "linkdir");
  tree_.Symlink("real/x.js", "link.js");
  tree_.Fifo("pipe.js");
  tree_.SetTime("Build/x.js", 300);
  tree_.SetTime("real/x.js", 200);
  tree_.SetTime("pipe.js", 100);
  const std::string all = GlobCall(R"({"pattern":"**/*.js"})");
  EXPECT_NE(all.find(R"("text":"Build/x.js\nreal/x.js\npipe.js\n")"), std::string::npos) << all;
  const std::string empty =
      R"({"content":[{"type":"text","text":""}],"structuredContent":{"matches":[],"pattern":")";
  // Naming a pruned directory explicitly still finds nothing. A leading "/" or "./" matches
  // nothing either, since listed paths carry no prefix.
  EXPECT_EQ(GlobCall(R"({"pattern":"node_modules/**"})"), empty + R"(node_modules/**"}})");
  EXPECT_EQ(GlobCall(R"({"pattern":"deep/build/x.js"})"), empty + R"(deep/build/x.js"}})");
  EXPECT_EQ(GlobCall(R"({"pattern":"/real/x.js"})"), empty + R"(/real/x.js"}})");
  EXPECT_EQ(GlobCall(R"({"pattern":"./real/x.js"})"), empty + R"(./real/x.js"}})");
}

// Equal times come in walk order, however the walk was spread over
// threads: enough directories to be shared out, and names where byte order
// of whole paths differs from walk order ("a.txt" after "a/x").
TEST_F(SearchToolsTest, GlobTiesKeepWalkOrder) {
  std::vector<std::string> want;
  for (int i = 0; i < 40; ++i) {
    const std::string dir = "d" + std::to_string(i);
    for (const std::string& f : {dir + "/a/x", dir + "/a.txt", dir + "/b/c/y"}) {
      tree_.Write(f, "");
      tree_.SetTime(f, 1000);
    }
  }
  WalkWorkspace(tree_.root(), [&](const WalkEntry& e) {
    if (e.kind != EntryKind::kDirectory) want.emplace_back(e.path);
    return true;
  });
  std::string text;
  for (const std::string& p : want) text += p + "\n";
  const std::string got = GlobCall(R"({"pattern":"**"})");
  // An rfind at position 0 is a starts-with check.
  ASSERT_EQ(got.rfind(R"({"content":[{"type":"text","text":)", 0), 0u);
  // The list is looked up as a JSON-encoded string, so the newlines appear escaped as in the
  // output.
  EXPECT_NE(got.find(json::Encode(json::Value(text))), std::string::npos) << got.substr(0, 300);
  EXPECT_EQ(want.size(), 120u);
}

TEST_F(SearchToolsTest, GlobErrors) {
  EXPECT_EQ(GlobCall(R"({"pattern":""})"), Error("Missing required argument: pattern"));
  EXPECT_EQ(GlobCall(R"({})"), Error("Missing required argument: pattern"));
  EXPECT_EQ(GlobCall(R"({"pattern":"src/[abc"})"), Error("Invalid glob pattern: src/[abc"));
  EXPECT_EQ(GlobCall(R"({"pattern":"a\\"})"), Error(R"(Invalid glob pattern: a\\)"));
  EXPECT_EQ(GlobCall(R"({"pattern":"a}"})"), Error("Invalid glob pattern: a}"));
  // A pattern of the wrong JSON type fails decoding. Only the prefix is checked because the
  // decoder's message follows it.
  EXPECT_EQ(GlobCall(R"({"pattern":7})")
                .rfind(R"({"content":[{"type":"text","text":"Invalid arguments: )", 0),
            0u);
}

// The root itself is named "build", which is a skip name. The test below shows that the root is
// still searched and only entries beneath it are pruned.
class RootNamedBuildTest : public SearchToolsTest {
 protected:
  RootNamedBuildTest() : SearchToolsTest("build") {}
};

TEST_F(RootNamedBuildTest, RootIsSearched) {
  tree_.Write("a.txt", "needle\n");
  EXPECT_NE(GlobCall(R"({"pattern":"*.txt"})").find(R"("text":"a.txt\n")"), std::string::npos);
  // The grep text line has the form path:line:column followed by the match.
  EXPECT_NE(GrepCall(R"({"pattern":"needle"})").find(R"("text":"a.txt:1:1: needle\n")"),
            std::string::npos);
}

TEST_F(SearchToolsTest, GrepContentMode) {
  tree_.Write("src/a.txt", "one\ntwo\nneedle three\nNeedle four needle\n");
  EXPECT_EQ(
      GrepCall(R"({"pattern":"needle"})"),
      R"({"content":[{"type":"text","text":"src/a.txt:3:1: needle\nsrc/a.txt:4:13: needle\n"}],)"
      R"("structuredContent":{"matches":[)"
      R"({"path":"src/a.txt","line":3,"column":1,"match":"needle"},)"
      R"({"path":"src/a.txt","line":4,"column":13,"match":"needle"}],)"
      R"("mode":"content","pattern":"needle","totalMatches":2}})");
  const std::string folded =
      GrepCall(R"({"pattern":"needle","caseSensitive":false,"contextLines":1})");
  EXPECT_NE(
      folded.find(
          R"("text":"src/a.txt:3:1: needle\nsrc/a.txt:4:1: Needle\nsrc/a.txt:4:13: needle\n")"),
      std::string::npos)
      << folded;
  EXPECT_NE(folded.find(
                R"({"path":"src/a.txt","line":4,"column":1,"match":"Needle","context":[)"
                R"({"number":3,"text":"needle three"},{"number":4,"text":"Needle four needle"}]})"),
            std::string::npos)
      << folded;
  EXPECT_NE(folded.find(R"("totalMatches":3)"), std::string::npos);
}

TEST_F(SearchToolsTest, GrepCountModes) {
  // a.txt has two matches on one line, so the counts are occurrences, not lines.
  tree_.Write("a.txt", "x needle needle\n");
  tree_.Write("b/c.txt", "needle\n");
  const std::string files = GrepCall(R"({"pattern":"needle","mode":"files"})");
  EXPECT_EQ(
      files,
      R"({"content":[{"type":"text","text":"a.txt: 2 matches\nb/c.txt: 1 matches\n"}],)"
      R"("structuredContent":{"matches":[{"count":2,"path":"a.txt"},{"count":1,"path":"b/c.txt"}],)"
      R"("mode":"files","pattern":"needle","totalMatches":3}})");
  std::string count = GrepCall(R"({"pattern":"needle","mode":"count"})");
  // Count mode must equal files mode once the 14-byte mode field is swapped back.
  EXPECT_EQ(count.replace(count.find(R"("mode":"count")"), 14, R"("mode":"files")"), files);
  // The unknown mode "lines" still counts 3 matches but lists nothing.
  EXPECT_EQ(GrepCall(R"({"pattern":"needle","mode":"lines"})"),
            R"({"content":[{"type":"text","text":""}],"structuredContent":{"matches":[],)"
            R"("mode":"lines","pattern":"needle","totalMatches":3}})");
  EXPECT_EQ(GrepCall(R"({"pattern":"absent"})"),
            R"({"content":[{"type":"text","text":""}],"structuredContent":{"matches":null,)"
            R"("mode":"content","pattern":"absent","totalMatches":0}})");
  EXPECT_EQ(GrepCall(R"({"pattern":"absent","mode":"files"})"),
            R"({"content":[{"type":"text","text":""}],"structuredContent":{"matches":[],)"
            R"("mode":"files","pattern":"absent","totalMatches":0}})");
}

TEST_F(SearchToolsTest, GrepSelectsFiles) {
  tree_.Write("Main.java", "needle\n");
  tree_.Write("deep/x/Util.java", "needle\n");
  tree_.Write("notes.txt", "needle\n");
  tree_.Write("bin.dat", std::string("needle\n\0", 8));
  for (const char* dir : {"node_modules", "build", "target", ".git", "dist"}) {
    tree_.Write(std::string(dir) + "/a.java", "needle\n");
  }
  tree_.Symlink("Main.java", "link.java");
  tree_.Fifo("pipe.java");  // opening it would wait for a writer
  EXPECT_NE(GrepCall(R"({"pattern":"needle","glob":"**/*.java","mode":"files"})")
                .find(R"("text":"Main.java: 1 matches\ndeep/x/Util.java: 1 matches\n")"),
            std::string::npos);
  EXPECT_NE(GrepCall(R"({"pattern":"needle","mode":"count"})").find(R"("totalMatches":3})"),
            std::string::npos);
  // For grep an invalid glob is not an error; it yields the empty content result.
  EXPECT_EQ(GrepCall(R"({"pattern":"needle","glob":"[abc"})"),
            R"({"content":[{"type":"text","text":""}],"structuredContent":{"matches":null,)"
            R"("mode":"content","pattern":"needle","totalMatches":0}})");
}

TEST_F(SearchToolsTest, GrepErrors) {
  EXPECT_EQ(GrepCall(R"({"pattern":""})"), Error("Missing required argument: pattern"));
  // The engine's message is followed by the pattern.
  EXPECT_EQ(GrepCall(R"({"pattern":"(abc"})"), Error("Invalid regex: missing ): (abc"));
  EXPECT_EQ(GrepCall(R"({"pattern":"a","contextLines":"x"})")
                .rfind(R"({"content":[{"type":"text","text":"Invalid arguments: )", 0),
            0u);
}

// Many files, searched by several workers, come back in walk order, the
// same as a search on one thread.
TEST_F(SearchToolsTest, ParallelSearchKeepsWalkOrder) {
  for (int i = 0; i < 300; ++i) {
    const std::string dir = "d" + std::to_string(i % 7);
    tree_.Write(
        dir + "/f" + std::to_string(i) + ".txt",
        std::string(static_cast<size_t>(i) * 97, 'x') + "\nneedle " + std::to_string(i) + "\n");
  }
  auto grep = tools::Grep::New("needle \\d+", false, true, 1);
  ASSERT_TRUE(grep.ok());
  // Worker count 0 is the reference run; 3 workers must give identical text and JSON.
  const GrepRunResult one = RunGrep(tree_.root(), nullptr, **grep, 0);
  const GrepRunResult many = RunGrep(tree_.root(), nullptr, **grep, 3);
  EXPECT_EQ(one.total, 300);
  EXPECT_EQ(many.total, 300);
  EXPECT_EQ(one.text, many.text);
  EXPECT_EQ(one.matches_json, many.matches_json);
  // Walk order is byte order. Directory d0 holds i = 0, 7, 14, …, and "f105.txt" sorts before
  // "f14.txt", so f105 follows f0.
  EXPECT_EQ(one.text.rfind("d0/f0.txt:2:1: needle 0\nd0/f105.txt:2:1: needle 105\n", 0), 0u);
}

}  // namespace
}  // namespace pavik::tools
