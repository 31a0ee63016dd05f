#include "app/startup.h"

#if __has_include(<malloc.h>)
#include <malloc.h>
#endif

#include <csignal>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/settings.h"
#include "hardening/hardening.h"
#include "log/logger.h"
#include "server/server.h"
#include "workspace/path_resolver.h"

namespace pavik::app {
namespace {

// A scan or search builds its result (tens of megabytes of nodes and text)
// and frees it once the line is written. By default the allocator hands such
// memory back to the system after every request and the next request faults
// it in again page by page, which costs more than building the result on
// virtual machines where a page fault is dear. Keep up to 32 MiB of freed
// memory for reuse instead; blocks larger than that are still mapped and
// unmapped on their own.
void keepFreedMemoryForReuse() {
#if defined(M_MMAP_THRESHOLD) && defined(M_TRIM_THRESHOLD)
  constexpr int kRetainBytes = 32 << 20;
  mallopt(M_MMAP_THRESHOLD, kRetainBytes);
  mallopt(M_TRIM_THRESHOLD, kRetainBytes);
#endif
}

}  // namespace

int Main(int argc, char** argv) {
  keepFreedMemoryForReuse();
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

  server::Server srv(*resolver, logger);
  if (Status st = srv.Run(); !st.ok()) {
    logger.Error("server error", {{"err", st.message()}});
    return 1;
  }
  return 0;
}

}  // namespace pavik::app
