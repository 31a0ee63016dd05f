#include "tools/search/file_search.h"

#include <re2/re2.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <new>

#include "base/utf8.h"
#include "json/writer.h"
#include "tools/search/big_buffer.h"
#include "tools/search/byte_scan.h"

namespace pavik::tools {
namespace {

// The first read of a file is this large, so that a big binary file costs
// one read before the NUL sniff rejects it.
constexpr size_t kFirstRead = size_t{64} * 1024;
// Room for the compiled expression and its DFA caches.
constexpr int64_t kRegexMemory = 64 << 20;

re2::RE2::Options RegexOptions(bool never_nl) {
  re2::RE2::Options o;
  o.set_log_errors(false);
  o.set_max_mem(kRegexMemory);
  o.set_never_nl(never_nl);
  return o;
}

// Bytes of the UTF-8 character at s[i], 1 for a byte that does not start a
// valid sequence (the find-all rule steps over one character after an empty
// match).
size_t CharWidth(std::string_view s, size_t i) {
  const size_t len = Utf8SequenceLength(s, i);
  return len == 0 ? 1 : len;
}

void AppendInt(std::string& out, int64_t v) {
  char buf[24];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, end);
}

// End of the searchable part: the start of the first line too long for the
// line buffer, or the whole content.
size_t SearchLimit(std::string_view content) {
  if (content.size() < kMaxLineBytes) return content.size();
  size_t pos = 0;
  for (;;) {
    const void* nl = std::memchr(content.data() + pos, '\n', content.size() - pos);
    const size_t end = nl ? static_cast<const char*>(nl) - content.data() : content.size();
    if (end - pos >= kMaxLineBytes) return pos;
    if (nl == nullptr) return content.size();
    pos = end + 1;
  }
}

Grep::Strategy ChooseStrategy(const PatternLiterals& lit) {
  const std::string& r = lit.required;
  if (lit.exact && !r.empty()) return Grep::Strategy::kExactLiteral;
  // A single common byte would flag most lines; the expression itself
  // finds candidates faster then.
  const bool useful = r.size() >= 2 || (r.size() == 1 && ByteFrequencyRank(r[0]) < 180);
  if (useful) return Grep::Strategy::kRequiredLiteral;
  if (!lit.line_anchors) return Grep::Strategy::kWholeBuffer;
  return Grep::Strategy::kEveryLine;
}

}  // namespace

Result<std::unique_ptr<const Grep>> Grep::New(std::string_view pattern, bool fold_case,
                                              bool content, int64_t context_lines) {
  std::unique_ptr<Grep> g(new Grep());
  g->expression_ = fold_case ? "(?i)" + std::string(pattern) : std::string(pattern);
  re2::RE2 check(g->expression_, RegexOptions(false));
  if (!check.ok()) return Status::Error(check.error());
  g->fold_case_ = fold_case;
  g->content_ = content;
  g->context_lines_ = context_lines;
  g->literals_ = AnalyzePattern(pattern, fold_case);
  g->strategy_ = ChooseStrategy(g->literals_);
  if (g->strategy_ == Strategy::kWholeBuffer) {
    re2::RE2 multi("(?m)" + g->expression_, RegexOptions(true));
    if (!multi.ok()) g->strategy_ = Strategy::kEveryLine;
  }
  return std::unique_ptr<const Grep>(std::move(g));
}

// One search over one file's content.
class Searcher::Pass {
 public:
  Pass(Searcher& s, std::string_view content, std::string_view path, FileOutput out)
      : s_(s), base_(content.data()), limit_(SearchLimit(content)), path_(path), out_(out) {
    if (s_.grep_.content()) json::AppendString(path_json_, path);
  }

  int64_t Run(Grep::Strategy strategy) {
    switch (strategy) {
      case Grep::Strategy::kExactLiteral:
        ExactLiteral();
        break;
      case Grep::Strategy::kRequiredLiteral:
        RequiredLiteral();
        break;
      case Grep::Strategy::kWholeBuffer:
        WholeBuffer();
        break;
      case Grep::Strategy::kEveryLine:
        EveryLine();
        break;
    }
    return count_;
  }

 private:
  std::string_view Region() const { return {base_, limit_}; }

  // Start of the line holding `p`; no line starts between floor_ and it
  // except those after the last line feed.
  size_t LineStart(size_t p) const {
    const char* nl = FindLastNewline(base_ + floor_, base_ + p);
    return nl ? static_cast<size_t>(nl - base_) + 1 : floor_;
  }
  // Position of the line feed that ends the line holding `p`, or limit_.
  size_t LineEnd(size_t p) const {
    const void* nl = std::memchr(base_ + p, '\n', limit_ - p);
    return nl ? static_cast<size_t>(static_cast<const char*>(nl) - base_) : limit_;
  }
  size_t DropCr(size_t start, size_t end) const {
    return end > start && base_[end - 1] == '\r' ? end - 1 : end;
  }

