#include "app/startup.h"

#include <csignal>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/settings.h"
#include "hardening/hardening.h"
#include "log/logger.h"
#include "server/server.h"
#include "tools/download/download.h"
#include "workspace/path_resolver.h"

namespace pavik::app {

int Main(int argc, char** argv) {
  // A host that closes our output must produce a logged write error, not a
  // dead server. Children get default dispositions back when they start.
  std::signal(SIGPIPE, SIG_IGN);

  std::vector<std::string> args(argv + 1, argv + argc);
  log::Logger logger(selectLogLevel(args, std::getenv("QV_LOG_LEVEL")));

  std::vector<std::string> removed = hardening::StripDangerousEnv();
  if (!removed.empty()) {
    logger.Info("stripped dangerous environment variables", {{"vars", removed}});
  }
  if (auto err = hardening::Apply()) {
    logger.Error("process hardening failed", {{"err", err->message()}});
    return err->exit_code;
  }

  Result<std::string> root = resolveWorkspaceRoot(args, std::getenv("QV_WORKSPACE_ROOT"));
  if (!root.ok()) {
    logger.Error("failed to resolve workspace root", {{"err", root.message()}});
    return 2;
  }
  Result<workspace::PathResolver> resolver = workspace::NewPathResolver(*root);
  if (!resolver.ok()) {
    logger.Error("failed to initialize workspace", {{"err", resolver.message()}, {"root", *root}});
    return 1;
  }
  logger.Info("starting MCP server", {{"workspace", *root}});

  // The HTTP client keeps process-wide state that must be set up before any
  // thread exists. Without it only download_update fails, so serve anyway.
  if (Status st = tools::InitDownloads(); !st.ok()) {
    logger.Error("failed to initialize downloads", {{"err", st.message()}});
  }

  server::Server srv(*resolver, logger);
  if (Status st = srv.Run(); !st.ok()) {
    logger.Error("server error", {{"err", st.message()}});
    return 1;
  }
  return 0;
}

}  // namespace pavik::app
