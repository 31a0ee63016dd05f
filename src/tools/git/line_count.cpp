// Line counting of untracked files for git/diffStats.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <system_error>
#include <thread>

#include "tools/git/diff_stats.h"
#include "workspace/paths.h"

namespace pavik::tools {
namespace {

constexpr size_t kReadBufferSize = size_t{64} * 1024;
// A line this long (without its "\n") ends the count, as a line reader with a
// buffer of this size would give up on it.
constexpr size_t kMaxLineLength = size_t{1024} * 1024;
constexpr size_t kMaxConcurrentReads = 32;

// Counts the lines of an open file; see countFileLines.
int64_t countLines(int fd) {
  static thread_local char buf[kReadBufferSize];
  int64_t lines = 0;
  size_t lineLength = 0;  // bytes of the current, unfinished line
  for (;;) {
    const ssize_t n = read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return lines;
    if (n == 0) return lineLength > 0 ? lines + 1 : lines;
    const char* p = buf;
    const char* const end = buf + n;
    while (p < end) {
      const char* nl = static_cast<const char*>(std::memchr(p, '\n', static_cast<size_t>(end - p)));
      lineLength += static_cast<size_t>((nl != nullptr ? nl : end) - p);
      if (lineLength >= kMaxLineLength) return lines;
      if (nl == nullptr) break;
      ++lines;
      lineLength = 0;
      p = nl + 1;
    }
  }
}

}  // namespace

int64_t countFileLines(const std::string& path) {
  // Not blocking on open, and only regular files: a named pipe or a device
  // reached through a link must not hang the request or be read without end.
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return 0;
  struct stat st;
  const int64_t lines = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) ? countLines(fd) : 0;
  close(fd);
  return lines;
}

int64_t countUntrackedLines(const std::string& topLevel, const std::vector<std::string>& paths) {
  if (paths.empty()) return 0;
  std::vector<int64_t> slots(paths.size(), 0);  // each written by one worker only
  std::atomic<size_t> next{0};
  auto work = [&] {
    for (size_t i = next++; i < paths.size(); i = next++) {
      slots[i] = countFileLines(workspace::Join(topLevel, paths[i]));
    }
  };
  // A fixed set of workers, each reading one file at a time, bounds the
  // number of files open for reading at once.
  std::vector<std::thread> workers;
  const size_t wanted = std::min(paths.size(), kMaxConcurrentReads) - 1;
  try {
    while (workers.size() < wanted) workers.emplace_back(work);
  } catch (const std::system_error&) {  // fewer threads: the rest still gets done
  }
  work();
  for (std::thread& t : workers) t.join();
  int64_t total = 0;
  for (int64_t n : slots) total += n;
  return total;
}

}  // namespace pavik::tools
