// The transfer of download_update over libcurl.
//
// libcurl reports failures of the whole transfer as one code, while the
// tool tells a failed request ("HTTP request: ") from a failed body copy
// ("writing file: "). The header callback therefore notes when the headers
// of the response that carries the body are complete, and the body
// callback records why it stopped a transfer.
#include <fcntl.h>
#include <strings.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "tools/download/curl_api.h"
#include "tools/download/download.h"

namespace pavik::tools {
namespace {

constexpr char kUserAgent[] = "OstrelPavikBuilder-Updater/1.0";
constexpr long kMaxRedirects = 10;

struct EasyDeleter {
  const CurlApi* api;
  void operator()(CURL* h) const { api->easy_cleanup(h); }
};
using EasyHandle = std::unique_ptr<CURL, EasyDeleter>;

// State shared with the callbacks of one transfer.
struct Transfer {
  enum class Stop { kNone, kStatus, kCreate, kWrite, kTooBig };

  std::string dest;
  int fd = -1;
  int64_t bytes = 0;
  // The response whose headers are being read (several with redirects).
  int code = 0;
  std::string reason;
  bool has_location = false;
  // The headers of the response that carries the body are complete.
  bool final_headers = false;
  // Why a callback stopped the transfer; `cause` is the system's text.
  Stop stop = Stop::kNone;
  std::string cause;
};

bool startsWithNoCase(std::string_view s, std::string_view prefix) {
  if (s.size() < prefix.size()) return false;
  return strncasecmp(s.data(), prefix.data(), prefix.size()) == 0;
}

// "HTTP/1.1 404 Not Found", or "HTTP/2 404 " where the protocol has no
// reason phrase.
void readStatusLine(std::string_view line, Transfer& t) {
  t.code = 0;
  t.reason.clear();
  t.has_location = false;
  t.final_headers = false;
  const size_t sp = line.find(' ');
  if (sp == std::string_view::npos) return;
  std::string_view rest = line.substr(sp + 1);
  int code = 0;
  size_t i = 0;
  for (; i < rest.size() && i < 3 && rest[i] >= '0' && rest[i] <= '9'; ++i) {
    code = code * 10 + (rest[i] - '0');
  }
  t.code = code;
  rest = rest.substr(i);
  const size_t first = rest.find_first_not_of(' ');
  const size_t last = rest.find_last_not_of(" \r\n");
  if (first != std::string_view::npos && last != std::string_view::npos && last >= first) {
    t.reason = std::string(rest.substr(first, last - first + 1));
  }
}

size_t onHeader(char* data, size_t size, size_t count, void* user) {
  Transfer& t = *static_cast<Transfer*>(user);
  const std::string_view line(data, size * count);
  if (startsWithNoCase(line, "HTTP/")) {
    readStatusLine(line, t);
  } else if (startsWithNoCase(line, "Location:")) {
    t.has_location = true;
  } else if (line == "\r\n" || line == "\n") {
    // Informational answers and followed redirects are not the final one.
    const bool redirect = t.code / 100 == 3 && t.has_location;
    t.final_headers = t.code >= 200 && !redirect;
  }
  return size * count;
}

Status systemError() { return Status::Error(std::strerror(errno)); }

Status createFile(Transfer& t) {
  if (t.dest.find('\0') != std::string::npos) return Status::Error(std::strerror(EINVAL));
  t.fd = open(t.dest.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  return t.fd < 0 ? systemError() : Status::Ok();
}

Status writeAll(int fd, const char* data, size_t n) {
  while (n > 0) {
    const ssize_t w = write(fd, data, n);
    if (w < 0 && errno == EINTR) continue;
    if (w < 0) return systemError();
    data += w;
    n -= static_cast<size_t>(w);
  }
  return Status::Ok();
}

size_t stopWith(Transfer& t, Transfer::Stop why, std::string cause = "") {
  t.stop = why;
  t.cause = std::move(cause);
  return 0;  // anything but the offered size ends the transfer
}

size_t onBody(char* data, size_t size, size_t count, void* user) {
  Transfer& t = *static_cast<Transfer*>(user);
  const size_t n = size * count;
  if (t.fd < 0) {
    if (t.code != 200) return stopWith(t, Transfer::Stop::kStatus);
    if (Status s = createFile(t); !s.ok()) return stopWith(t, Transfer::Stop::kCreate, s.message());
  }
  if (t.bytes + static_cast<int64_t>(n) > kMaxDownloadBytes) {
    return stopWith(t, Transfer::Stop::kTooBig);
  }
  if (Status s = writeAll(t.fd, data, n); !s.ok()) {
    return stopWith(t, Transfer::Stop::kWrite, s.message());
  }
  t.bytes += static_cast<int64_t>(n);
  return n;
}

// Removes whatever the transfer wrote; nothing of a failed call may stay.
void discardFile(Transfer& t) {
  if (t.fd < 0) return;
  close(t.fd);
  t.fd = -1;
  unlink(t.dest.c_str());
}

// Trust: the system store, or the files OpenSSL programs are pointed at by
// SSL_CERT_FILE and SSL_CERT_DIR (libcurl names its own defaults otherwise).
Status setTrust(const CurlApi& api, CURL* h) {
  CURLcode rc = CURLE_OK;
  const char* file = std::getenv("SSL_CERT_FILE");
  const char* dir = std::getenv("SSL_CERT_DIR");
  if (file != nullptr && *file != '\0') {
    if (rc == CURLE_OK) rc = api.easy_setopt(h, CURLOPT_CAINFO, file);
    if (rc == CURLE_OK) rc = api.easy_setopt(h, CURLOPT_PROXY_CAINFO, file);
  }
  if (dir != nullptr && *dir != '\0') {
    if (rc == CURLE_OK) rc = api.easy_setopt(h, CURLOPT_CAPATH, dir);
    if (rc == CURLE_OK) rc = api.easy_setopt(h, CURLOPT_PROXY_CAPATH, dir);
  }
  return rc == CURLE_OK ? Status::Ok() : Status::Error(api.easy_strerror(rc));
}

// Proxies come from the environment (libcurl's default); redirects and the
// first request are https only.
Status configure(const CurlApi& api, CURL* h, Transfer& t, std::chrono::milliseconds deadline,
                 const std::string& url, char* errbuf) {
  CURLcode rc = api.easy_setopt(h, CURLOPT_URL, url.c_str());
  const auto set = [&](CURLoption opt, auto value) {
    if (rc == CURLE_OK) rc = api.easy_setopt(h, opt, value);
  };
  set(CURLOPT_ERRORBUFFER, errbuf);
  set(CURLOPT_HTTPGET, 1L);
  set(CURLOPT_NOSIGNAL, 1L);
  set(CURLOPT_PROTOCOLS_STR, "https");
  set(CURLOPT_REDIR_PROTOCOLS_STR, "https");
  set(CURLOPT_FOLLOWLOCATION, 1L);
  set(CURLOPT_MAXREDIRS, kMaxRedirects);
  set(CURLOPT_USERAGENT, kUserAgent);
  set(CURLOPT_ACCEPT_ENCODING, "");
  set(CURLOPT_TIMEOUT_MS, static_cast<long>(deadline.count()));
  set(CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  set(CURLOPT_HEADERFUNCTION, &onHeader);
  set(CURLOPT_HEADERDATA, &t);
  set(CURLOPT_WRITEFUNCTION, &onBody);
  set(CURLOPT_WRITEDATA, &t);
  if (rc != CURLE_OK) return Status::Error(api.easy_strerror(rc));
  return setTrust(api, h);
}

std::string curlFailure(const CurlApi& api, CURLcode rc, const char* errbuf) {
  return *errbuf != '\0' ? std::string(errbuf) : std::string(api.easy_strerror(rc));
}

Status badStatus(const Transfer& t) {
  return Status::Error("HTTP " + std::to_string(t.code) + " " + statusText(t.code, t.reason));
}

// Turns the end of a transfer into the tool's failure texts.
Result<int64_t> finish(const CurlApi& api, CURLcode rc, Transfer& t, const char* errbuf) {
  switch (t.stop) {
    case Transfer::Stop::kStatus:
      return badStatus(t);
    case Transfer::Stop::kCreate:
      return Status::Error("creating file: " + t.cause);
    case Transfer::Stop::kWrite:
      discardFile(t);
      return Status::Error("writing file: " + t.cause);
    case Transfer::Stop::kTooBig:
      discardFile(t);
      return Status::Error("file exceeds maximum size of " + std::to_string(kMaxDownloadBytes) +
                           " bytes");
    case Transfer::Stop::kNone:
      break;
  }
  if (rc != CURLE_OK) {
    const bool in_body = t.final_headers;
    discardFile(t);
    return Status::Error((in_body ? "writing file: " : "HTTP request: ") +
                         curlFailure(api, rc, errbuf));
  }
  if (t.code != 200) return badStatus(t);
  if (t.fd < 0) {  // an empty body never reached the body callback
    if (Status s = createFile(t); !s.ok()) return Status::Error("creating file: " + s.message());
  }
  const int fd = t.fd;
  t.fd = -1;
  if (close(fd) != 0) {
    const std::string cause = std::strerror(errno);
    unlink(t.dest.c_str());
    return Status::Error("writing file: " + cause);
  }
  return t.bytes;
}

}  // namespace

Result<int64_t> httpDownload(std::chrono::milliseconds deadline, const std::string& url,
                             const std::string& dest) {
  Result<const CurlApi*> api = Curl();
  if (!api.ok()) return api.status().Wrap("creating request: ");
  const CurlApi& curl = **api;
  EasyHandle h(curl.easy_init(), EasyDeleter{&curl});
  if (!h) return Status::Error("creating request: out of memory");
  Transfer t;
  t.dest = dest;
  char errbuf[CURL_ERROR_SIZE] = {0};
  if (Status s = configure(curl, h.get(), t, deadline, url, errbuf); !s.ok()) {
    return s.Wrap("creating request: ");
  }
  const CURLcode rc = curl.easy_perform(h.get());
  return finish(curl, rc, t, errbuf);
}

}  // namespace pavik::tools
