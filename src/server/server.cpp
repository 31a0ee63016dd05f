/*
 * Runs the request loop. Run reads outcomes from the LineReader, logs and skips read and decode
 * errors, skips empty lines, and passes each request to handleRequest, which dispatches on the
 * method name. Handlers build the result JSON and answer through sendResult or sendError, both of
 * which end in send; send copies the request's id into the response and writes it with the
 * LineWriter. Write failures are only logged. The loop ends at the end of input or after answering
 * shutdown.
 */
#include "server/server.h"

#include "json/writer.h"
#include "tools/catalog/catalog.h"
#include "tools/git/methods.h"

namespace pavik::server {

Server::Server(const workspace::PathResolver& resolver, log::Logger& logger, int in_fd, int out_fd)
    : reader_(in_fd),
      writer_(out_fd),
      registry_(tools::NewRegistry(resolver)),
      resolver_(resolver),
      logger_(logger) {}

Status Server::Run() {
  for (;;) {
    protocol::LineReader::Outcome in = reader_.Read();
    if (in.end) return Status::Ok();
    // A bad line gets no response, because its id was never decoded; the loop goes on with the
    // next line.
    if (!in.error.ok()) {
      logger_.Error("read error", {{"err", in.error.message()}});
      continue;
    }
    if (!in.request) continue;  // empty line
    if (!handleRequest(*in.request)) return Status::Ok();
  }
}

bool Server::handleRequest(const protocol::Request& req) {
  const std::string& m = req.method;
  if (m == "initialize") {
    sendResult(req, protocol::InitializeResultJson());
  } else if (m == "notifications/initialized") {
    // A notification: never answered, even when it carries an id.
  } else if (m == "tools/list") {
    handleToolsList(req);
  } else if (m == "tools/call") {
    handleToolsCall(req);
  } else if (m == "project/scan") {
    handleProjectScan(req);
  } else if (m == "git/diffStats") {
    handleGitDiffStats(req);
  } else if (m == "shutdown") {
    sendResult(req, "{}");
    return false;
  } else if (m.empty()) {
    // A request with neither method nor id gets no answer.
    if (req.has_id) sendError(req, -32600, "Missing method");
  } else {
    // Any other name is answered with an error, even when the request has no id; the response then
    // carries no id.
    sendError(req, -32601, "Method not found: " + m);
  }
  return true;
}

void Server::handleToolsList(const protocol::Request& req) {
  std::string out = R"({"tools":[)";
  bool first = true;
  for (const auto& d : registry_->Definitions()) {
    if (!first) out += ',';
    first = false;
    tools::AppendDefinitionJson(out, d);
  }
  out += "]}";
  sendResult(req, std::move(out));
}

void Server::handleToolsCall(const protocol::Request& req) {
  Result<protocol::ToolCallParams> params = protocol::DecodeToolCallParams(req.params);
  if (!params.ok()) {
    sendError(req, -32602, "Invalid params: " + params.message());
    return;
  }
  if (params->name.empty()) {
    sendError(req, -32602, "Missing tool name");
    return;
  }
  logger_.Debug("tool call", {{"tool", params->name}});
  tools::ToolCallResult result = registry_->Call(params->name, params->arguments);
  std::string out;
  tools::AppendResultJson(out, result);
  sendResult(req, std::move(out));
}

void Server::handleProjectScan(const protocol::Request& req) {
  logger_.Debug("project/scan");
  Result<json::Value> r = tools::ProjectScan(resolver_, req.params);
  if (!r.ok()) {
    sendError(req, -32000, r.message());
    return;
  }
  sendResult(req, json::Encode(*r));
}

void Server::handleGitDiffStats(const protocol::Request& req) {
  logger_.Debug("git/diffStats");
  // An empty optional gives a response with neither result nor error, holding only the version and
  // the id.
  Result<std::optional<json::Value>> r = tools::GitDiffStats(resolver_, req.params);
  if (!r.ok()) {
    sendError(req, -32000, r.message());
    return;
  }
  protocol::Response resp;
  if (r->has_value()) resp.result_json = json::Encode(**r);
  send(req, std::move(resp));
}

void Server::sendResult(const protocol::Request& req, std::string result_json) {
  protocol::Response resp;
  resp.result_json = std::move(result_json);
  send(req, std::move(resp));
}

void Server::sendError(const protocol::Request& req, int64_t code, std::string message) {
  protocol::Response resp;
  resp.error = protocol::RPCError{code, std::move(message)};
  send(req, std::move(resp));
}

void Server::send(const protocol::Request& req, protocol::Response resp) {
  // Copying the raw id echoes it in the form it arrived in, so an id of 7 stays a number.
  resp.has_id = req.has_id;
  resp.id = req.id;
  if (Status st = writer_.Write(resp); !st.ok()) {
    logger_.Error("write error", {{"err", st.message()}});
  }
}

}  // namespace pavik::server
