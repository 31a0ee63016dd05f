/*
 * Tests for the file_read and directory_list handlers in a FileToolTest workspace. They pin exact
 * JSON replies, in which object keys appear in sorted order, and the line numbering used by
 * file_read. They also cover how offset and limit select a window, and how the listing sorts,
 * types and sizes its entries. Error tables check each failure message for bad arguments, missing
 * paths, escapes from the workspace, symlinks and NUL bytes.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "tools/files/file_tools.h"
#include "tools/files/test_workspace.h"

namespace pavik::tools {
namespace {

using FileReadTest = FileToolTest;
using DirectoryListTest = FileToolTest;

TEST_F(FileReadTest, WholeFileExactJson) {
  Write("src/two.txt", "a\nb");
  ToolCallResult r = Call(fileRead, R"({"path":"src/two.txt"})");
  EXPECT_EQ(Json(r), R"({"content":[{"type":"text","text":"1: a\n2: b\n"}],"structuredContent":{)"
                     R"("lineCount":2,"lines":[{"number":1,"text":"a"},{"number":2,"text":"b"}],)"
                     R"("path":"src/two.txt","returnedLineCount":2}})");
  // A final line feed adds no line.
  Write("src/two.txt", "a\nb\n");
  // Adding a final line feed changes neither the text nor the structured reply.
  EXPECT_EQ(Json(Call(fileRead, R"({"path":"src/two.txt"})")), Json(r));
}

TEST_F(FileReadTest, Windows) {
  std::string ten;
  for (int i = 1; i <= 10; ++i) ten += "line" + std::to_string(i) + "\n";
  Write("ten.txt", ten);
  const struct {
    const char* args;
    const char* text;
    int64_t returned;
  } cases[] = {
      {R"("offset":2,"limit":3)", "3: line3\n4: line4\n5: line5\n", 3},
      {R"("offset":8)", "9: line9\n10: line10\n", 2},
      {R"("offset":8,"limit":0)", "9: line9\n10: line10\n", 2},
      {R"("offset":8,"limit":-1)", "9: line9\n10: line10\n", 2},
      {R"("offset":9,"limit":9223372036854775807)", "10: line10\n", 1},
      {R"("offset":10)", "", 0},
      {R"("offset":9223372036854775807,"limit":9223372036854775807)", "", 0},
      {R"("offset":-3,"limit":1)", "1: line1\n", 1},  // below the minimum: from the start
      {R"("offset":null,"limit":null)", nullptr, 10},
  };
  for (const auto& c : cases) {
    // Each case's members are spliced after "path"; a null text skips the text check, as the null
    // arguments fall back to their defaults.
    ToolCallResult r = Call(fileRead, std::string(R"({"path":"ten.txt",)") + c.args + "}");
    ASSERT_FALSE(r.is_error) << c.args << ": " << r.text;
    if (c.text != nullptr) {
      EXPECT_EQ(r.text, c.text) << c.args;
    }
    EXPECT_EQ(Int(r, "lineCount"), 10) << c.args;
    EXPECT_EQ(Int(r, "returnedLineCount"), c.returned) << c.args;
    // The structured list must hold exactly as many lines as returnedLineCount reports.
    EXPECT_EQ(r.structured.at("lines").as_list().size(), static_cast<size_t>(c.returned));
  }
}

TEST_F(FileReadTest, EmptyLinesCarriageReturnsAndEmptyFile) {
  Write("empty", "");
  // An empty file has no lines at all, not one empty line.
  EXPECT_EQ(Json(Call(fileRead, R"({"path":"empty"})")),
            R"({"content":[{"type":"text","text":""}],"structuredContent":{"lineCount":0,)"
            R"("lines":[],"path":"empty","returnedLineCount":0}})");
  Write("nl", "\n");
  ToolCallResult nl = Call(fileRead, R"({"path":"nl"})");
  // A lone line feed is one empty line, numbered 1.
  EXPECT_EQ(nl.text, "1: \n");
  EXPECT_EQ(Int(nl, "lineCount"), 1);
  Write("crlf", "x\r\ny\r\n");
  // The member is spelled "Path", yet it is still matched to "path".
  ToolCallResult crlf = Call(fileRead, R"({"Path":"crlf"})");  // member name case ignored
  // A carriage return stays part of its line, both in the text and in the structured "text".
  EXPECT_EQ(crlf.text, "1: x\r\n2: y\r\n");
  EXPECT_EQ(crlf.structured.at("lines").as_list()[1].Find("text")->as_string(), "y\r");
}

TEST_F(FileReadTest, Errors) {
  MakeDir("dir");
  Link("../outside/secret", "link");
  const struct {
    const char* args;
    std::string text;
  } cases[] = {
      {"", "Invalid arguments: "},
      {R"({"path":5})", "Invalid arguments: "},
      {R"({"path":"x","limit":1.5})", "Invalid arguments: "},
      {R"({"path":"x","offset":1e3})", "Invalid arguments: "},
      {"{}", "Missing required argument: path"},
      {"null", "Missing required argument: path"},
      {R"({"path":""})", "Missing required argument: path"},
      {R"({"path":"nope.txt"})", "path does not exist: nope.txt"},
      {R"({"path":"../outside/secret"})", "path is outside workspace: " + tmp_ + "/outside/secret"},
      {R"({"path":"link"})", "symlink paths are not allowed: " + root_ + "/link"},
      {R"({"path":"dir"})", std::string("Failed to read file: ") + std::strerror(EISDIR)},
      {R"({"path":"dir\u0000"})", "path contains a NUL byte"},
  };
  for (const auto& c : cases) {
    // The rows cover text that is not JSON, a non-string path, non-integer numbers (1.5 and 1e3),
    // null treated like an empty object, and a directory read as a file.
    ExpectError(Call(fileRead, c.args), c.text, c.args);
  }
}

TEST_F(DirectoryListTest, RootListingExactJson) {
  Write("a", "123");
  Write("B", "");
  MakeDir("C");
  Write(".hidden", "h");
  Link("C", "link_to_dir");
  ToolCallResult r = Call(directoryList, "{}");
  // Byte order puts ".hidden" and the capitals first, and the link is listed as a file.
  EXPECT_EQ(r.text, "file .hidden\nfile B\ndirectory C\nfile a\nfile link_to_dir\n");
  // The link's size is 1, the length of its target "C", and the directory's size is reported as 0.
  EXPECT_EQ(Json(r),
            R"({"content":[{"type":"text","text":"file .hidden\nfile B\ndirectory C\nfile a\n)"
            R"(file link_to_dir\n"}],"structuredContent":{"entries":[)"
            R"({"name":".hidden","path":".hidden","size":1,"type":"file"},)"
            R"({"name":"B","path":"B","size":0,"type":"file"},)"
            R"({"name":"C","path":"C","size":0,"type":"directory"},)"
            R"({"name":"a","path":"a","size":3,"type":"file"},)"
            R"({"name":"link_to_dir","path":"link_to_dir","size":1,"type":"file"}],"path":"."}})");
}

TEST_F(DirectoryListTest, SubdirectoryPathsFollowTheArgument) {
  Write("src/x.c", "int x;");
  MakeDir("src/sub");
  for (const char* arg : {"src", "src/", "./src//", "sub/../src"}) {
    // "sub" must exist before "sub/../src" can resolve.
    if (std::string(arg) == "sub/../src") MakeDir("sub");
    ToolCallResult r = Call(directoryList, std::string(R"({"path":")") + arg + R"("})");
    ASSERT_FALSE(r.is_error) << arg << ": " << r.text;
    EXPECT_EQ(r.text, "directory src/sub\nfile src/x.c\n") << arg;
    // The structured path is the argument exactly as sent, while the entry paths are normalised.
    EXPECT_EQ(Str(r, "path"), arg);
  }
  MakeDir("empty");
  ToolCallResult empty = Call(directoryList, R"({"path":"empty"})");
  // An empty directory gives empty text and an empty entry list.
  EXPECT_EQ(Json(empty), R"({"content":[{"type":"text","text":""}],)"
                         R"("structuredContent":{"entries":[],"path":"empty"}})");
}

TEST_F(DirectoryListTest, Errors) {
  Write("file.txt", "x");
  Link("../outside", "out");
  const struct {
    const char* args;
    std::string text;
  } cases[] = {
      {R"({"path":"file.txt"})",
       std::string("Failed to list directory: ") + std::strerror(ENOTDIR)},
      {R"({"path":"missing"})", "path does not exist: missing"},
      {R"({"path":"out"})", "symlink paths are not allowed: " + root_ + "/out"},
      {R"({"path":".."})", "path is outside workspace: " + tmp_},
      {R"({"path":"\u0000"})", "path contains a NUL byte"},
      {R"({"path":["a"]})", "Invalid arguments: "},
  };
  for (const auto& c : cases) {
    // Listing a plain file fails with ENOTDIR, and ".." resolves to tmp_, outside the workspace.
    ExpectError(Call(directoryList, c.args), c.text, c.args);
  }
}

}  // namespace
}  // namespace pavik::tools
