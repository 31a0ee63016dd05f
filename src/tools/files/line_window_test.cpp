/*
 * Checks ReadLineWindow against a plain whole-string split across many contents, windows and block
 * sizes. It also checks CountLineFeeds against a byte-by-byte count at many start alignments and
 * lengths. One temporary file per test is rewritten by Put for each content. Failures for a
 * directory and a missing file are compared with the matching strerror text.
 */
#include "tools/files/line_window.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace pavik::tools {
namespace {

// The plain reading: split the whole content at "\n", drop an empty last
// piece, take the window.
LineWindow Reference(const std::string& content, int64_t offset, int64_t limit) {
  // Splitting always yields at least one piece, so back() is valid even for "" (one empty piece,
  // then none). For example, "a\nb\n" gives "a", "b", "" and the empty last piece is dropped.
  std::vector<std::string> pieces;
  size_t start = 0;
  for (;;) {
    size_t nl = content.find('\n', start);
    if (nl == std::string::npos) {
      pieces.push_back(content.substr(start));
      break;
    }
    pieces.push_back(content.substr(start, nl - start));
    start = nl + 1;
  }
  if (pieces.back().empty()) pieces.pop_back();
  LineWindow w;
  w.line_count = static_cast<int64_t>(pieces.size());
  w.first = std::min(offset, w.line_count);
  int64_t end = w.line_count;
  if (limit > 0 && limit < w.line_count - w.first) end = w.first + limit;
  for (int64_t k = w.first; k < end; ++k) w.lines.push_back(pieces[static_cast<size_t>(k)]);
  return w;
}

class LineWindowTest : public testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/line_window_test.XXXXXX";
    // mkstemp creates the file and fills in the XXXXXX; only the name is kept. Put reopens the
    // file in binary mode, so "\r" and NUL bytes are written unchanged.
    int fd = mkstemp(tmpl);
    ASSERT_GE(fd, 0);
    close(fd);
    path_ = tmpl;
  }
  void TearDown() override { unlink(path_.c_str()); }
  void Put(const std::string& content) { std::ofstream(path_, std::ios::binary) << content; }

  std::string path_;
};

void ExpectSame(const LineWindow& got, const LineWindow& want, const std::string& where) {
  EXPECT_EQ(got.line_count, want.line_count) << where;
  EXPECT_EQ(got.first, want.first) << where;
  EXPECT_EQ(got.lines, want.lines) << where;
}

// Every window over contents chosen to put line ends, empty lines, a missing
// last line feed and CR LF on block and skip-chunk boundaries, read with
// block sizes down to one byte: the streamed result equals the plain one.
TEST_F(LineWindowTest, MatchesWholeFileReading) {
  // The contents cover empty files, files of only feeds, a missing final feed, CR LF and an
  // embedded NUL; the explicit length 10 keeps the NUL in the string.
  std::vector<std::string> contents = {
      "",
      "\n",
      "\n\n",
      "a",
      "a\n",
      "a\nb",
      "a\nb\n",
      "\r\n\r\n",
      "x\r\ny\r\n",
      "\n\nlast",
      std::string("nul\0byte\nz", 10),
  };
  std::mt19937 rng(7);
  for (int i = 0; i < 6; ++i) {
    std::string s;
    const size_t len = 1 + rng() % 40000;  // spans several 16 KiB skip chunks
    for (size_t k = 0; k < len; ++k) {
      const unsigned r = rng() % 10;
      s += r == 0 ? '\n' : r == 1 ? '\r' : static_cast<char>('a' + r);
    }
    contents.push_back(s);
  }
  // 1000000 and INT64_MAX lie past every file, so first clamps to line_count. Limits 0 and -4 both
  // mean "to the end".
  const int64_t offsets[] = {0, 1, 2, 5, 17, 3000, 1000000, INT64_MAX};
  const int64_t limits[] = {0, -4, 1, 2, 3, 2500, INT64_MAX};
  const size_t blocks[] = {1, 2, 3, 7, 64, 4096, kLineWindowBlockSize};
  for (const std::string& content : contents) {
    Put(content);
    for (int64_t offset : offsets) {
      for (int64_t limit : limits) {
        const LineWindow want = Reference(content, offset, limit);
        for (size_t block : blocks) {
          // Tiny blocks are used only on short contents; long contents are still read with blocks
          // of 64 and up.
          if (block < 64 && content.size() > 100) continue;  // slow and adds nothing
          Result<LineWindow> got = ReadLineWindow(path_, LineRange{offset, limit}, block);
          ASSERT_TRUE(got.ok()) << got.message();
          ExpectSame(*got, want,
                     "size " + std::to_string(content.size()) + " offset " +
                         std::to_string(offset) + " limit " + std::to_string(limit) + " block " +
                         std::to_string(block));
        }
      }
    }
  }
}

TEST_F(LineWindowTest, DirectoryAndMissingFileFail) {
  // Opening a directory read-only succeeds, so the EISDIR failure comes from the read.
  Result<LineWindow> dir = ReadLineWindow("/tmp", LineRange{});
  ASSERT_FALSE(dir.ok());
  EXPECT_EQ(dir.message(), std::strerror(EISDIR));
  Result<LineWindow> missing = ReadLineWindow(path_ + ".absent", LineRange{});
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.message(), std::strerror(ENOENT));
}

// kRound 64 × kMaxRounds 63 = 4032 bytes per batch of counters, so lengths 4031, 4032 and 4033
// fall just inside, on and just past one batch. Odd starts make the 16-byte loads unaligned, and
// lengths under 64 use only the byte tail.
TEST(CountLineFeedsTest, MatchesByteCountAtEveryAlignment) {
  std::mt19937 rng(11);
  std::string data(70000, 'a');
  for (char& c : data) c = rng() % 3 == 0 ? '\n' : static_cast<char>(rng());
  // All line feeds: every byte counter of the wide loop reaches its limit.
  const std::string feeds(20000, '\n');
  for (size_t start : {0, 1, 5, 15, 17, 63}) {
    for (size_t len : {0, 1, 15, 16, 63, 64, 65, 4031, 4032, 4033, 60000}) {
      const char* p = data.data() + start;
      size_t want = 0;
      for (size_t i = 0; i < len; ++i) want += p[i] == '\n';
      EXPECT_EQ(CountLineFeeds(p, len), want) << start << "+" << len;
    }
  }
  // With 20000 feeds, each round adds 4 to every byte counter, so 63 rounds reach 252, still below
  // the 256 at which a counter would wrap.
  EXPECT_EQ(CountLineFeeds(feeds.data(), feeds.size()), feeds.size());
}

}  // namespace
}  // namespace pavik::tools
