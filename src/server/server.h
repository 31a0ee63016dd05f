// The request dispatcher: reads requests one after another, answers every
// protocol method, and turns failures into error responses or log records.
// The only place where protocol methods are known.
//
// One thread runs the whole loop; a long tool call holds back later
// requests until it finishes.
#ifndef PAVIK_SERVER_SERVER_H_
#define PAVIK_SERVER_SERVER_H_

#include <memory>

#include "base/status.h"
#include "log/logger.h"
#include "protocol/line_reader.h"
#include "protocol/line_writer.h"
#include "tools/registry.h"
#include "workspace/path_resolver.h"

namespace pavik::server {

class Server {
 public:
  // Reads from `in_fd`, writes to `out_fd` (standard input and output by
  // default). REQUIRES: `resolver` and `logger` outlive the server.
  Server(const workspace::PathResolver& resolver, log::Logger& logger, int in_fd = 0,
         int out_fd = 1);

  // Serves until the end of input or a shutdown request; both return ok.
  Status Run();

 private:
  // Returns false when the loop is to stop (shutdown).
  bool handleRequest(const protocol::Request& req);
  void handleToolsList(const protocol::Request& req);
  void handleToolsCall(const protocol::Request& req);
  void handleProjectScan(const protocol::Request& req);
  void handleGitDiffStats(const protocol::Request& req);
  void sendResult(const protocol::Request& req, std::string result_json);
  void sendError(const protocol::Request& req, int64_t code, std::string message);
  void send(const protocol::Request& req, protocol::Response resp);

  protocol::LineReader reader_;
  protocol::LineWriter writer_;
  std::unique_ptr<tools::Registry> registry_;
  const workspace::PathResolver& resolver_;
  log::Logger& logger_;
};

}  // namespace pavik::server

#endif  // PAVIK_SERVER_SERVER_H_
