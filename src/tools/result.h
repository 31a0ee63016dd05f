// The one shape of every tool answer.
#ifndef PAVIK_TOOLS_RESULT_H_
#define PAVIK_TOOLS_RESULT_H_

#include <string>

#include "json/value.h"

namespace pavik::tools {

struct ToolCallResult {
  // Every tool of this server answers with exactly one text item.
  std::string text;
  // Written only when it holds at least one member; keys in byte order.
  json::Map structured;
  bool is_error = false;
};

// A success result: one text item plus the structured content.
ToolCallResult TextResult(std::string text, json::Map structured = {});
// An error result: one text item, isError true, and (only where a tool says
// so) structured content.
ToolCallResult ErrorResult(std::string text, json::Map structured = {});

// {"content":[{"type":"text","text":...}],"structuredContent":{...},"isError":true}
// with the omission rules of the protocol.
void AppendResultJson(std::string& out, const ToolCallResult& r);

}  // namespace pavik::tools

#endif  // PAVIK_TOOLS_RESULT_H_
