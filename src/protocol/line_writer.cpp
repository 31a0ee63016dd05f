/*
 * Writes each response as up to three gathered buffers: head, the result text where it lies, and
 * tail, so a large result is never copied into one string.
 */
#include "protocol/line_writer.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace pavik::protocol {

Status LineWriter::Write(const Response& r) {
  std::string head, tail;
  AppendResponseParts(head, tail, r);
  tail += '\n';
  const std::string* result = r.result_json ? &*r.result_json : nullptr;
  struct iovec parts[3] = {
      {head.data(), head.size()},
      {result ? const_cast<char*>(result->data()) : nullptr, result ? result->size() : 0},
      {tail.data(), tail.size()},
  };
  std::lock_guard<std::mutex> lock(mu_);
  return WriteAll(parts, 3);
}

Status LineWriter::WriteAll(struct iovec* parts, int count) {
  while (count > 0) {
    // A pipe may take a large line in parts; the lock keeps the parts of one
    // line together.
    ssize_t n = ::writev(fd_, parts, count);
    if (n < 0) {
      if (errno == EINTR) continue;
      return Status::Error(std::string("write standard output: ") + std::strerror(errno));
    }
    auto done = static_cast<size_t>(n);
    // Drops the parts that were written in full, including an empty result part: with lengths 20,
    // 0 and 5 and 22 bytes written, the first two go, and the last starts 2 bytes in with 3 left.
    while (count > 0 && done >= parts->iov_len) {
      done -= parts->iov_len;
      ++parts;
      --count;
    }
    if (count > 0) {
      parts->iov_base = static_cast<char*>(parts->iov_base) + done;
      parts->iov_len -= done;
    }
  }
  return Status::Ok();
}

}  // namespace pavik::protocol
