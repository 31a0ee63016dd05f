// The download_update tool: fetches one file over HTTPS into a fresh
// temporary directory. It is the one tool that works outside the workspace.
//
// The HTTP client (libcurl) is loaded, and its process-wide state set up, by
// the first parse of an https URL or the first download (curl_api.h); the
// dispatcher thread makes these calls while no other thread of the server
// runs, as that set-up requires.
#ifndef PAVIK_TOOLS_DOWNLOAD_DOWNLOAD_H_
#define PAVIK_TOOLS_DOWNLOAD_DOWNLOAD_H_

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/status.h"

namespace pavik::tools {

// Internal steps, exposed for tests.

inline constexpr int64_t kMaxDownloadBytes = 524288000;  // 500 MiB, accepted exactly

// A URL as far as the tool needs it. `scheme` is lower-cased and empty when
// the text has none; `url` and `path` are set only for https URLs: the
// normalised URL text to request, and the path as the parser decodes it.
struct ParsedURL {
  std::string scheme;
  std::string url;
  std::string path;
};

// Parses `text` as a URL reference. Fails with the parser's description
// (control characters, a missing scheme before ":", a malformed https URL).
// Only https URLs are checked in full; for other schemes only the scheme is
// taken, since no request is made for them.
Result<ParsedURL> parseURL(std::string_view text);

// The last non-empty piece of the (once more percent-decoded) path that
// contains a ".", trimmed of white space; "download" when there is none.
std::string filenameFromURL(const ParsedURL& url);

// The name the file is saved under: `filename` when non-empty, else
// filenameFromURL, reduced to its last path element; "download" when that
// is ".", ".." or "/", so the file never lands outside its directory.
std::string saveName(std::string_view filename, const ParsedURL& url);

// The deadline: 120 s when absent, else `timeout_ms` clamped to 5 s..600 s.
std::chrono::milliseconds downloadDeadline(std::optional<int64_t> timeout_ms);

// The response's status text: the code and the reason phrase of the status
// line, or the standard phrase for the code when the line carries none (as
// in HTTP/2), e.g. "404 Not Found".
std::string statusText(int code, std::string_view reason);

// GETs `url` into a new file `dest` within `deadline` (the one limit on the
// whole transfer) and returns the number of bytes saved. On failure `dest`
// does not exist afterwards and the message is one of "creating request: ",
// "HTTP request: ", "HTTP %d %s", "creating file: ", "writing file: " with
// the cause, or "file exceeds maximum size of 524288000 bytes".
// REQUIRES: the directory of `dest` exists. Blocks the calling thread.
Result<int64_t> httpDownload(std::chrono::milliseconds deadline, const std::string& url,
                             const std::string& dest);

}  // namespace pavik::tools

#endif  // PAVIK_TOOLS_DOWNLOAD_DOWNLOAD_H_
