/*
 * Formats log records as key=value lines and writes them. Log picks a level name, prepends a local
 * timestamp, and passes the message and each attribute value through AppendLogValue, which quotes
 * and escapes only when NeedsQuoting asks for it. Both walk the text with Utf8Length one code
 * point at a time, so invalid bytes and control characters are found per sequence. The whole line
 * is built before the lock is taken, and only the write loop runs under it.
 */
#include "log/logger.h"

#include <sys/time.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>

namespace pavik::log {
namespace {

// Length of the valid UTF-8 sequence at s[i], 0 when invalid.
size_t Utf8Length(std::string_view s, size_t i, uint32_t* cp) {
  auto c = static_cast<unsigned char>(s[i]);
  // The lead byte sets the length: 0xE2 >> 4 is 14, so a sequence starting with it is 3 bytes
  // long; a continuation byte or 0xF8 and above gives 0.
  size_t len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
  if (len == 0 || i + len > s.size()) return 0;
  uint32_t v = len == 1 ? c : len == 2 ? (c & 0x1F) : len == 3 ? (c & 0x0F) : (c & 0x07);
  for (size_t k = 1; k < len; ++k) {
    auto cc = static_cast<unsigned char>(s[i + k]);
    if ((cc & 0xC0) != 0x80) return 0;
    v = (v << 6) | (cc & 0x3F);
  }
  static constexpr uint32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
  // Rejects overlong forms (a 2-byte sequence encoding less than 0x80), surrogates and values past
  // U+10FFFF.
  if (v < kMin[len] || v > 0x10FFFF || (v >= 0xD800 && v <= 0xDFFF)) return 0;
  *cp = v;
  return len;
}

// Excludes the C0 controls, DEL and the C1 range 0x80 to 0x9F.
bool Printable(uint32_t cp) { return cp >= 0x20 && cp != 0x7F && !(cp >= 0x80 && cp < 0xA0); }

bool NeedsQuoting(std::string_view v) {
  if (v.empty()) return true;
  for (size_t i = 0; i < v.size();) {
    uint32_t cp;
    size_t len = Utf8Length(v, i, &cp);
    if (len == 0) return true;
    if (cp == ' ' || cp == '"' || cp == '=' || !Printable(cp)) return true;
    i += len;
  }
  return false;
}

}  // namespace

// Items are joined unescaped and the value is escaped as a whole later, so {"a","b"} gives [a b],
// quoted for its space, while {"a"} gives [a] unquoted.
Attr::Attr(std::string_view k, const std::vector<std::string>& list) : key(k) {
  value = "[";
  for (size_t i = 0; i < list.size(); ++i) {
    if (i > 0) value += ' ';
    value += list[i];
  }
  value += ']';
}

void AppendLogValue(std::string& out, std::string_view v) {
  if (!NeedsQuoting(v)) {
    out += v;
    return;
  }
  static constexpr char kHex[] = "0123456789abcdef";
  out += '"';
  for (size_t i = 0; i < v.size();) {
    uint32_t cp;
    size_t len = Utf8Length(v, i, &cp);
    // Each invalid byte is written alone as \xHH, and the scan resumes at the next byte.
    if (len == 0) {
      auto b = static_cast<unsigned char>(v[i]);
      out += "\\x";
      out += kHex[b >> 4];
      out += kHex[b & 15];
      ++i;
      continue;
    }
    switch (cp) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        if (cp < 0x80 && !Printable(cp)) {
          out += "\\x";
          out += kHex[cp >> 4];
          out += kHex[cp & 15];
        } else if (!Printable(cp)) {
          char buf[12];
          std::snprintf(buf, sizeof buf, "\\u%04x", static_cast<unsigned>(cp));
          out += buf;
        } else {
          out.append(v.data() + i, len);
        }
    }
    i += len;
  }
  out += '"';
}

std::string LocalTimestamp() {
  struct timeval tv;
  gettimeofday(&tv, nullptr);
  struct tm tm;
  localtime_r(&tv.tv_sec, &tm);
  char buf[64];
  size_t n = std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%S", &tm);
  n += std::snprintf(buf + n, sizeof buf - n, ".%03d", static_cast<int>(tv.tv_usec / 1000));
  // tm_gmtoff is in seconds east of UTC; -16200 becomes "-04:30", and any leftover seconds are
  // dropped.
  long off = tm.tm_gmtoff;
  if (off == 0) {
    std::snprintf(buf + n, sizeof buf - n, "Z");
  } else {
    char sign = off < 0 ? '-' : '+';
    if (off < 0) off = -off;
    std::snprintf(buf + n, sizeof buf - n, "%c%02ld:%02ld", sign, off / 3600, (off % 3600) / 60);
  }
  return buf;
}

void Logger::Log(int level, std::string_view msg, std::initializer_list<Attr> attrs) {
  if (!Enabled(level)) return;
  // Levels between the named ones round down: 5 is WARN and -1 is DEBUG.
  const char* name = level >= kError  ? "ERROR"
                     : level >= kWarn ? "WARN"
                     : level >= kInfo ? "INFO"
                                      : "DEBUG";
  std::string line = "time=" + LocalTimestamp() + " level=" + name + " msg=";
  AppendLogValue(line, msg);
  for (const Attr& a : attrs) {
    line += ' ';
    line += a.key;
    line += '=';
    AppendLogValue(line, a.value);
  }
  line += '\n';
  std::lock_guard<std::mutex> lock(mu_);
  size_t done = 0;
  while (done < line.size()) {
    ssize_t n = ::write(fd_, line.data() + done, line.size() - done);
    if (n <= 0) break;  // nowhere left to report a failing log
    done += static_cast<size_t>(n);
  }
}

}  // namespace pavik::log
