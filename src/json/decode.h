// Decoding of JSON objects into argument and protocol records.
//
// A record is described by a table of fields, each naming its JSON member,
// its type and where the decoded value goes:
//
//   std::string path;
//   std::optional<int64_t> limit;
//   std::optional<bool> recursive;
//   Status s = json::Fields()
//                  .Text("path", &path)
//                  .Int("limit", &limit)
//                  .Bool("recursive", &recursive)
//                  .Decode(raw_arguments);
//
// Rules, shared by the protocol layer and every tool:
//  - The text must hold exactly one JSON value: an object, or the literal
//    null (which decodes like an empty object). Empty text, invalid JSON,
//    text after the value, or any other kind of value is a fault.
//  - Each member is matched to a field by exact name, else by name without
//    regard to ASCII letter case. Members no field names are ignored.
//    Members are applied in document order, so the last occurrence wins.
//  - A member whose value is null leaves its field untouched (absent), except
//    for Raw fields, which keep the text "null".
//  - A member of the wrong type is a fault. Integers must be written without
//    fraction or exponent and fit a signed 64-bit integer.
//  - Strings with invalid UTF-8 are decoded with U+FFFD in place of the
//    invalid bytes.
// Fault descriptions name the member and the expected type in plain words.
// On a fault, fields may be partly filled; callers discard the record.
//
// Fields keeps pointers to the caller's variables: they must outlive Decode.
#ifndef PAVIK_JSON_DECODE_H_
#define PAVIK_JSON_DECODE_H_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/status.h"

namespace pavik::json {

class Fields {
 public:
  Fields& Text(std::string_view name, std::string* out);
  Fields& Text(std::string_view name, std::optional<std::string>* out);
  Fields& Int(std::string_view name, int64_t* out);
  Fields& Int(std::string_view name, std::optional<int64_t>* out);
  Fields& Bool(std::string_view name, bool* out);
  Fields& Bool(std::string_view name, std::optional<bool>* out);
  Fields& TextList(std::string_view name, std::optional<std::vector<std::string>>* out);
  // The member's JSON text byte for byte (null included); `present` is set
  // to true when the member occurs.
  Fields& Raw(std::string_view name, std::string* out, bool* present = nullptr);

  Status Decode(std::string_view json) const;

  enum class Type { kText, kOptText, kInt, kOptInt, kBool, kOptBool, kTextList, kRaw };
  struct Field {
    std::string_view name;
    Type type;
    void* out;
    bool* present;
  };

 private:
  Fields& Add(std::string_view name, Type type, void* out, bool* present = nullptr);
  std::vector<Field> fields_;
};

// Checks that `json` is one valid JSON value with nothing after it.
Status Validate(std::string_view json);

}  // namespace pavik::json

#endif  // PAVIK_JSON_DECODE_H_
