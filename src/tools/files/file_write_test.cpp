/*
 * Tests the file_write and file_edit tools through the FileToolTest fixture. Each test builds
 * files in the workspace, calls a tool with a JSON argument string, and checks several things: the
 * reply text, the structured fields, the file's bytes and its permission bits. Error cases are
 * tables of arguments paired with expected messages. Several tests then confirm that the files on
 * disk were left as they were.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "tools/files/file_tools.h"
#include "tools/files/test_workspace.h"

namespace pavik::tools {
namespace {

using FileWriteTest = FileToolTest;
using FileEditTest = FileToolTest;

// Creation bits are 0755 for directories and 0644 for files, then reduced by the mask. With 077,
// 0755 & ~077 = 0700 and 0644 & ~077 = 0600. Masks 022 and 0 leave both unchanged because group
// and other write are already clear.
TEST_F(FileWriteTest, CreatesParentsAndFileWithModesBeforeTheMask) {
  const struct {
    mode_t mask;
    int dir_mode;
    int file_mode;
  } cases[] = {{022, 0755, 0644}, {0, 0755, 0644}, {077, 0700, 0600}};
  for (const auto& c : cases) {
    ScopedUmask mask(c.mask);
    // A separate tree per mask keeps one case from reusing directories made by the previous one;
    // std::to_string prints the mask in decimal, so 022 gives "m18".
    const std::string dir = "m" + std::to_string(c.mask);
    ToolCallResult r = Call(fileWrite, R"({"path":")" + dir + R"(/b/c.txt","content":"hello"})");
    ASSERT_FALSE(r.is_error) << r.text;
    EXPECT_EQ(r.text, "Wrote 5 bytes to " + dir + "/b/c.txt");
    EXPECT_EQ(Read(dir + "/b/c.txt"), "hello");
    EXPECT_EQ(Mode(dir), c.dir_mode) << std::oct << c.mask;
    EXPECT_EQ(Mode(dir + "/b"), c.dir_mode) << std::oct << c.mask;
    EXPECT_EQ(Mode(dir + "/b/c.txt"), c.file_mode) << std::oct << c.mask;
    EXPECT_EQ(Str(r, "action"), "file_write");
    EXPECT_EQ(Str(r, "path"), dir + "/b/c.txt");
    EXPECT_EQ(Int(r, "bytes"), 5);
    EXPECT_TRUE(IsTimestamp(Str(r, "timestamp"))) << Str(r, "timestamp");
    // Exactly four structured fields come back: action, path, bytes and timestamp.
    EXPECT_EQ(r.structured.size(), 4u);
  }
}

TEST_F(FileWriteTest, OverwriteKeepsModeAndCountsBytes) {
  Write("f.txt", "old content that is longer");
  ASSERT_EQ(chmod(Abs("f.txt").c_str(), 0600), 0);
  // In UTF-8 the content is h (1) + é (2) + "llo " (4) + € (3) = 10 bytes, though it is seven
  // characters.
  ToolCallResult r = Call(fileWrite, R"({"path":"f.txt","content":"h\u00e9llo \u20ac"})");
  ASSERT_FALSE(r.is_error) << r.text;
  EXPECT_EQ(r.text, "Wrote 10 bytes to f.txt");  // bytes, not characters
  EXPECT_EQ(Read("f.txt"), "h\xc3\xa9llo \xe2\x82\xac");
  // Rewriting an existing file keeps its 0600 bits rather than taking 0644 again.
  EXPECT_EQ(Mode("f.txt"), 0600);

  // With content omitted and overwrite true, the file is truncated to empty. The text echoes the
  // path as given, "./f.txt", while the structured path is normalised to "f.txt".
  ToolCallResult absent = Call(fileWrite, R"({"path":"./f.txt","overwrite":true})");
  ASSERT_FALSE(absent.is_error) << absent.text;
  EXPECT_EQ(absent.text, "Wrote 0 bytes to ./f.txt");
  EXPECT_EQ(Int(absent, "bytes"), 0);
  EXPECT_EQ(Str(absent, "path"), "f.txt");
  EXPECT_EQ(Read("f.txt"), "");
}

TEST_F(FileWriteTest, OverwriteFalseRefusesAnythingThatExists) {
  Write("f.txt", "keep");
  MakeDir("d");
  // Refusal covers a file, a directory, and a spelling with "./" and a trailing slash. The message
  // repeats the raw path, but the structured path is normalised, so "./d/" reports "d".
  for (const char* path : {"f.txt", "d", "./d/"}) {
    ToolCallResult r = Call(
        fileWrite, std::string(R"({"path":")") + path + R"(","content":"x","overwrite":false})");
    EXPECT_EQ(Json(r), std::string(R"({"content":[{"type":"text","text":"File already exists and )"
                                   R"(overwrite is false: )") +
                           path + R"("}],"structuredContent":{"path":")" +
                           (path[0] == 'f' ? "f.txt" : "d") + R"("},"isError":true})");
  }
  EXPECT_EQ(Read("f.txt"), "keep");
  // overwrite false still allows creating a file that does not exist yet.
  ToolCallResult fresh = Call(fileWrite, R"({"path":"new.txt","content":"n","overwrite":false})");
  EXPECT_FALSE(fresh.is_error) << fresh.text;
  EXPECT_EQ(Read("new.txt"), "n");
}

TEST_F(FileWriteTest, Errors) {
  Write("plain", "p");
  MakeDir("dir");
  // out is a link leading outside the workspace, so a path through it is refused at the link
  // itself, named by its absolute path under root_.
  Link("../outside", "out");
  const struct {
    const char* args;
    std::string text;
  } cases[] = {
      {R"({"content":"x"})", "Missing required argument: path"},
      {R"({"path":"a","content":5})", "Invalid arguments: "},
      {R"({"path":"a","overwrite":"yes"})", "Invalid arguments: "},
      {R"({"path":"../escape.txt","content":"x"})",
       "path is outside workspace: " + tmp_ + "/escape.txt"},
      {R"({"path":"out/secret","content":"x"})",
       "symlink paths are not allowed: " + root_ + "/out"},
      {R"({"path":"plain\u0000x","content":"x"})", "path contains a NUL byte"},
      {R"({"path":"plain/x.txt","content":"x"})",
       std::string("Failed to create directories: ") + std::strerror(ENOTDIR)},
      {R"({"path":"dir","content":"x"})",
       std::string("Failed to write file: ") + std::strerror(EISDIR)},
  };
  for (const auto& c : cases) {
    ExpectError(Call(fileWrite, c.args), c.text, c.args);
  }
  // None of the failed calls changed the existing file or created one outside the workspace.
  EXPECT_EQ(Read("plain"), "p");
  EXPECT_FALSE(Exists("../escape.txt"));
}

// findText spans two line feeds. It matches from the last a of "alpha" to the b of "beta", giving
// "alph" + "A|B|" + "eta gamma\n". replacementLength is the 4 bytes of "A|B|".
TEST_F(FileEditTest, ReplacesTheSingleOccurrenceAndKeepsMode) {
  Write("e.txt", "alpha\nBeta\nbeta gamma\n");
  ASSERT_EQ(chmod(Abs("e.txt").c_str(), 0640), 0);
  ToolCallResult r =
      Call(fileEdit, R"({"path":"e.txt","findText":"a\nBeta\nb","replaceText":"A|B|"})");
  ASSERT_FALSE(r.is_error) << r.text;
  EXPECT_EQ(r.text, "Replaced 1 occurrence in e.txt");
  EXPECT_EQ(Read("e.txt"), "alphA|B|eta gamma\n");
  EXPECT_EQ(Mode("e.txt"), 0640);
  EXPECT_EQ(Str(r, "action"), "file_edit");
  EXPECT_EQ(Str(r, "path"), "e.txt");
  EXPECT_EQ(Int(r, "occurrences"), 1);
  EXPECT_EQ(Int(r, "replacementLength"), 4);
  EXPECT_TRUE(IsTimestamp(Str(r, "timestamp")));
  // Five structured fields come back: action, path, occurrences, replacementLength and timestamp.
  EXPECT_EQ(r.structured.size(), 5u);
}

// "aa" occurs at offsets 0 and 1 in "aaa", but overlapping matches count once, so the edit goes
// through. It replaces the match at 0, leaving "Xa".
TEST_F(FileEditTest, OverlapsCountOnceAndEmptyReplacementDeletes) {
  Write("o.txt", "aaa");
  ToolCallResult r = Call(fileEdit, R"({"path":"o.txt","findText":"aa","replaceText":"X"})");
  ASSERT_FALSE(r.is_error) << r.text;
  EXPECT_EQ(Read("o.txt"), "Xa");
  Write("d.txt", "keep DROP keep");
  // An empty replaceText and an absent one both delete: "keep DROP keep" becomes "keep keep", then
  // "keep".
  for (const char* args : {R"({"path":"d.txt","findText":" DROP","replaceText":""})",
                           R"({"path":"d.txt","findText":" keep"})"}) {
    ToolCallResult del = Call(fileEdit, args);
    ASSERT_FALSE(del.is_error) << del.text;
    EXPECT_EQ(Int(del, "replacementLength"), 0);
  }
  EXPECT_EQ(Read("d.txt"), "keep");
}

TEST_F(FileEditTest, ZeroOrSeveralOccurrencesChangeNothing) {
  // Matching is case-sensitive: "foo" finds two (not "Foo") and "FOO" finds none. Both refusals
  // report the count in structured content and leave the file unchanged.
  Write("s.txt", "foo bar foo Foo");
  EXPECT_EQ(Json(Call(fileEdit, R"({"path":"s.txt","findText":"foo","replaceText":"x"})")),
            R"({"content":[{"type":"text","text":"Expected exactly one match but found 2"}],)"
            R"("structuredContent":{"occurrences":2,"path":"s.txt"},"isError":true})");
  EXPECT_EQ(Json(Call(fileEdit, R"({"path":"s.txt","findText":"FOO","replaceText":"x"})")),
            R"({"content":[{"type":"text","text":"Text not found in file"}],)"
            R"("structuredContent":{"occurrences":0,"path":"s.txt"},"isError":true})");
  EXPECT_EQ(Read("s.txt"), "foo bar foo Foo");
}

// The missing-arguments message names both path and findText whichever one is absent, and an empty
// findText counts as absent. An empty argument string is invalid arguments. A directory gets past
// the path checks and fails only at the read, with EISDIR.
TEST_F(FileEditTest, Errors) {
  MakeDir("dir");
  Link("../outside/secret", "link");
  const struct {
    const char* args;
    std::string text;
  } cases[] = {
      {R"({"findText":"a"})", "Missing required arguments: path, findText"},
      {R"({"path":"x"})", "Missing required arguments: path, findText"},
      {R"({"path":"x","findText":""})", "Missing required arguments: path, findText"},
      {R"({"path":"x","findText":true})", "Invalid arguments: "},
      {"", "Invalid arguments: "},
      {R"({"path":"missing.txt","findText":"a"})", "path does not exist: missing.txt"},
      {R"({"path":"link","findText":"secret","replaceText":"x"})",
       "symlink paths are not allowed: " + root_ + "/link"},
      {R"({"path":"../outside/secret","findText":"secret","replaceText":"x"})",
       "path is outside workspace: " + tmp_ + "/outside/secret"},
      {R"({"path":"dir","findText":"a"})",
       std::string("Failed to read file: ") + std::strerror(EISDIR)},
  };
  for (const auto& c : cases) {
    ExpectError(Call(fileEdit, c.args), c.text, c.args);
  }
}

}  // namespace
}  // namespace pavik::tools
