// The git_info tool: branch, short status and diff summaries of the
// workspace root, one Git run after another.
#include <sys/stat.h>

#include <cerrno>

#include "tools/catalog/catalog.h"
#include "tools/git/git_runner.h"
#include "workspace/paths.h"

namespace pavik::tools {
namespace {

// Only a ".git" entry that plainly does not exist means "no repository"; a
// ".git" file (linked work trees) or an entry we may not examine still counts.
bool hasRepository(const std::string& root) {
  struct stat st;
  const std::string dotGit = workspace::Join(root, ".git");
  return stat(dotGit.c_str(), &st) == 0 || errno != ENOENT;
}

void appendSection(std::string& text, std::string_view title, const std::string& body) {
  if (body.empty()) return;
  text += "\n";
  text += title;
  text += ":\n";
  text += body;
  text += "\n";
}

ToolCallResult gitInfo(const workspace::PathResolver& resolver, std::string_view /*arguments*/) {
  const std::string& root = resolver.Root();
  if (!hasRepository(root)) {
    return TextResult("No Git repository detected", json::Map{{"repository", false}});
  }
  std::string branch = runGit(root, {"rev-parse", "--abbrev-ref", "HEAD"});
  std::string status = runGit(root, {"status", "--porcelain"});
  std::string diffStat = runGit(root, {"diff", "--stat"});
  std::string cachedDiffStat = runGit(root, {"diff", "--cached", "--stat"});

  std::string text = "Branch: " + branch + "\n";
  appendSection(text, "Status", status);
  appendSection(text, "Diff", diffStat);
  appendSection(text, "Staged", cachedDiffStat);

  json::Map structured;
  structured.emplace("repository", true);
  structured.emplace("branch", std::move(branch));
  structured.emplace("status", std::move(status));
  structured.emplace("diffStat", std::move(diffStat));
  structured.emplace("cachedDiffStat", std::move(cachedDiffStat));
  return TextResult(std::move(text), std::move(structured));
}

}  // namespace

void registerGitTools(Registry& r) {
  r.Register(ToolDefinition{"git_info",
                            "Get git repository information: branch, status, and diff summary.",
                            ToolInputSchema{}},
             gitInfo);
}

}  // namespace pavik::tools