  // The literal is the whole expression: its occurrences are the matches.
  void ExactLiteral() {
    const LiteralFinder& f = *s_.finder_;
    size_t line_start = 0, line_end = 0;  // the current line, empty at first
    bool have_line = false;
    for (size_t q = f.Find(Region(), 0); q != std::string_view::npos;
         q = f.Find(Region(), q + f.size())) {
      if (!s_.grep_.content()) {
        ++count_;
        continue;
      }
      if (!have_line || q >= line_end) {
        if (have_line) floor_ = line_end + 1;
        line_start = LineStart(q);
        line_end = LineEnd(q);
        have_line = true;
      }
      Emit(line_start, q, q + f.size());
    }
  }

  void RequiredLiteral() {
    const LiteralFinder& f = *s_.finder_;
    size_t from = 0;
    for (;;) {
      const size_t q = f.Find(Region(), from);
      if (q == std::string_view::npos) return;
      const size_t start = LineStart(q);
      const size_t end = LineEnd(q);
      MatchLine(start, DropCr(start, end));
      if (end >= limit_) return;
      from = floor_ = end + 1;
    }
  }

  // The multi-line expression finds the next line that may match; the
  // exact rule then runs on that line alone.
  void WholeBuffer() {
    if (s_.grep_.literals().has_dollar && std::memchr(base_, '\r', limit_) != nullptr) {
      // "$" must see the end of a line before a carriage return, which the
      // multi-line form cannot.
      EveryLine();
      return;
    }
    const re2::StringPiece region(base_, limit_);
    size_t pos = 0;
    while (pos <= limit_) {
      re2::StringPiece m;
      if (!s_.buffer_re_->Match(region, pos, limit_, re2::RE2::UNANCHORED, &m, 1)) return;
      const size_t at = static_cast<size_t>(m.data() - base_);
      if (at == limit_ && (limit_ == 0 || base_[limit_ - 1] == '\n')) return;  // past the last line
      const size_t start = LineStart(at);
      const size_t end = LineEnd(at);
      MatchLine(start, DropCr(start, end));
      if (end >= limit_) return;
      pos = floor_ = end + 1;
    }
  }

  void EveryLine() {
    size_t start = 0;
    while (start < limit_) {
      const size_t end = LineEnd(start);
      MatchLine(start, DropCr(start, end));
      start = end + 1;
    }
  }

  // All successive matches of the exact expression in the line [start, end),
  // with the empty-match rule of find-all.
  void MatchLine(size_t start, size_t end) {
    const re2::StringPiece line(base_ + start, end - start);
    const size_t n = end - start;
    size_t pos = 0;
    size_t prev_end = SIZE_MAX;
    while (pos <= n) {
      re2::StringPiece m;
      if (!s_.line_re_->Match(line, pos, n, re2::RE2::UNANCHORED, &m, 1)) return;
      const size_t ms = static_cast<size_t>(m.data() - line.data());
      const size_t me = ms + m.size();
      bool accept = true;
      if (me == pos) {  // an empty match here
        accept = ms != prev_end;
        pos += pos < n ? CharWidth(std::string_view(line.data(), n), pos) : 1;
      } else {
        pos = me;
      }
      prev_end = me;
      if (accept) Emit(start, start + ms, start + me);
    }
  }

  int64_t LineNumber(size_t line_start) {
    number_ += static_cast<int64_t>(CountNewlines(base_ + numbered_, base_ + line_start));
    numbered_ = line_start;
    return number_;
  }

  // One match [ms, me) in the line that starts at `start`.
  void Emit(size_t start, size_t ms, size_t me) {
    ++count_;
    if (!s_.grep_.content()) return;
    const int64_t number = LineNumber(start);
    const std::string_view match(base_ + ms, me - ms);
    std::string& text = *out_.text;
    std::string& json = *out_.json;
    ReserveRoom(text, path_.size() + match.size() + 48);
    ReserveRoom(json, path_json_.size() + match.size() * 6 + 80);
    text.append(path_);
    text += ':';
    AppendInt(text, number);
    text += ':';
    AppendInt(text, static_cast<int64_t>(ms - start + 1));
    text += ": ";
    text.append(match);
    text += '\n';
    json += "{\"path\":";
    json += path_json_;
    json += ",\"line\":";
    AppendInt(json, number);
    json += ",\"column\":";
    AppendInt(json, static_cast<int64_t>(ms - start + 1));
    json += ",\"match\":";
    json::AppendString(json, match);
    if (s_.grep_.context_lines() > 0) AppendContext(start, number);
    json += "},";
  }

