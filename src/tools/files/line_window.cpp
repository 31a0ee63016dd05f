#include "tools/files/line_window.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>

#include "tools/files/fs_ops.h"

namespace pavik::tools {
namespace {

// Before the window, line feeds are counted a chunk at a time; only the chunk
// in which the window starts is searched line by line.
constexpr size_t kSkipChunk = size_t{1} << 14;

// Feeds the file through in pieces and keeps the window's lines.
class WindowScanner {
 public:
  explicit WindowScanner(LineRange range) : start_(range.offset), limit_(range.limit) {}

  void Feed(const char* p, size_t n) {
    if (n == 0) return;
    last_ = p[n - 1];
    while (n > 0) {
      size_t used;
      if (index_ < start_) {
        used = Skip(p, n);
      } else if (InWindow()) {
        used = Collect(p, n);
      } else {
        index_ += static_cast<int64_t>(CountLineFeeds(p, n));
        used = n;
      }
      p += used;
      n -= used;
    }
  }

  LineWindow Finish() && {
    // Bytes after the last line feed form one more line.
    const bool partial = last_ != '\n';
    if (partial && InWindow()) lines_.push_back(std::move(pending_));
    LineWindow w;
    w.line_count = index_ + (partial ? 1 : 0);
    w.first = std::min(start_, w.line_count);
    w.lines = std::move(lines_);
    return w;
  }

 private:
  // Whether the line at index_ is to be kept. Written as a difference so
  // that start + limit cannot overflow.
  bool InWindow() const { return index_ >= start_ && (limit_ <= 0 || index_ - start_ < limit_); }

  // Consumes bytes of lines before the window; returns how many.
  size_t Skip(const char* p, size_t n) {
    const size_t chunk = std::min(n, kSkipChunk);
    const auto feeds = static_cast<int64_t>(CountLineFeeds(p, chunk));
    if (index_ + feeds < start_) {
      index_ += feeds;
      return chunk;
    }
    const char* q = p;
    while (index_ < start_) {
      q = static_cast<const char*>(std::memchr(q, '\n', static_cast<size_t>(p + chunk - q))) + 1;
      ++index_;
    }
    return static_cast<size_t>(q - p);
  }

  // Consumes bytes of the line at index_, which is kept; returns how many.
  size_t Collect(const char* p, size_t n) {
    const char* nl = static_cast<const char*>(std::memchr(p, '\n', n));
    if (nl == nullptr) {
      pending_.append(p, n);
      return n;
    }
    pending_.append(p, static_cast<size_t>(nl - p));
    lines_.push_back(std::move(pending_));
    pending_.clear();
    ++index_;
    return static_cast<size_t>(nl - p) + 1;
  }

  const int64_t start_;
  const int64_t limit_;
  int64_t index_ = 0;  // index of the line being read: the line feeds seen so far
  char last_ = '\n';   // last byte seen; an empty file ends "as if" after a line feed
  std::string pending_;
  std::vector<std::string> lines_;
};

}  // namespace

size_t CountLineFeeds(const char* p, size_t n) {
  // Sixteen byte-wide counters, each bumped by at most 4 per round; emptied
  // into `total` before they can wrap.
  using Bytes = unsigned char __attribute__((vector_size(16)));
  constexpr size_t kRound = 64;
  constexpr size_t kMaxRounds = 63;
  const Bytes lf = {'\n', '\n', '\n', '\n', '\n', '\n', '\n', '\n',
                    '\n', '\n', '\n', '\n', '\n', '\n', '\n', '\n'};
  size_t total = 0;
  size_t i = 0;
  while (n - i >= kRound) {
    Bytes acc = {};
    const size_t rounds = std::min((n - i) / kRound, kMaxRounds);
    for (size_t r = 0; r < rounds; ++r, i += kRound) {
      Bytes a, b, c, d;
      std::memcpy(&a, p + i, 16);
      std::memcpy(&b, p + i + 16, 16);
      std::memcpy(&c, p + i + 32, 16);
      std::memcpy(&d, p + i + 48, 16);
      // A true lane compares as all ones, so subtracting adds one.
      acc -= reinterpret_cast<Bytes>(a == lf);
      acc -= reinterpret_cast<Bytes>(b == lf);
      acc -= reinterpret_cast<Bytes>(c == lf);
      acc -= reinterpret_cast<Bytes>(d == lf);
    }
    for (int k = 0; k < 16; ++k) total += acc[k];
  }
  for (; i < n; ++i) total += p[i] == '\n';
  return total;
}

Result<LineWindow> ReadLineWindow(const std::string& path, LineRange range, size_t block_size) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return Status::Error(ErrnoText(errno));
  std::unique_ptr<char[]> block(new char[block_size]);
  WindowScanner scanner(range);
  for (;;) {
    ssize_t n = read(fd, block.get(), block_size);
    if (n < 0) {
      if (errno == EINTR) continue;
      int err = errno;
      close(fd);
      return Status::Error(ErrnoText(err));
    }
    if (n == 0) break;
    scanner.Feed(block.get(), static_cast<size_t>(n));
  }
  close(fd);
  return std::move(scanner).Finish();
}

}  // namespace pavik::tools
