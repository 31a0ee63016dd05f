/*
 * Creates the registry over `resolver`, runs each family's registration step on it in turn, and
 * hands ownership to the caller.
 */
#include "tools/catalog/catalog.h"

namespace pavik::tools {

std::unique_ptr<Registry> NewRegistry(const workspace::PathResolver& resolver) {
  auto r = std::make_unique<Registry>(resolver);
  registerFileTools(*r);
  registerSearchTools(*r);
  registerDirectoryTools(*r);
  registerGitTools(*r);
  registerBuildTools(*r);
  registerShellTools(*r);
  registerDownloadTools(*r);
  return r;
}

}  // namespace pavik::tools
