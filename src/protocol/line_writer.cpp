#include "protocol/line_writer.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace pavik::protocol {

Status LineWriter::Write(const Response& r) {
  std::string bytes;
  AppendResponseJson(bytes, r);
  bytes += '\n';
  std::lock_guard<std::mutex> lock(mu_);
  return WriteAll(bytes);
}

Status LineWriter::WriteAll(const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    // A pipe may take a large line in parts; the lock keeps the parts of one
    // line together.
    ssize_t n = ::write(fd_, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return Status::Error(std::string("write standard output: ") + std::strerror(errno));
    }
    done += static_cast<size_t>(n);
  }
  return Status::Ok();
}

}  // namespace pavik::protocol
