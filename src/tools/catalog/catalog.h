// Builds the registry with all thirteen tools in their announced order.
#ifndef PAVIK_TOOLS_CATALOG_CATALOG_H_
#define PAVIK_TOOLS_CATALOG_CATALOG_H_

#include <memory>

#include "tools/registry.h"

namespace pavik::tools {

// REQUIRES: `resolver` outlives the registry. Cannot fail.
std::unique_ptr<Registry> NewRegistry(const workspace::PathResolver& resolver);

// The registration steps, one per tool family, each in its family's folder.
void registerFileTools(Registry& r);    // file_read, file_write, file_edit, file_move, file_delete
void registerSearchTools(Registry& r);  // file_search_glob, file_search_grep
void registerDirectoryTools(Registry& r);  // directory_list
void registerGitTools(Registry& r);        // git_info
void registerBuildTools(Registry& r);      // build_command
void registerShellTools(Registry& r);      // shell_execute, shell_classify
void registerDownloadTools(Registry& r);   // download_update

}  // namespace pavik::tools

#endif  // PAVIK_TOOLS_CATALOG_CATALOG_H_
