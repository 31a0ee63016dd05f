/*
 * Checks the JSON form of responses and the decoding of tools/call params.
 */
#include "protocol/records.h"

#include <gtest/gtest.h>

namespace pavik::protocol {
namespace {

std::string Json(const Response& r) {
  std::string out;
  AppendResponseJson(out, r);
  return out;
}

TEST(RecordsTest, ResponseOmissionsAndIdEcho) {
  Response r;
  EXPECT_EQ(Json(r), R"({"jsonrpc":"2.0"})");
  r.has_id = true;
  r.id = "{ \"a\" : [ 1.0 , \"\\u0041 b\" ] }";
  r.result_json = "{}";
  EXPECT_EQ(Json(r), R"({"jsonrpc":"2.0","id":{"a":[1.0,"\u0041 b"]},"result":{}})");
  Response e;
  e.has_id = true;
  e.id = "null";
  e.error = RPCError{-32600, "Missing <method>"};
  EXPECT_EQ(
      Json(e),
      R"({"jsonrpc":"2.0","id":null,"error":{"code":-32600,"message":"Missing \u003cmethod\u003e"}})");
}

TEST(RecordsTest, ToolCallParams) {
  // The member "Name" matches "name" without regard to case, and arguments keep their inner
  // spaces.
  auto p = DecodeToolCallParams(R"({"Name":"file_read","arguments":{"path" : "x"}})");
  ASSERT_TRUE(p.ok());
  EXPECT_EQ(p->name, "file_read");
  EXPECT_EQ(p->arguments, R"({"path" : "x"})");
  p = DecodeToolCallParams("null");
  ASSERT_TRUE(p.ok());
  EXPECT_TRUE(p->name.empty());
  // Empty input fails, while the literal null gives empty params.
  EXPECT_FALSE(DecodeToolCallParams("").ok());
  EXPECT_FALSE(DecodeToolCallParams(R"({"name":3})").ok());
}

}  // namespace
}  // namespace pavik::protocol
