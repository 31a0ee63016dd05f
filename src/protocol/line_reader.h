// Splits a byte stream into lines and decodes each into a Request.
//
// A line ends at a line feed; a carriage return right before it is dropped.
// Bytes after the last line feed at the end of input form a final line. A
// line must fit, with its line feed, into `max_line` bytes; the buffer
// starts at `initial_buffer` bytes and grows up to that size. After an
// over-long line the reader reports it once, skips the rest of that line and
// goes on with the next one. After a read failure of the stream it reports
// the failure once and then the end of input, so a caller never loops.
//
// Single-threaded: only one thread may call Read.
#ifndef PAVIK_PROTOCOL_LINE_READER_H_
#define PAVIK_PROTOCOL_LINE_READER_H_

#include <cstddef>
#include <optional>
#include <string_view>
#include <vector>

#include "base/status.h"
#include "protocol/records.h"

namespace pavik::protocol {

inline constexpr size_t kInitialLineBuffer = 1 << 20;  // 1 MiB
inline constexpr size_t kMaxLine = 10 << 20;           // 10 MiB

class LineReader {
 public:
  // Does not take ownership of `fd`.
  LineReader(int fd, size_t initial_buffer = kInitialLineBuffer, size_t max_line = kMaxLine);

  struct Outcome {
    bool end = false;                // end of input: nothing else is set
    std::optional<Request> request;  // a decoded line
    Status error;                    // undecodable or over-long line, read failure
  };
  // Neither request nor error nor end: an empty line; read again.
  Outcome Read();

  // The next raw line without decoding; false at the end of input. The view
  // is valid until the next call. Exposed for tests and benchmarks.
  bool NextLine(std::string_view* line, Status* error);

 private:
  bool Fill(Status* error);

  int fd_;
  size_t max_line_;
  std::vector<char> buf_;
  size_t start_ = 0;    // first unread byte
  size_t end_ = 0;      // one past the last buffered byte
  size_t scanned_ = 0;  // bytes after start_ already known to hold no line feed
  bool skipping_ = false;
  bool eof_ = false;
  bool failed_ = false;
};

}  // namespace pavik::protocol

#endif  // PAVIK_PROTOCOL_LINE_READER_H_
