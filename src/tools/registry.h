// The table of tools: the definitions announced by tools/list and the
// handlers run by tools/call. Built once, read-only afterwards, so any thread
// may read it without a lock.
#ifndef PAVIK_TOOLS_REGISTRY_H_
#define PAVIK_TOOLS_REGISTRY_H_

#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "json/value.h"
#include "tools/result.h"
#include "workspace/path_resolver.h"

namespace pavik::tools {

// A tool handler. `arguments` is the raw JSON text of the call's
// "arguments" member, empty when the call had none. Every failure is
// reported inside the result; a handler never fails otherwise.
using ToolFunc =
    std::function<ToolCallResult(const workspace::PathResolver&, std::string_view arguments)>;

struct ToolInputSchema {
  json::Map properties;               // argument name -> property object
  std::vector<std::string> required;  // omitted from the JSON when empty
};

struct ToolDefinition {
  std::string name;
  std::string description;
  ToolInputSchema input_schema;
};

// Appends {"name":..,"description":..,"inputSchema":{"type":"object",
// "properties":{..},"required":[..],"additionalProperties":false}}.
void AppendDefinitionJson(std::string& out, const ToolDefinition& d);

class Registry {
 public:
  // REQUIRES: `resolver` outlives the registry.
  explicit Registry(const workspace::PathResolver& resolver) : resolver_(resolver) {}
  Registry(const Registry&) = delete;
  Registry& operator=(const Registry&) = delete;

  // Appends the definition and stores the handler under its name.
  void Register(ToolDefinition definition, ToolFunc handler);

  // Runs the handler named exactly `name`; "Unknown tool: <name>" otherwise.
  ToolCallResult Call(std::string_view name, std::string_view arguments) const;

  const std::vector<ToolDefinition>& Definitions() const { return definitions_; }
  const workspace::PathResolver& resolver() const { return resolver_; }

 private:
  const workspace::PathResolver& resolver_;
  std::vector<ToolDefinition> definitions_;
  std::unordered_map<std::string, ToolFunc> handlers_;
};

// Schema property constructors.
json::Value prop(std::string_view type, std::string_view description);
json::Value propWithMin(std::string_view type, std::string_view description, int64_t minimum);
json::Value propEnum(std::string_view type, std::string_view description,
                     const std::vector<std::string>& values);
json::Value propArray(std::string_view description, json::Value items);

}  // namespace pavik::tools

#endif  // PAVIK_TOOLS_REGISTRY_H_
