// The download_update tool: argument checks, the temporary directory, and
// the result built around one httpDownload.
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "json/decode.h"
#include "tools/catalog/catalog.h"
#include "tools/download/download.h"
#include "workspace/paths.h"

namespace pavik::tools {
namespace {

constexpr int64_t kDefaultTimeoutMs = 120000;
// kMinTimeoutMs matches the minimum of 5000 announced in the input schema.
constexpr int64_t kMinTimeoutMs = 5000;
constexpr int64_t kMaxTimeoutMs = 600000;
// mkdtemp replaces the trailing six X's in place and fails unless the pattern ends in exactly
// these.
constexpr std::string_view kDirPattern = "ostrelpavik-update-XXXXXX";

struct downloadUpdateArgs {
  std::string url;
  std::string filename;
  // Stays empty when the argument is missing; downloadDeadline turns that into the default.
  std::optional<int64_t> timeout_ms;
};

// TMPDIR, else /tmp, made absolute so the reported path is one.
std::string tempRoot() {
  const char* env = std::getenv("TMPDIR");
  std::string root = (env != nullptr && *env != '\0') ? env : "/tmp";
  if (workspace::IsAbs(root)) return root;
  // If the working directory cannot be read (longer than this buffer, or removed), the relative
  // root is returned as it is.
  char cwd[4096];
  if (getcwd(cwd, sizeof cwd) == nullptr) return root;
  return workspace::Join(cwd, root);
}

// A fresh directory only this user can enter (mkdtemp creates it 0700).
Result<std::string> makeTempDir() {
  std::string path = workspace::Join(tempRoot(), kDirPattern);
  // mkdtemp writes the generated name into `path` through data(), so the returned path names the
  // directory it created.
  if (mkdtemp(path.data()) == nullptr) {
    return Status::Error("mkdir " + path + ": " + std::strerror(errno));
  }
  return path;
}

void removeTree(const std::string& dir) {
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);  // best effort: the failure is what gets reported
}

int64_t elapsedMs(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                               start)
      .count();
}

// Checks run in order and the first failure is reported; no directory exists until every argument
// check has passed, so early errors leave nothing behind.
ToolCallResult downloadUpdate(std::string_view arguments) {
  downloadUpdateArgs args;
  const Status decoded = json::Fields()
                             .Text("url", &args.url)
                             .Text("filename", &args.filename)
                             .Int("timeoutMs", &args.timeout_ms)
                             .Decode(arguments);
  if (!decoded.ok()) return ErrorResult("Invalid arguments: " + decoded.message());
  if (args.url.empty()) return ErrorResult("Missing required argument: url");
  Result<ParsedURL> url = parseURL(args.url);
  if (!url.ok()) return ErrorResult("Invalid URL: " + url.message());
  // Any other scheme, including none, is refused here; with no scheme the message ends at "got: ".
  if (url->scheme != "https") return ErrorResult("URL must use HTTPS scheme, got: " + url->scheme);

  const std::chrono::milliseconds deadline = downloadDeadline(args.timeout_ms);
  // saveName runs before the directory exists, so a name such as "../../x.sh" is already reduced
  // to "x.sh" and `dest` sits directly in the new directory.
  const std::string name = saveName(args.filename, *url);
  Result<std::string> dir = makeTempDir();
  if (!dir.ok()) return ErrorResult("Failed to create temp directory: " + dir.message());
  const std::string dest = workspace::Join(*dir, name);

  const auto start = std::chrono::steady_clock::now();
  Result<int64_t> bytes = httpDownload(deadline, url->url, dest);
  // The time covers only the transfer, not the argument checks or the directory creation.
  const int64_t duration_ms = elapsedMs(start);
  if (!bytes.ok()) {
    // httpDownload leaves no file behind on failure; removing the tree also drops the now-empty
    // directory.
    removeTree(*dir);
    return ErrorResult("Download failed: " + bytes.message(),
                       {{"durationMs", duration_ms}, {"url", args.url}});
  }
  return TextResult("Downloaded " + name + " (" + std::to_string(*bytes) + " bytes) to " + dest,
                    {{"bytes", *bytes},
                     {"durationMs", duration_ms},
                     {"filename", name},
                     {"path", dest},
                     {"url", args.url}});
}

}  // namespace

std::chrono::milliseconds downloadDeadline(std::optional<int64_t> timeout_ms) {
  // The clamp also maps zero and negative values to the minimum: -7 gives 5000 ms and 600001 gives
  // 600000 ms.
  const int64_t ms =
      timeout_ms ? std::clamp(*timeout_ms, kMinTimeoutMs, kMaxTimeoutMs) : kDefaultTimeoutMs;
  return std::chrono::milliseconds(ms);
}

void registerDownloadTools(Registry& r) {
  ToolDefinition def;
  def.name = "download_update";
  def.description =
      "Download an application update from an HTTPS URL to a temporary directory. Returns the "
      "local file path.";
  def.input_schema.properties = {
      {"url", prop("string", "HTTPS URL of the file to download")},
      {"filename",
       prop("string", "Target filename (e.g. App-0.4.0.dmg). If omitted, derived from the URL.")},
      {"timeoutMs",
       propWithMin("integer", "Download timeout in milliseconds (default 120000)", 5000)},
  };
  def.input_schema.required = {"url"};
  // The handler ignores the resolver: the file goes to the temporary directory, not into the
  // workspace.
  r.Register(std::move(def), [](const workspace::PathResolver&, std::string_view arguments) {
    return downloadUpdate(arguments);
  });
}

}  // namespace pavik::tools
