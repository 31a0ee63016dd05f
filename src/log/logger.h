// The process logger: one key=value text line per record on standard error:
//   time=<local RFC 3339 with milliseconds> level=INFO msg="..." key=value ...
// A value is quoted (with backslash escapes) when it is empty or holds a
// space, a double quote, an equals sign or a non-printing character. A list
// is written as its items separated by single spaces inside brackets.
// Thread-safe: each record is one write under a lock.
#ifndef PAVIK_LOG_LOGGER_H_
#define PAVIK_LOG_LOGGER_H_

#include <initializer_list>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace pavik::log {

enum Level : int { kDebug = -4, kInfo = 0, kWarn = 4, kError = 8 };

struct Attr {
  Attr(std::string_view k, std::string_view v) : key(k), value(v) {}
  Attr(std::string_view k, const std::vector<std::string>& list);
  std::string key;
  std::string value;
};

class Logger {
 public:
  // Records below `min_level` are dropped. Writes to `fd` (standard error).
  explicit Logger(int min_level, int fd = 2) : min_level_(min_level), fd_(fd) {}

  void Log(int level, std::string_view msg, std::initializer_list<Attr> attrs = {});
  void Debug(std::string_view msg, std::initializer_list<Attr> attrs = {}) {
    Log(kDebug, msg, attrs);
  }
  void Info(std::string_view msg, std::initializer_list<Attr> attrs = {}) {
    Log(kInfo, msg, attrs);
  }
  void Error(std::string_view msg, std::initializer_list<Attr> attrs = {}) {
    Log(kError, msg, attrs);
  }
  bool Enabled(int level) const { return level >= min_level_; }
  int min_level() const { return min_level_; }

 private:
  int min_level_;
  int fd_;
  std::mutex mu_;
};

// Appends `v`, quoted and escaped when the rules above ask for it.
void AppendLogValue(std::string& out, std::string_view v);

// The current local time, e.g. "2026-12-15T08:09:39.123+01:00" ("Z" for a
// zero offset).
std::string LocalTimestamp();

}  // namespace pavik::log

#endif  // PAVIK_LOG_LOGGER_H_
