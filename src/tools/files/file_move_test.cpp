/*
 * Tests for the file_move and file_delete handlers, run in a workspace from the FileToolTest
 * fixture. Each test builds files with Write, MakeDir and Link, calls a handler through Call with
 * raw JSON arguments, and checks the reply text, its JSON form or its structured fields. It then
 * checks the files left on disk. Most tests also confirm that a refused or failed call changed
 * nothing. Paths such as "../outside" reach a directory next to the workspace, under tmp_, which
 * the handlers must never touch.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "tools/files/file_tools.h"
#include "tools/files/test_workspace.h"

namespace pavik::tools {
namespace {

using FileMoveTest = FileToolTest;
using FileDeleteTest = FileToolTest;

std::string MoveArgs(const std::string& from, const std::string& to, const char* extra = "") {
  return R"({"sourcePath":")" + from + R"(","targetPath":")" + to + "\"" + extra + "}";
}

TEST_F(FileMoveTest, MovesIntoNewParents) {
  // Fixing the mask makes the modes of the created parent directories predictable; the 0755
  // expected below follows from a mask of 022.
  ScopedUmask mask(022);
  Write("a.txt", "A");
  ToolCallResult r = Call(fileMove, MoveArgs("a.txt", "x/y/a.txt"));
  ASSERT_FALSE(r.is_error) << r.text;
  EXPECT_EQ(r.text, "Moved a.txt to x/y/a.txt");
  EXPECT_FALSE(Exists("a.txt"));
  EXPECT_EQ(Read("x/y/a.txt"), "A");
  EXPECT_EQ(Mode("x"), 0755);
  EXPECT_EQ(Mode("x/y"), 0755);
  EXPECT_EQ(Str(r, "action"), "file_move");
  EXPECT_EQ(Str(r, "sourcePath"), "a.txt");
  EXPECT_EQ(Str(r, "targetPath"), "x/y/a.txt");
  EXPECT_TRUE(IsTimestamp(Str(r, "timestamp")));
  // The structured content has exactly the four keys checked above, with nothing extra.
  EXPECT_EQ(r.structured.size(), 4u);
}

TEST_F(FileMoveTest, DirectoryMovesWithItsContent) {
  Write("d/sub/f", "f");
  ToolCallResult r = Call(fileMove, MoveArgs("d", "e"));
  ASSERT_FALSE(r.is_error) << r.text;
  EXPECT_FALSE(Exists("d"));
  EXPECT_EQ(Read("e/sub/f"), "f");
}

TEST_F(FileMoveTest, ExistingTarget) {
  Write("a.txt", "A");
  Write("b.txt", "B");
  // The target is echoed exactly as sent ("./b.txt") even though it resolves to b.txt, and neither
  // file changes.
  EXPECT_EQ(Json(Call(fileMove, MoveArgs("a.txt", "./b.txt"))),
            R"({"content":[{"type":"text","text":"Target already exists and overwrite is false: )"
            R"(./b.txt"}],"isError":true})");
  EXPECT_EQ(Read("a.txt"), "A");
  EXPECT_EQ(Read("b.txt"), "B");

  ToolCallResult r = Call(fileMove, MoveArgs("a.txt", "b.txt", R"(,"overwrite":true)"));
  ASSERT_FALSE(r.is_error) << r.text;
  EXPECT_FALSE(Exists("a.txt"));
  EXPECT_EQ(Read("b.txt"), "A");

  MakeDir("empty");
  // An empty directory as the target is removed, then the file takes its name, so "empty" now
  // reads as the moved file.
  ToolCallResult onto_empty = Call(fileMove, MoveArgs("b.txt", "empty", R"(,"overwrite":true)"));
  ASSERT_FALSE(onto_empty.is_error) << onto_empty.text;
  EXPECT_EQ(Read("empty"), "A");

  Write("full/f", "F");
  // A non-empty directory cannot be removed, so the move stops before the rename and both sides
  // keep their contents.
  EXPECT_EQ(Call(fileMove, MoveArgs("empty", "full", R"(,"overwrite":true)")).text,
            std::string("Failed to remove existing target: ") + std::strerror(ENOTEMPTY));
  EXPECT_EQ(Read("empty"), "A");
  EXPECT_EQ(Read("full/f"), "F");
}

// A target naming the source itself is a rename in place: the source is
// never removed to make room for itself.
TEST_F(FileMoveTest, TargetThatIsTheSourceKeepsIt) {
  Write("same.txt", "S");
  // The existence check comes before any same-entry test, so naming the source as the target
  // without overwrite is still refused.
  ToolCallResult refused = Call(fileMove, MoveArgs("same.txt", "same.txt"));
  EXPECT_EQ(refused.text, "Target already exists and overwrite is false: same.txt");
  // A second hard link makes the link count 2; the entry is still the same.
  ASSERT_EQ(link(Abs("same.txt").c_str(), Abs("other_link").c_str()), 0);
  for (const std::string& target :
       {std::string("same.txt"), std::string("./same.txt"), Abs("same.txt")}) {
    ToolCallResult r = Call(fileMove, MoveArgs("same.txt", target, R"(,"overwrite":true)"));
    EXPECT_FALSE(r.is_error) << target << ": " << r.text;
    EXPECT_EQ(Read("same.txt"), "S") << target;
  }
  Write("dir/f", "f");
  // A directory target with the source's inode is treated as the same entry by the directory rule,
  // so nothing is removed and the contents survive.
  ToolCallResult dir = Call(fileMove, MoveArgs("dir", "dir/", R"(,"overwrite":true)"));
  EXPECT_FALSE(dir.is_error) << dir.text;
  EXPECT_EQ(Read("dir/f"), "f");
}

TEST_F(FileMoveTest, SeparateHardLinkIsReplaced) {
  Write("one", "1");
  // "one" and "two" share an inode with link count 2, and their names differ even ignoring case,
  // so the target is a separate entry: it is removed and then replaced by the rename.
  ASSERT_EQ(link(Abs("one").c_str(), Abs("two").c_str()), 0);
  ToolCallResult r = Call(fileMove, MoveArgs("one", "two", R"(,"overwrite":true)"));
  ASSERT_FALSE(r.is_error) << r.text;
  EXPECT_FALSE(Exists("one"));
  EXPECT_EQ(Read("two"), "1");
}

TEST_F(FileMoveTest, DirectoryIntoItselfChangesNothing) {
  Write("d/sub/x", "X");
  const std::string einval = std::string("Failed to move file: ") + std::strerror(EINVAL);
  // The target lies below the source, so the call is refused before the existing target is
  // removed; d/sub/x keeps its content.
  EXPECT_EQ(Call(fileMove, MoveArgs("d", "d/sub/x", R"(,"overwrite":true)")).text, einval);
  EXPECT_EQ(Read("d/sub/x"), "X");
  // The refusal also comes before MakeDirs, so no missing parent under d is created.
  EXPECT_EQ(Call(fileMove, MoveArgs("d", "d/new/deeper")).text, einval);
  EXPECT_FALSE(Exists("d/new"));
  // "." names the workspace root, and every target inside the workspace lies below it.
  EXPECT_EQ(Call(fileMove, MoveArgs(".", "inner")).text, einval);
  EXPECT_FALSE(Exists("inner"));
}

TEST_F(FileMoveTest, Errors) {
  Write("a.txt", "A");
  Write("plain", "p");
  // "out" leads outside the workspace and "alias" points at a file inside it; paths through either
  // are refused.
  Link("../outside", "out");
  Link("a.txt", "alias");
  const struct {
    std::string args;
    std::string text;
  } cases[] = {
      {R"({"sourcePath":"a.txt"})", "Missing required arguments: sourcePath, targetPath"},
      {R"({"targetPath":"b"})", "Missing required arguments: sourcePath, targetPath"},
      {R"({"sourcePath":"a.txt","targetPath":"b","overwrite":1})", "Invalid arguments: "},
      {MoveArgs("nope", "b"), "Source: path does not exist: nope"},
      {MoveArgs("alias", "b"), "Source: symlink paths are not allowed: " + root_ + "/alias"},
      {MoveArgs("../outside/secret", "stolen"),
       "Source: path is outside workspace: " + tmp_ + "/outside/secret"},
      {MoveArgs("out/secret", "stolen"),
       "Source: symlink paths are not allowed: " + root_ + "/out"},
      {MoveArgs("a.txt\\u0000", "b"), "Source: path contains a NUL byte"},
      {MoveArgs("a.txt", "../outside/a.txt"),
       "Target: path is outside workspace: " + tmp_ + "/outside/a.txt"},
      {MoveArgs("a.txt", "out/a.txt"), "Target: symlink paths are not allowed: " + root_ + "/out"},
      {MoveArgs("a.txt", "b\\u0000"), "Target: path contains a NUL byte"},
      {MoveArgs("a.txt", "plain/a.txt"),
       std::string("Failed to create target directory: ") + std::strerror(ENOTDIR)},
  };
  // Each case carries the expected error text; the invalid-argument cases give only the prefix the
  // handler adds.
  for (const auto& c : cases) {
    ExpectError(Call(fileMove, c.args), c.text, c.args);
  }
  // None of the failing calls moved, created or leaked a file.
  EXPECT_EQ(Read("a.txt"), "A");
  EXPECT_FALSE(Exists("stolen"));
  EXPECT_FALSE(Exists("../outside/a.txt"));
}

TEST_F(FileDeleteTest, DeletesAFile) {
  Write("f.txt", "x");
  // The text echoes "./f.txt" as sent, while the structured path is resolved relative to the root.
  ToolCallResult r = Call(fileDelete, R"({"path":"./f.txt"})");
  ASSERT_FALSE(r.is_error) << r.text;
  EXPECT_EQ(r.text, "Deleted ./f.txt");
  EXPECT_FALSE(Exists("f.txt"));
  EXPECT_EQ(Str(r, "action"), "file_delete");
  EXPECT_EQ(Str(r, "path"), "f.txt");
  EXPECT_TRUE(IsTimestamp(Str(r, "timestamp")));
  // An absent recursive flag is reported as false.
  EXPECT_FALSE(r.structured.at("recursive").as_bool());
  EXPECT_EQ(r.structured.size(), 4u);

  Write("g.txt", "x");
  // recursive only matters for directories; on a plain file it deletes just as the default does.
  ToolCallResult rec = Call(fileDelete, R"({"path":"g.txt","recursive":true})");
  ASSERT_FALSE(rec.is_error) << rec.text;
  EXPECT_TRUE(rec.structured.at("recursive").as_bool());
  EXPECT_FALSE(Exists("g.txt"));
}

TEST_F(FileDeleteTest, DirectoriesNeedRecursive) {
  MakeDir("empty");
  Write("tree/a/b/c.txt", "c");
  for (const char* dir : {"empty", "tree"}) {
    // Even an empty directory is refused without recursive, and the refusal's structured content
    // holds only the path.
    EXPECT_EQ(Json(Call(fileDelete, std::string(R"({"path":")") + dir + R"(","recursive":false})")),
              std::string(R"({"content":[{"type":"text","text":"Path is a directory; use )"
                          R"(recursive=true to delete"}],"structuredContent":{"path":")") +
                  dir + R"("},"isError":true})");
    EXPECT_TRUE(IsDir(dir));
  }
  ToolCallResult r = Call(fileDelete, R"({"path":"tree","recursive":true})");
  ASSERT_FALSE(r.is_error) << r.text;
  EXPECT_FALSE(Exists("tree"));
  EXPECT_FALSE(Call(fileDelete, R"({"path":"empty","recursive":true})").is_error);
  EXPECT_FALSE(Exists("empty"));
}

TEST_F(FileDeleteTest, RecursiveDeleteRemovesLinksNotTheirTargets) {
  Write("../outside/dir/kept.txt", "k");
  Write("tree/f", "f");
  // The tree holds links to a directory outside, to a file outside and to a missing target;
  // removing the tree removes the links, not what they point to.
  Link(tmp_ + "/outside/dir", "tree/dir_link");
  Link(tmp_ + "/outside/secret", "tree/file_link");
  Link("/nowhere", "tree/dangling");
  ToolCallResult r = Call(fileDelete, R"({"path":"tree","recursive":true})");
  ASSERT_FALSE(r.is_error) << r.text;
  EXPECT_FALSE(Exists("tree"));
  EXPECT_EQ(Read("../outside/dir/kept.txt"), "k");
}

TEST_F(FileDeleteTest, WorkspaceRootIsNeverRemoved) {
  Write("keep.txt", "k");
  // Five spellings that all resolve to the workspace root; each must be refused even with
  // recursive.
  for (const std::string& path :
       {std::string("."), root_, root_ + "/", std::string("sub/.."), std::string("./")}) {
    ToolCallResult r = Call(fileDelete, R"({"path":")" + path + R"(","recursive":true})");
    EXPECT_EQ(Json(r), R"({"content":[{"type":"text","text":"Refusing to delete the workspace )"
                       R"(root"}],"isError":true})")
        << path;
  }
  EXPECT_EQ(Read("keep.txt"), "k");
}

TEST_F(FileDeleteTest, Errors) {
  Write("f.txt", "x");
  Link("f.txt", "alias");
  const struct {
    std::string args;
    std::string text;
  } cases[] = {
      {"{}", "Missing required argument: path"},
      {R"({"path":"","recursive":true})", "Missing required argument: path"},
      {R"({"path":"f.txt","recursive":"yes"})", "Invalid arguments: "},
      {"[1]", "Invalid arguments: "},
      {R"({"path":"nope"})", "path does not exist: nope"},
      {R"({"path":"alias"})", "symlink paths are not allowed: " + root_ + "/alias"},
      {R"({"path":"../outside/secret"})", "path is outside workspace: " + tmp_ + "/outside/secret"},
      {R"({"path":"../outside","recursive":true})",
       "path is outside workspace: " + tmp_ + "/outside"},
      {R"({"path":".\u0000","recursive":true})", "path contains a NUL byte"},
  };
  // Only the fixed part of each error is given for the decoder failures; "[1]" is rejected because
  // the arguments are not an object.
  for (const auto& c : cases) {
    ExpectError(Call(fileDelete, c.args), c.text, c.args);
  }
  EXPECT_EQ(Read("f.txt"), "x");
  // The symlink "alias" was refused, not removed.
  EXPECT_TRUE(Exists("alias"));
}

TEST_F(FileDeleteTest, RemovalFailureIsReported) {
  // The superuser ignores directory permissions, so the test would not see the expected failure.
  if (geteuid() == 0) GTEST_SKIP() << "permissions do not bind the superuser";
  Write("locked/f", "f");
  // Without write permission on "locked", the entry f cannot be unlinked, so the delete fails with
  // EACCES. The mode is restored before the checks so the directory can be cleaned up even if a
  // check fails.
  ASSERT_EQ(chmod(Abs("locked").c_str(), 0555), 0);
  ToolCallResult r = Call(fileDelete, R"({"path":"locked/f"})");
  ASSERT_EQ(chmod(Abs("locked").c_str(), 0755), 0);
  EXPECT_EQ(r.text, std::string("Failed to delete: ") + std::strerror(EACCES));
  EXPECT_EQ(Read("locked/f"), "f");
}

}  // namespace
}  // namespace pavik::tools
