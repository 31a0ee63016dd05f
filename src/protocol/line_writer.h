// Writes responses, one line each. Thread-safe: `mu_` makes each response
// one uninterrupted write, so lines never interleave.
#ifndef PAVIK_PROTOCOL_LINE_WRITER_H_
#define PAVIK_PROTOCOL_LINE_WRITER_H_

#include <sys/uio.h>

#include <mutex>

#include "base/status.h"
#include "protocol/records.h"

namespace pavik::protocol {

class LineWriter {
 public:
  // Does not take ownership of `fd`.
  explicit LineWriter(int fd) : fd_(fd) {}

  // Encodes `r`, appends a line feed and writes the bytes under the lock.
  // A failed write is returned; the line may then be lost.
  Status Write(const Response& r);

 private:
  // Writes the parts in order, as one write where the stream takes it whole.
  Status WriteAll(struct iovec* parts, int count);

  int fd_;
  std::mutex mu_;
};

}  // namespace pavik::protocol

#endif  // PAVIK_PROTOCOL_LINE_WRITER_H_
