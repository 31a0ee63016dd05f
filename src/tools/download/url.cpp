// URL handling of the download: the scheme check, the parse of https URLs
// and the name a file is saved under.
#include <memory>
#include <vector>

#include "tools/download/curl_api.h"
#include "tools/download/download.h"
#include "workspace/paths.h"

namespace pavik::tools {
namespace {

constexpr std::string_view kFallbackName = "download";

struct UrlDeleter {
  const CurlApi* api;
  void operator()(CURLU* h) const { api->url_cleanup(h); }
};
using UrlHandle = std::unique_ptr<CURLU, UrlDeleter>;

bool isAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

int hexValue(char c) {
  if (isDigit(c)) return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

bool hasControlCharacter(std::string_view s) {
  for (unsigned char c : s) {
    if (c < 0x20 || c == 0x7f) return true;
  }
  return false;
}

// The scheme of a URL reference: letters, then letters, digits, "+", "-" or
// "." up to the first ":". Anything else before a ":" makes the text a
// relative reference without scheme. A ":" in first place is an error.
Result<std::string> schemeOf(std::string_view text) {
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (isAsciiLetter(c)) continue;
    if (isDigit(c) || c == '+' || c == '-' || c == '.') {
      if (i == 0) return std::string();
      continue;
    }
    if (c == ':') {
      if (i == 0) return Status::Error("missing protocol scheme");
      return lower(text.substr(0, i));
    }
    return std::string();
  }
  return std::string();
}

// Replaces every "%XX" by its byte. With `strict`, a "%" not followed by two
// hexadecimal digits fails the decoding; otherwise it is kept as it is.
std::optional<std::string> percentDecode(std::string_view s, bool strict) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '%') {
      const bool room = i + 2 < s.size();
      const int hi = room ? hexValue(s[i + 1]) : -1;
      const int lo = room ? hexValue(s[i + 2]) : -1;
      if (hi >= 0 && lo >= 0) {
        out.push_back(static_cast<char>(hi * 16 + lo));
        i += 2;
        continue;
      }
      if (strict) return std::nullopt;
    }
    out.push_back(s[i]);
  }
  return out;
}

std::string curlUrlPart(const CurlApi& curl, CURLU* h, CURLUPart part) {
  char* value = nullptr;
  if (curl.url_get(h, part, &value, 0) != CURLUE_OK || value == nullptr) return "";
  std::string out(value);
  curl.free(value);
  return out;
}

std::string_view trimSpace(std::string_view s) {
  constexpr std::string_view kSpace = " \t\n\v\f\r";
  const size_t first = s.find_first_not_of(kSpace);
  if (first == std::string_view::npos) return {};
  return s.substr(first, s.find_last_not_of(kSpace) - first + 1);
}

}  // namespace

Result<ParsedURL> parseURL(std::string_view text) {
  if (hasControlCharacter(text)) return Status::Error("invalid control character in URL");
  Result<std::string> scheme = schemeOf(text);
  if (!scheme.ok()) return scheme.status();
  ParsedURL parsed;
  parsed.scheme = std::move(*scheme);
  if (parsed.scheme != "https") return parsed;

  Result<const CurlApi*> api = Curl();
  if (!api.ok()) return api.status();
  const CurlApi& curl = **api;
  UrlHandle h(curl.url(), UrlDeleter{&curl});
  if (!h) return Status::Error("out of memory");
  const std::string owned(text);
  if (CURLUcode rc = curl.url_set(h.get(), CURLUPART_URL, owned.c_str(), 0); rc != CURLUE_OK) {
    return Status::Error(curl.url_strerror(rc));
  }
  parsed.url = curlUrlPart(curl, h.get(), CURLUPART_URL);
  // The parser keeps escapes in the path; its decoded form keeps a "%" that
  // starts no valid escape as it is.
  parsed.path = *percentDecode(curlUrlPart(curl, h.get(), CURLUPART_PATH), /*strict=*/false);
  return parsed;
}

std::string filenameFromURL(const ParsedURL& url) {
  // Names that were encoded twice ("%2520") come out readable.
  const std::string path = percentDecode(url.path, /*strict=*/true).value_or(url.path);
  std::vector<std::string_view> pieces;
  size_t start = 0;
  while (true) {
    const size_t slash = path.find('/', start);
    pieces.emplace_back(std::string_view(path).substr(start, slash - start));
    if (slash == std::string::npos) break;
    start = slash + 1;
  }
  for (auto it = pieces.rbegin(); it != pieces.rend(); ++it) {
    const std::string_view piece = trimSpace(*it);
    if (!piece.empty() && piece.find('.') != std::string_view::npos) return std::string(piece);
  }
  return std::string(kFallbackName);
}

std::string saveName(std::string_view filename, const ParsedURL& url) {
  const std::string name = filename.empty() ? filenameFromURL(url) : std::string(filename);
  std::string base = workspace::Base(name);
  if (base == "." || base == ".." || base == "/") return std::string(kFallbackName);
  return base;
}

}  // namespace pavik::tools
