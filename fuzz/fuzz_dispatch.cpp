// The request line decoder and the dispatcher: the input is a stream of
// request lines fed to a real Server, whose responses are then checked.
//
// Requests that would start a process (tools/call of git_info,
// build_command, shell_execute and download_update; git/diffStats) and
// project/scan of a directory other than the workspace are taken out of the
// stream first, decoded with the server's own decoders so that the filter
// sees each line exactly as the server will. File tools run in the
// sandbox's jail; without Landlock the tools that change files are taken out
// too.
//
// Checks: one response per answered request and none for the silent rows,
// each one line of JSON carrying the request's id compacted, JSON a strict
// parser accepts whenever the request line was strict JSON itself, and
// nothing outside the workspace changed.
#include <fcntl.h>
#include <simdjson.h>
#include <sys/mman.h>
#include <unistd.h>

#include <csignal>
#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "json/decode.h"
#include "json/writer.h"
#include "log/logger.h"
#include "protocol/records.h"
#include "sandbox.h"
#include "server/server.h"

namespace {
using pavik::fuzz::Require;
using pavik::fuzz::Sandbox;

Sandbox* g_box = nullptr;
int g_out = -1;  // responses, appended; emptied before each input

// One server serves every input: building a server allocates and clears a
// 1 MiB line buffer, which would cost more than the requests themselves. It
// reads from a pipe on a thread of its own; the end of an input is marked by
// a request of our own whose response shows that everything before it was
// answered. A shutdown ends the server, and the next input starts another.
int g_to_server = -1;
std::thread* g_server = nullptr;
uint64_t g_marks = 0;

void StartServer() {
  int p[2];
  Require(pipe2(p, O_CLOEXEC) == 0, "pipe2");
  g_to_server = p[1];
  const int from_host = p[0];
  g_server = new std::thread([from_host] {
    pavik::log::Logger logger(100, 2);  // above every level: no records
    pavik::server::Server server(g_box->resolver(), logger, from_host, g_out);
    Require(server.Run().ok(), "Run failed");
    close(from_host);
  });
}

void StopServer() {
  close(g_to_server);
  g_server->join();
  delete g_server;
  g_server = nullptr;
}

const std::set<std::string_view> kProcessTools = {"git_info", "build_command", "shell_execute",
                                                  "download_update"};
const std::set<std::string_view> kChangingTools = {"file_write", "file_edit", "file_move",
                                                   "file_delete"};

std::vector<std::string_view> SplitLines(std::string_view in) {
  std::vector<std::string_view> lines;
  while (!in.empty()) {
    size_t nl = in.find('\n');
    std::string_view line = in.substr(0, nl);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    in = nl == std::string_view::npos ? std::string_view() : in.substr(nl + 1);
  }
  return lines;
}

bool Allowed(const pavik::protocol::Request& req, bool confined) {
  if (req.method == "git/diffStats") return false;
  if (req.method == "project/scan") {
    // The scan decodes its params leniently; an empty root is the workspace.
    std::string root;
    static_cast<void>(pavik::json::Fields().Text("rootPath", &root).Decode(req.params));
    return root.empty();
  }
  if (req.method != "tools/call") return true;
  auto params = pavik::protocol::DecodeToolCallParams(req.params);
  if (!params.ok()) return true;
  if (kProcessTools.count(params->name) > 0) return false;
  return confined || kChangingTools.count(params->name) == 0;
}

// Whether the server answers this request, by the method table.
bool Answered(const pavik::protocol::Request& req) {
  if (req.method == "notifications/initialized") return false;
  if (req.method.empty()) return req.has_id;
  return true;
}

bool StrictJson(std::string_view text) {
  static simdjson::dom::parser parser;
  simdjson::padded_string padded(text);
  return !parser.parse(padded).error();
}

// Appends what `fd` holds from `*offset` on and advances the offset.
void ReadMore(int fd, std::string* out, off_t* offset) {
  char buf[65536];
  for (ssize_t n; (n = pread(fd, buf, sizeof buf, *offset)) > 0;) {
    out->append(buf, static_cast<size_t>(n));
    *offset += n;
  }
}

void WriteAll(int fd, std::string_view s) {
  while (!s.empty()) {
    ssize_t n = write(fd, s.data(), s.size());
    Require(n > 0, "writing to the server");
    s.remove_prefix(static_cast<size_t>(n));
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  g_box = &Sandbox::Init(*argc, *argv);
  signal(SIGPIPE, SIG_IGN);  // a server gone early shows as a failed write
  g_out = memfd_create("responses", MFD_CLOEXEC);
  Require(g_out >= 0 && fcntl(g_out, F_SETFL, O_APPEND) == 0, "response file");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  std::string feed;
  std::vector<pavik::protocol::Request> answered;
  bool strict = true;  // every answered request line is strict JSON
  bool shutdown = false;
  for (std::string_view line : SplitLines(input)) {
    auto req = pavik::protocol::DecodeRequest(line);
    if (req.ok() && !Allowed(*req, g_box->confined())) continue;
    feed.append(line).push_back('\n');
    if (!req.ok() || !Answered(*req)) continue;
    answered.push_back(*req);
    strict = strict && StrictJson(line);
    shutdown = req->method == "shutdown";
    if (shutdown) break;  // nothing after it is read
  }

  if (g_server == nullptr) StartServer();
  g_box->Reset();
  Require(ftruncate(g_out, 0) == 0, "ftruncate");
  const std::string mark = "\"pavik-fuzz-mark-" + std::to_string(++g_marks) + "\"";
  if (!shutdown) feed += R"({"id":)" + mark + R"(,"method":"initialize"})" + "\n";
  WriteAll(g_to_server, feed);

  std::string written;
  off_t offset = 0;
  if (shutdown) {
    StopServer();
    ReadMore(g_out, &written, &offset);
  } else {
    const std::string mark_response = R"({"jsonrpc":"2.0","id":)" + mark + ",";
    size_t line_start = 0;
    for (;;) {
      ReadMore(g_out, &written, &offset);
      size_t found = written.find(mark_response, line_start);
      if (found != std::string::npos && written.back() == '\n') {
        Require(found == 0 || written[found - 1] == '\n', "the mark is not a line of its own");
        written.resize(found);
        break;
      }
      line_start = written.empty() ? 0 : written.rfind('\n') + 1;
      std::this_thread::yield();
    }
  }
  g_box->Check();

  std::vector<std::string_view> responses = SplitLines(written);
  // SplitLines drops nothing but a final empty piece, so a count mismatch
  // means a missing, extra or broken-up response.
  Require(responses.size() == answered.size(), "one response per answered request");
  for (size_t i = 0; i < responses.size(); ++i) {
    std::string want = R"({"jsonrpc":"2.0",)";
    if (answered[i].has_id) {
      want += R"("id":)";
      pavik::json::AppendCompactRaw(want, answered[i].id);
      want += ',';
    }
    Require(responses[i].substr(0, want.size()) == want, "response header and id");
    Require(responses[i].back() == '}', "response ends its object");
    Require(pavik::json::Validate(responses[i]).ok(), "response is JSON");
    if (strict) Require(StrictJson(responses[i]), "response is strict JSON");
  }
  return 0;
}
