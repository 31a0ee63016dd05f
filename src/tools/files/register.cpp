// Definitions and registration of the file and directory tools.
#include "tools/catalog/catalog.h"
#include "tools/files/file_tools.h"

namespace pavik::tools {
namespace {

// Only path is required; offset and limit declare a minimum of 0.
ToolDefinition fileReadDefinition() {
  return {"file_read",
          "Read a file with numbered lines. Supports offset and limit for partial reads.",
          {json::Map{
               {"path", prop("string", "Workspace-relative file path")},
               {"offset", propWithMin("integer", "Zero-based starting line offset", 0)},
               {"limit", propWithMin("integer", "Maximum number of lines to return", 0)},
           },
           {"path"}}};
}

// path and content are listed as required. overwrite is optional and is described as defaulting to
// true.
ToolDefinition fileWriteDefinition() {
  return {"file_write",
          "Create or overwrite a file in the workspace.",
          {json::Map{
               {"path", prop("string", "Workspace-relative file path")},
               {"content", prop("string", "File content to write")},
               {"overwrite", prop("boolean", "Allow overwriting existing files (default true)")},
           },
           {"path", "content"}}};
}

// All three strings are listed as required, and the description asks for exactly one occurrence of
// findText.
ToolDefinition fileEditDefinition() {
  return {"file_edit",
          "Find and replace text in a file. Requires exactly one occurrence of the search text.",
          {json::Map{
               {"path", prop("string", "Workspace-relative file path")},
               {"findText", prop("string", "Text to find (exact match)")},
               {"replaceText", prop("string", "Replacement text")},
           },
           {"path", "findText", "replaceText"}}};
}

// Unlike file_write, overwrite here is described as defaulting to false.
ToolDefinition fileMoveDefinition() {
  return {"file_move",
          "Move or rename a file within the workspace.",
          {json::Map{
               {"sourcePath", prop("string", "Source file path")},
               {"targetPath", prop("string", "Target file path")},
               {"overwrite", prop("boolean", "Allow overwriting target (default false)")},
           },
           {"sourcePath", "targetPath"}}};
}

// recursive is optional and is described as defaulting to false, so by default only a file or link
// is removed.
ToolDefinition fileDeleteDefinition() {
  return {"file_delete",
          "Delete a file or directory from the workspace.",
          {json::Map{
               {"path", prop("string", "Workspace-relative path to delete")},
               {"recursive", prop("boolean", "Delete directories recursively (default false)")},
           },
           {"path"}}};
}

// The required list is empty, so path may be omitted; an empty path names the workspace root.
ToolDefinition directoryListDefinition() {
  return {"directory_list",
          "List the contents of a directory in the workspace.",
          {json::Map{
               {"path", prop("string", "Workspace-relative directory path (empty for root)")},
           },
           {}}};
}

}  // namespace

// Five file tools are registered here, each definition paired with its handler. directory_list is
// registered on its own by registerDirectoryTools.
void registerFileTools(Registry& r) {
  r.Register(fileReadDefinition(), fileRead);
  r.Register(fileWriteDefinition(), fileWrite);
  r.Register(fileEditDefinition(), fileEdit);
  r.Register(fileMoveDefinition(), fileMove);
  r.Register(fileDeleteDefinition(), fileDelete);
}

void registerDirectoryTools(Registry& r) { r.Register(directoryListDefinition(), directoryList); }

}  // namespace pavik::tools
