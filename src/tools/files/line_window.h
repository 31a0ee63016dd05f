// Reading a window of lines from a file without holding the file.
//
// A file is split at every line feed; a last piece that is empty (the file
// ends with "\n", or is empty) is no line. Nothing else is stripped: a
// carriage return stays at the end of its line. The file is streamed in
// blocks; only the lines inside the window (plus the one line being
// assembled) are kept, so memory stays near the size of the window whatever
// the size of the file. The lines outside the window are only counted.
#ifndef PAVIK_TOOLS_FILES_LINE_WINDOW_H_
#define PAVIK_TOOLS_FILES_LINE_WINDOW_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "base/status.h"

namespace pavik::tools {

struct LineWindow {
  int64_t line_count = 0;  // lines in the whole file
  int64_t first = 0;       // zero-based index of lines[0]: min(offset, line_count)
  std::vector<std::string> lines;
};

// Which lines to keep: those whose zero-based index lies in
// [offset, offset + limit); `limit` <= 0 means "to the end". offset + limit is
// never formed, so any values with offset >= 0 are safe.
struct LineRange {
  int64_t offset = 0;
  int64_t limit = 0;
};

inline constexpr size_t kLineWindowBlockSize = size_t{1} << 20;

// Reads the file at `path` to its end, `block_size` bytes at a time, and
// keeps the lines of `range`.
// REQUIRES: range.offset >= 0, block_size > 0.
// On failure the Status holds the platform's description only.
Result<LineWindow> ReadLineWindow(const std::string& path, LineRange range,
                                  size_t block_size = kLineWindowBlockSize);

// The number of line feeds in [p, p + n).
size_t CountLineFeeds(const char* p, size_t n);

}  // namespace pavik::tools

#endif  // PAVIK_TOOLS_FILES_LINE_WINDOW_H_
