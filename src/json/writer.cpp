/*
 * Serializes Value trees to compact JSON and repairs UTF-8. One scanner, templated on whether to
 * escape, serves both AppendString, which quotes and escapes text, and SanitizeUtf8, which only
 * replaces invalid bytes with U+FFFD for the decoder. AppendValue recurses through lists, maps and
 * records, and raw JSON is copied with the white space outside strings removed. Output is appended
 * to the caller's string, so nested values share one buffer.
 */
#include "json/writer.h"

#include <array>
#include <cstdint>
#include <cstring>

#include "base/utf8.h"

namespace pavik::json {
namespace {

// 0: byte passes through; 1: needs an escape; 2: first byte of a multi-byte
// sequence (or an invalid byte) that must be checked.
constexpr std::array<uint8_t, 256> MakeClassTable() {
  // Class 1 covers control characters, the quote, the backslash and <, > and &. Class 2 covers
  // every byte from 0x80 up.
  std::array<uint8_t, 256> t{};
  for (int c = 0; c < 0x20; ++c) t[c] = 1;
  t['"'] = 1;
  t['\\'] = 1;
  t['<'] = 1;
  t['>'] = 1;
  t['&'] = 1;
  for (int c = 0x80; c < 0x100; ++c) t[c] = 2;
  return t;
}
constexpr std::array<uint8_t, 256> kClass = MakeClassTable();

constexpr char kHex[] = "0123456789abcdef";
constexpr char kReplacement[] = "\xEF\xBF\xBD";

void AppendEscape(std::string& out, unsigned char c) {
  switch (c) {
    case '"':
      out += "\\\"";
      return;
    case '\\':
      out += "\\\\";
      return;
    case '\b':
      out += "\\b";
      return;
    case '\f':
      out += "\\f";
      return;
    case '\n':
      out += "\\n";
      return;
    case '\r':
      out += "\\r";
      return;
    case '\t':
      out += "\\t";
      return;
    default: {
      char buf[6] = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 15]};
      out.append(buf, 6);
    }
  }
}

// Bytes of a maximal invalid prefix at s[i]: the lead byte plus the
// continuation bytes that could still have belonged to it. This gives one
// U+FFFD per maximal subpart, as the Unicode standard recommends.
size_t InvalidLength(const unsigned char* s, size_t n, size_t i) {
  // For E2 82 followed by 'a', E2 wants three bytes, 82 is in range and 'a' stops the scan, so two
  // bytes yield one U+FFFD. For E0 80, 80 is below the raised bound A0, so only E0 is consumed and
  // 80 gets its own replacement.
  unsigned char c = s[i];
  size_t want;
  unsigned char lo = 0x80, hi = 0xBF;
  if (c >= 0xC2 && c <= 0xDF) {
    want = 2;
  } else if (c >= 0xE0 && c <= 0xEF) {
    want = 3;
    if (c == 0xE0) lo = 0xA0;
    if (c == 0xED) hi = 0x9F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    want = 4;
    if (c == 0xF0) lo = 0x90;
    if (c == 0xF4) hi = 0x8F;
  } else {
    // Continuation bytes, C0, C1 and bytes from F5 up cannot start a sequence, so each is replaced
    // on its own.
    return 1;
  }
  size_t k = 1;
  if (i + k < n && s[i + k] >= lo && s[i + k] <= hi) {
    ++k;
    while (k < want && i + k < n && (s[i + k] & 0xC0) == 0x80) ++k;
  }
  return k;
}

