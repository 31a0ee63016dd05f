/*
 * Converts request lines from JSON and builds the JSON text of responses.
 */
#include "protocol/records.h"

#include "json/decode.h"
#include "json/writer.h"

namespace pavik::protocol {

Result<Request> DecodeRequest(std::string_view line) {
  Request r;
  bool has_params = false;
  Status st = json::Fields()
                  .Text("jsonrpc", &r.jsonrpc)
                  .Raw("id", &r.id, &r.has_id)
                  .Text("method", &r.method)
                  .Raw("params", &r.params, &has_params)
                  .Decode(line);
  // Every decoding fault gets the "json parse error: " prefix, which Read passes on unchanged.
  if (!st.ok()) return st.Wrap("json parse error: ");
  return r;
}

void AppendResponseParts(std::string& head, std::string& tail, const Response& r) {
  head += R"({"jsonrpc":"2.0")";
  if (r.has_id) {
    head += R"(,"id":)";
    json::AppendCompactRaw(head, r.id);
  }
  // With a result, the error and the closing brace go to tail after the result; without one,
  // everything stays in head and tail is left empty.
  std::string& out = r.result_json ? tail : head;
  if (r.result_json) head += R"(,"result":)";
  if (r.error) {
    out += R"(,"error":{"code":)";
    out += std::to_string(r.error->code);
    out += R"(,"message":)";
    json::AppendString(out, r.error->message);
    out += '}';
  }
  out += '}';
}

void AppendResponseJson(std::string& out, const Response& r) {
  std::string tail;
  AppendResponseParts(out, tail, r);
  // Joining head, result and tail gives the same text that the writer sends in parts.
  if (r.result_json) out += *r.result_json;
  out += tail;
}

Result<ToolCallParams> DecodeToolCallParams(std::string_view params) {
  ToolCallParams p;
  Status st = json::Fields().Text("name", &p.name).Raw("arguments", &p.arguments).Decode(params);
  // Unlike DecodeRequest, faults pass through without a prefix.
  if (!st.ok()) return st;
  return p;
}

std::string InitializeResultJson() {
  return R"({"protocolVersion":"2024-11-05","capabilities":{"tools":{"listChanged":true}},)"
         R"("serverInfo":{"name":"ostrel-pavik-pavikbuilder-mcp","version":"0.1.0"}})";
}

}  // namespace pavik::protocol
