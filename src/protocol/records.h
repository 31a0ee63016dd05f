// The records that cross the wire, and their JSON forms.
#ifndef PAVIK_PROTOCOL_RECORDS_H_
#define PAVIK_PROTOCOL_RECORDS_H_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/status.h"

namespace pavik::protocol {

struct Request {
  std::string jsonrpc;  // read, never checked
  bool has_id = false;  // any present "id", null included, is an id
  std::string id;       // raw JSON text of "id"
  std::string method;   // empty when absent
  std::string params;   // raw JSON text of "params"; empty when absent
};

// Decodes one line. The line must be a JSON object (or the literal null,
// which gives an empty request). Member names match exactly, else without
// regard to letter case. Fault: "json parse error: <description>".
Result<Request> DecodeRequest(std::string_view line);

struct RPCError {
  int64_t code;
  std::string message;
};

struct Response {
  bool has_id = false;
  std::string id;  // raw JSON text, embedded compacted
  // Already-encoded JSON of the result; nullopt omits "result".
  std::optional<std::string> result_json;
  std::optional<RPCError> error;
};

// {"jsonrpc":"2.0","id":..,"result":..,"error":{"code":..,"message":..}}
// with absent members omitted. No line feed.
void AppendResponseJson(std::string& out, const Response& r);

// The same text in three parts, so that a large result is written where it
// lies instead of being copied: `head` ends just before the result (or holds
// everything when there is none), then *r.result_json, then `tail`.
void AppendResponseParts(std::string& head, std::string& tail, const Response& r);

// The params of tools/call.
struct ToolCallParams {
  std::string name;
  std::string arguments;  // raw JSON; empty when absent
};
Result<ToolCallParams> DecodeToolCallParams(std::string_view params);

// The result of initialize.
std::string InitializeResultJson();

}  // namespace pavik::protocol

#endif  // PAVIK_PROTOCOL_RECORDS_H_