  // "context": the lines from `context_lines` before the match line to as
  // many after it, clipped to the file; counted by walking line feeds, so no
  // index arithmetic can overflow.
  void AppendContext(size_t match_start, int64_t match_number) {
    const int64_t c = s_.grep_.context_lines();
    size_t a = match_start;
    int64_t number = match_number;
    for (int64_t k = 0; k < c && a > 0; ++k) {
      const char* nl = FindLastNewline(base_, base_ + a - 1);
      a = nl ? static_cast<size_t>(nl - base_) + 1 : 0;
      --number;
    }
    std::string& json = *out_.json;
    json += ",\"context\":[";
    int64_t left = c;
    for (bool first = true;; first = false) {
      const size_t b = LineEnd(a);
      ReserveRoom(json, (b - a) * 6 + 64);
      if (!first) json += ',';
      json += "{\"number\":";
      AppendInt(json, number);
      json += ",\"text\":";
      json::AppendString(json, std::string_view(base_ + a, DropCr(a, b) - a));
      json += '}';
      if (a > match_start) --left;
      if ((a >= match_start && left == 0) || b + 1 >= limit_) break;
      a = b + 1;
      ++number;
    }
    json += ']';
  }

  Searcher& s_;
  const char* base_;
  size_t limit_;
  std::string_view path_;
  FileOutput out_;
  std::string path_json_;
  int64_t count_ = 0;
  size_t floor_ = 0;     // a line start at or before every later candidate
  size_t numbered_ = 0;  // a line start whose number is number_
  int64_t number_ = 1;
};

Searcher::Searcher(const Grep& grep) : grep_(grep) {
  line_re_ = std::make_unique<re2::RE2>(grep.expression(), RegexOptions(false));
  switch (grep.strategy()) {
    case Grep::Strategy::kExactLiteral:
    case Grep::Strategy::kRequiredLiteral:
      finder_ = std::make_unique<LiteralFinder>(grep.literals().required, grep.fold_case());
      break;
    case Grep::Strategy::kWholeBuffer:
      buffer_re_ = std::make_unique<re2::RE2>("(?m)" + grep.expression(), RegexOptions(true));
      break;
    case Grep::Strategy::kEveryLine:
      break;
  }
}

Searcher::~Searcher() = default;

int64_t Searcher::SearchContent(std::string_view content, std::string_view path, FileOutput out) {
  last_strategy_ = grep_.strategy();
  if (std::memchr(content.data(), 0, std::min(content.size(), kSniffBytes)) != nullptr) return 0;
  return Pass(*this, content, path, out).Run(grep_.strategy());
}

int64_t Searcher::SearchFile(int fd, std::string_view path, FileOutput out) {
  size_t size = 0;
  try {
    if (!ReadAll(fd, &size)) return 0;
    return SearchContent(std::string_view(buf_.get(), size), path, out);
  } catch (const std::bad_alloc&) {
    // A file too large for memory is passed over like an unreadable one.
    return 0;
  }
}

// Makes room for `want` bytes, keeping the first `keep` bytes of buf_.
void Searcher::Reserve(size_t want, size_t keep) {
  if (cap_ >= want) return;
  const size_t cap = std::max(want, cap_ * 2);
  std::unique_ptr<char[]> bigger(new char[cap]);
  AdviseHugePages(bigger.get(), cap);
  if (keep > 0) std::memcpy(bigger.get(), buf_.get(), keep);
  buf_ = std::move(bigger);
  cap_ = cap;
}

// Reads the whole file into buf_. False for a non-regular file, a failed
// first read or a NUL byte in the first kSniffBytes; a later read error
// keeps what was read before it. The size the system reports ends the
// reading (a file that grows meanwhile is read as it was); a file that
// reports no size is read to its end.
bool Searcher::ReadAll(int fd, size_t* size) {
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return false;
  const size_t expected = static_cast<size_t>(std::max<off_t>(st.st_size, 0));
  size_t total = 0;
  size_t target = expected > 0 ? std::min(expected, kFirstRead) : kFirstRead;
  for (bool first = true;; first = false) {
    Reserve(target, total);
    bool more = true;
    while (total < target) {
      const ssize_t n = read(fd, buf_.get() + total, target - total);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && total == 0) return false;
      if (n <= 0) {
        more = false;
        break;
      }
      total += static_cast<size_t>(n);
    }
    if (first && std::memchr(buf_.get(), 0, std::min(total, kSniffBytes)) != nullptr) return false;
    if (!more || (expected > 0 && total >= expected)) break;
    target = expected > total ? expected : total * 2;
  }
  *size = total;
  return true;
}

}  // namespace pavik::tools
