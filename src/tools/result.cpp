#include "tools/result.h"

#include "json/writer.h"

namespace pavik::tools {

ToolCallResult TextResult(std::string text, json::Map structured) {
  return ToolCallResult{std::move(text), std::move(structured), false};
}

ToolCallResult ErrorResult(std::string text, json::Map structured) {
  return ToolCallResult{std::move(text), std::move(structured), true};
}

void AppendResultJson(std::string& out, const ToolCallResult& r) {
  // Growing a large result by doubling touches every page several times;
  // most results are dominated by their text, so size for it once.
  out.reserve(out.size() + r.text.size() + r.text.size() / 8 + 256);
  out += R"({"content":[{"type":"text","text":)";
  json::AppendString(out, r.text);
  out += "}]";
  if (!r.structured.empty()) {
    out += R"(,"structuredContent":{)";
    bool first = true;
    for (const auto& [key, value] : r.structured) {
      if (!first) out += ',';
      first = false;
      json::AppendString(out, key);
      out += ':';
      json::AppendValue(out, value);
    }
    out += '}';
  }
  if (r.is_error) out += R"(,"isError":true)";
  out += '}';
}

}  // namespace pavik::tools
