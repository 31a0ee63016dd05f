// A JSON value built by tools and methods for their results.
//
// Maps keep their keys in ascending byte order (std::map), which is the order
// in which the writer emits them. Records keep the order in which their
// members were added, for results whose member order is fixed. Raw holds JSON
// text that is embedded as it is (white space between tokens removed).
// Strings are moved in and out, never copied needlessly: a 10 MiB file body
// travels from the tool to the writer without a copy.
#ifndef PAVIK_JSON_VALUE_H_
#define PAVIK_JSON_VALUE_H_

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

namespace pavik::json {

class Value;
using List = std::vector<Value>;
using Map = std::map<std::string, Value, std::less<>>;
using Record = std::vector<std::pair<std::string, Value>>;

// JSON text to embed unchanged apart from white space between tokens.
struct RawJson {
  std::string text;
};

class Value {
 public:
  enum class Kind { kNull, kBool, kInt, kString, kList, kMap, kRecord, kRaw };

  Value() = default;           // null
  Value(std::nullptr_t) {}     // NOLINT
  Value(bool b) : data_(b) {}  // NOLINT
  template <typename I,
            typename = std::enable_if_t<std::is_integral_v<I> && !std::is_same_v<I, bool>>>
  Value(I i) : data_(static_cast<int64_t>(i)) {}        // NOLINT
  Value(std::string s) : data_(std::move(s)) {}         // NOLINT
  Value(std::string_view s) : data_(std::string(s)) {}  // NOLINT
  Value(const char* s) : data_(std::string(s)) {}       // NOLINT
  Value(List l) : data_(std::move(l)) {}                // NOLINT
  Value(Map m) : data_(std::move(m)) {}                 // NOLINT
  Value(Record r) : data_(std::move(r)) {}              // NOLINT
  Value(RawJson r) : data_(std::move(r)) {}             // NOLINT

  Kind kind() const { return static_cast<Kind>(data_.index()); }
  bool is_null() const { return kind() == Kind::kNull; }

  // Accessors. REQUIRE: kind() matches.
  bool as_bool() const { return std::get<bool>(data_); }
  int64_t as_int() const { return std::get<int64_t>(data_); }
  const std::string& as_string() const { return std::get<std::string>(data_); }
  std::string& as_string() { return std::get<std::string>(data_); }
  const List& as_list() const { return std::get<List>(data_); }
  List& as_list() { return std::get<List>(data_); }
  const Map& as_map() const { return std::get<Map>(data_); }
  Map& as_map() { return std::get<Map>(data_); }
  const Record& as_record() const { return std::get<Record>(data_); }
  Record& as_record() { return std::get<Record>(data_); }
  const RawJson& as_raw() const { return std::get<RawJson>(data_); }

  // Map or record member lookup; nullptr when absent or not an object.
  const Value* Find(std::string_view key) const;

 private:
  std::variant<std::monostate, bool, int64_t, std::string, List, Map, Record, RawJson> data_;
};

}  // namespace pavik::json

#endif  // PAVIK_JSON_VALUE_H_
