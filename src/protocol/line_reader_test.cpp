#include "protocol/line_reader.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

namespace pavik::protocol {
namespace {

// A temporary file holding `bytes`, opened for reading.
class InputFile {
 public:
  explicit InputFile(const std::string& bytes) {
    f_ = std::tmpfile();
    std::fwrite(bytes.data(), 1, bytes.size(), f_);
    std::rewind(f_);
  }
  ~InputFile() { std::fclose(f_); }
  int fd() const { return fileno(f_); }

 private:
  FILE* f_;
};

// Every line NextLine yields, "!" standing for a reported error.
std::vector<std::string> Lines(const std::string& bytes, size_t initial, size_t max) {
  InputFile in(bytes);
  LineReader r(in.fd(), initial, max);
  std::vector<std::string> out;
  std::string_view line;
  Status err;
  while (r.NextLine(&line, &err)) out.push_back(err.ok() ? std::string(line) : "!");
  return out;
}

TEST(LineReaderTest, Framing) {
  using V = std::vector<std::string>;
  EXPECT_EQ(Lines("a\nb\r\n\r\nc\rd\n", 4, 64), (V{"a", "b", "", "c\rd"}));
  EXPECT_EQ(Lines("a\nlast", 4, 64), (V{"a", "last"}));
  EXPECT_EQ(Lines("a\nlast\r", 4, 64), (V{"a", "last"}));
  EXPECT_EQ(Lines("", 4, 64), V{});
  EXPECT_EQ(Lines("\n", 4, 64), V{""});
  // Lines longer than the starting buffer grow it.
  EXPECT_EQ(Lines(std::string(40, 'x') + "\ny\n", 4, 64), (V{std::string(40, 'x'), "y"}));
}

TEST(LineReaderTest, MaximumLengthCountsTheLineFeed) {
  using V = std::vector<std::string>;
  const size_t max = 16;
  std::string fits(max - 1, 'x');
  EXPECT_EQ(Lines(fits + "\nnext\n", 4, max), (V{fits, "next"}));
  // One byte more is too long: reported once, the rest of the line skipped,
  // and reading goes on with the next line.
  std::string too_long(max, 'y');
  EXPECT_EQ(Lines(too_long + "\nnext\n", 4, max), (V{"!", "next"}));
  EXPECT_EQ(Lines(std::string(5 * max, 'z') + "\nnext\n", 4, max), (V{"!", "next"}));
  // An over-long final line without a line feed ends the input.
  EXPECT_EQ(Lines("a\n" + std::string(3 * max, 'z'), 4, max), (V{"a", "!"}));
}

TEST(LineReaderTest, ReadDecodes) {
  InputFile in(
      "{\"id\":7,\"method\":\"x\",\"extra\":1}\n\nnot json\n{\"method\":5,\"id\":1}\nnull\n");
  LineReader r(in.fd());
  auto o = r.Read();
  ASSERT_TRUE(o.request.has_value());
  EXPECT_EQ(o.request->method, "x");
  EXPECT_EQ(o.request->id, "7");
  o = r.Read();  // empty line
  EXPECT_FALSE(o.request || o.end || !o.error.ok());
  o = r.Read();
  EXPECT_EQ(o.error.message().rfind("json parse error: ", 0), 0u);
  o = r.Read();
  EXPECT_EQ(o.error.message(), "json parse error: member \"method\" must be text, not a number");
  o = r.Read();
  ASSERT_TRUE(o.request.has_value());
  EXPECT_FALSE(o.request->has_id);
  EXPECT_TRUE(o.request->method.empty());
  EXPECT_TRUE(r.Read().end);
}

TEST(LineReaderTest, ReadFailureReportedOnceThenEnd) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  close(fds[0]);
  LineReader r(fds[1]);  // reading a write end fails
  auto o = r.Read();
  EXPECT_FALSE(o.error.ok());
  EXPECT_TRUE(r.Read().end);
  close(fds[1]);
}

}  // namespace
}  // namespace pavik::protocol