template <bool kEscape>
void AppendUtf8(std::string& out, std::string_view in) {
  const auto* s = reinterpret_cast<const unsigned char*>(in.data());
  const size_t n = in.size();
  // Unchanged bytes are not copied one at a time. run marks where the pending verbatim span
  // begins, and that span is flushed before each escape or replacement and once at the end.
  size_t run = 0;  // start of the pending run of bytes copied verbatim
  size_t i = 0;
  while (i < n) {
    // Fast scan over plain ASCII, eight bytes at a time.
    while (i + 8 <= n) {
      uint64_t w;
      std::memcpy(&w, s + i, 8);
      if (kEscape) {
        if (kClass[s[i]] | kClass[s[i + 1]] | kClass[s[i + 2]] | kClass[s[i + 3]] |
            kClass[s[i + 4]] | kClass[s[i + 5]] | kClass[s[i + 6]] | kClass[s[i + 7]]) {
          break;
        }
      } else if (w & 0x8080808080808080ULL) {
        break;
      }
      i += 8;
    }
    if (i >= n) break;
    unsigned char c = s[i];
    uint8_t cls = kEscape ? kClass[c] : (c >= 0x80 ? 2 : 0);
    if (cls == 0) {
      ++i;
      continue;
    }
    if (cls == 1) {
      out.append(in.data() + run, i - run);
      AppendEscape(out, c);
      run = ++i;
      continue;
    }
    // A zero length means the sequence at i is invalid or cut short. It is replaced once and
    // skipped by its maximal invalid prefix.
    size_t len = Utf8SequenceLength(in, i);
    if (len == 0) {
      out.append(in.data() + run, i - run);
      out.append(kReplacement, 3);
      i += InvalidLength(s, n, i);
      run = i;
      continue;
    }
    // U+2028 and U+2029 are valid inside JSON strings but are escaped here when kEscape is set.
    if (kEscape && len == 3 && c == 0xE2 && s[i + 1] == 0x80 &&
        (s[i + 2] == 0xA8 || s[i + 2] == 0xA9)) {
      out.append(in.data() + run, i - run);
      out += s[i + 2] == 0xA8 ? "\\u2028" : "\\u2029";
      i += 3;
      run = i;
      continue;
    }
    i += len;
  }
  out.append(in.data() + run, n - run);
}

bool IsJsonSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

}  // namespace

void AppendString(std::string& out, std::string_view s) {
  // Reserves for the unescaped size plus the two quotes; escapes may still grow the string.
  out.reserve(out.size() + s.size() + 2);
  out += '"';
  AppendUtf8<true>(out, s);
  out += '"';
}

std::string SanitizeUtf8(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  AppendUtf8<false>(out, s);
  return out;
}

// Outside string tokens every JSON white-space byte is dropped. String tokens are copied whole,
// with a backslash skipping the next character so an escaped quote does not end the token; an
// unterminated string is copied to the end.
void AppendCompactRaw(std::string& out, std::string_view raw) {
  size_t i = 0;
  const size_t n = raw.size();
  while (i < n) {
    char c = raw[i];
    if (IsJsonSpace(c)) {
      ++i;
      continue;
    }
    if (c != '"') {
      out += c;
      ++i;
      continue;
    }
    // Copy a string token verbatim, escapes included.
    size_t j = i + 1;
    while (j < n && raw[j] != '"') j += raw[j] == '\\' ? 2 : 1;
    j = j < n ? j + 1 : n;
    out.append(raw.data() + i, j - i);
    i = j;
  }
}

namespace {

// Members of a map (already in key order) or a record (in its own order).
template <typename Members>
void AppendMembers(std::string& out, const Members& members) {
  out += '{';
  bool first = true;
  for (const auto& [key, item] : members) {
    if (!first) out += ',';
    first = false;
    AppendString(out, key);
    out += ':';
    AppendValue(out, item);
  }
  out += '}';
}

}  // namespace

// Integers are written in decimal through std::to_string. Maps are emitted in key order and
// records in insertion order, both through AppendMembers.
void AppendValue(std::string& out, const Value& v) {
  switch (v.kind()) {
    case Value::Kind::kNull:
      out += "null";
      return;
    case Value::Kind::kBool:
      out += v.as_bool() ? "true" : "false";
      return;
    case Value::Kind::kInt:
      out += std::to_string(v.as_int());
      return;
    case Value::Kind::kString:
      AppendString(out, v.as_string());
      return;
    case Value::Kind::kList: {
      out += '[';
      bool first = true;
      for (const Value& item : v.as_list()) {
        if (!first) out += ',';
        first = false;
        AppendValue(out, item);
      }
      out += ']';
      return;
    }
    case Value::Kind::kMap:
      AppendMembers(out, v.as_map());
      return;
    case Value::Kind::kRecord:
      AppendMembers(out, v.as_record());
      return;
    case Value::Kind::kRaw:
      AppendCompactRaw(out, v.as_raw().text);
      return;
  }
}

std::string Encode(const Value& v) {
  std::string out;
  AppendValue(out, v);
  return out;
}

}  // namespace pavik::json
