/*
 * Frames input into lines over one growing buffer and decodes them into requests. NextLine scans
 * for line feeds between start_ and end_, remembering in scanned_ how far it has already looked,
 * and calls Fill to compact the buffer and read more when none is found. skipping_ drops the rest
 * of an over-long line, and failed_ turns a reported read failure into the end of input. Read
 * wraps NextLine and hands each non-empty line to DecodeRequest.
 */
#include "protocol/line_reader.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace pavik::protocol {
namespace {

std::string_view DropCR(std::string_view s) {
  if (!s.empty() && s.back() == '\r') s.remove_suffix(1);
  return s;
}

}  // namespace

LineReader::LineReader(int fd, size_t initial_buffer, size_t max_line)
    : fd_(fd), max_line_(max_line), buf_(std::min(initial_buffer, max_line)) {}

// Makes room and reads more bytes. False at the end of input or on failure
// (then *error is set).
bool LineReader::Fill(Status* error) {
  if (start_ > 0) {
    std::memmove(buf_.data(), buf_.data() + start_, end_ - start_);
    end_ -= start_;
    start_ = 0;
  }
  // Growth doubles up to max_line_: with 4 and 64 the buffer goes 4, 8, 16, 32, 64. A full buffer
  // of max_line_ unread bytes is not reached here, because NextLine reports such a line first.
  if (end_ == buf_.size()) buf_.resize(std::min(buf_.size() * 2, max_line_));
  for (;;) {
    ssize_t n = ::read(fd_, buf_.data() + end_, buf_.size() - end_);
    if (n > 0) {
      end_ += static_cast<size_t>(n);
      return true;
    }
    if (n == 0) {
      eof_ = true;
      return false;
    }
    if (errno == EINTR) continue;
    *error = Status::Error(std::string("read standard input: ") + std::strerror(errno));
    failed_ = true;
    return false;
  }
}

bool LineReader::NextLine(std::string_view* line, Status* error) {
  *error = Status::Ok();
  for (;;) {
    if (failed_) return false;
    const char* base = buf_.data() + start_;
    size_t pending = end_ - start_;
    const void* lf = std::memchr(base + scanned_, '\n', pending - scanned_);
    if (lf != nullptr) {
      size_t len = static_cast<const char*>(lf) - base;
      start_ += len + 1;
      scanned_ = 0;
      if (skipping_) {
        skipping_ = false;
        continue;
      }
      *line = DropCR(std::string_view(base, len));
      return true;
    }
    // Bytes already searched are not searched again after the next Fill.
    scanned_ = pending;
    if (skipping_) {
      start_ = end_ = scanned_ = 0;
    } else if (pending >= max_line_) {
      // No room left for the line feed: the line is too long.
      start_ = end_ = scanned_ = 0;
      skipping_ = true;
      *error = Status::Error("line exceeds the maximum length of " + std::to_string(max_line_) +
                             " bytes");
      *line = std::string_view();
      return true;
    }
    // A read failure yields one empty line carrying the error; the next call sees failed_ and
    // returns false.
    if (eof_ || !Fill(error)) {
      if (!error->ok()) {
        *line = std::string_view();
        return true;
      }
      if (end_ > start_ && !skipping_) {
        *line = DropCR(std::string_view(buf_.data() + start_, end_ - start_));
        start_ = end_;
        scanned_ = 0;
        return true;
      }
      return false;
    }
  }
}

LineReader::Outcome LineReader::Read() {
  Outcome out;
  std::string_view line;
  Status error;
  if (!NextLine(&line, &error)) {
    out.end = true;
    return out;
  }
  if (!error.ok()) {
    out.error = error;
    return out;
  }
  if (line.empty()) return out;
  Result<Request> r = DecodeRequest(line);
  if (!r.ok()) {
    out.error = r.status();
    return out;
  }
  out.request = std::move(r).value();
  return out;
}

}  // namespace pavik::protocol
