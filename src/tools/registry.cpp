/*
 * Turns tool definitions into their JSON listing form, keeps each definition in registration order
 * beside a name-keyed handler map, and dispatches calls by exact name to the matching handler
 * along with the registry's resolver. The prop helpers build the property objects that go into a
 * schema's properties map.
 */
#include "tools/registry.h"

#include "json/writer.h"

namespace pavik::tools {

void AppendDefinitionJson(std::string& out, const ToolDefinition& d) {
  out += R"({"name":)";
  json::AppendString(out, d.name);
  out += R"(,"description":)";
  json::AppendString(out, d.description);
  out += R"(,"inputSchema":{"type":"object","properties":)";
  json::AppendValue(out, json::Value(d.input_schema.properties));
  // An empty required list leaves the key out rather than writing an empty array.
  if (!d.input_schema.required.empty()) {
    out += R"(,"required":[)";
    bool first = true;
    for (const auto& name : d.input_schema.required) {
      if (!first) out += ',';
      first = false;
      json::AppendString(out, name);
    }
    out += ']';
  }
  out += R"(,"additionalProperties":false}})";
}

void Registry::Register(ToolDefinition definition, ToolFunc handler) {
  // The map holds one handler per name, so a later registration under the same name replaces the
  // earlier handler.
  handlers_[definition.name] = std::move(handler);
  definitions_.push_back(std::move(definition));
}

ToolCallResult Registry::Call(std::string_view name, std::string_view arguments) const {
  // The map is keyed by std::string, so the view is copied to form the lookup key.
  auto it = handlers_.find(std::string(name));
  if (it == handlers_.end()) return ErrorResult("Unknown tool: " + std::string(name));
  return it->second(resolver_, arguments);
}

json::Value prop(std::string_view type, std::string_view description) {
  return json::Map{{"type", type}, {"description", description}};
}

json::Value propWithMin(std::string_view type, std::string_view description, int64_t minimum) {
  return json::Map{{"type", type}, {"description", description}, {"minimum", minimum}};
}

json::Value propEnum(std::string_view type, std::string_view description,
                     const std::vector<std::string>& values) {
  json::List list(values.begin(), values.end());
  return json::Map{{"type", type}, {"description", description}, {"enum", std::move(list)}};
}

json::Value propArray(std::string_view description, json::Value items) {
  return json::Map{{"type", "array"}, {"description", description}, {"items", std::move(items)}};
}

}  // namespace pavik::tools
