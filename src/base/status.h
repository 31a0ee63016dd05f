// Errors as values. Every failure in this server ends up as text in a reply,
// so a Status is either ok or carries the complete message; there is no
// hierarchy of error kinds.
#ifndef PAVIK_BASE_STATUS_H_
#define PAVIK_BASE_STATUS_H_

#include <cassert>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace pavik {

class [[nodiscard]] Status {
 public:
  // The default status is ok.
  Status() = default;
  static Status Ok() { return Status(); }
  static Status Error(std::string message) { return Status(std::move(message)); }

  bool ok() const { return !failed_; }
  // The whole message; empty for an ok status.
  const std::string& message() const { return message_; }

  // Returns a failed status whose message is `context` followed by this
  // one's message (context first, cause last).
  Status Wrap(std::string_view context) const { return Status(std::string(context) + message_); }

 private:
  explicit Status(std::string message) : failed_(true), message_(std::move(message)) {}

  bool failed_ = false;
  std::string message_;
};

// A value or a failed Status. Constructing from an ok Status is a bug.
template <typename T>
class [[nodiscard]] Result {
 public:
  Result(T value) : value_(std::move(value)) {}         // NOLINT: implicit by design
  Result(Status status) : status_(std::move(status)) {  // NOLINT: implicit by design
    assert(!status_.ok());
  }

  bool ok() const { return value_.has_value(); }
  const Status& status() const { return status_; }
  const std::string& message() const { return status_.message(); }

  // REQUIRES: ok().
  T& value() & { return *value_; }
  const T& value() const& { return *value_; }
  T&& value() && { return std::move(*value_); }
  T* operator->() { return &*value_; }
  const T* operator->() const { return &*value_; }
  T& operator*() { return *value_; }
  const T& operator*() const { return *value_; }

 private:
  std::optional<T> value_;
  Status status_;
};

}  // namespace pavik

#endif  // PAVIK_BASE_STATUS_H_
