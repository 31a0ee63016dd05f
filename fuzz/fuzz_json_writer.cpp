// The JSON writer. Any bytes written as a string must come out as JSON that
// a strict parser accepts and that decodes to the input with every invalid
// UTF-8 sequence replaced; and compacting valid JSON must keep its value.
#include <simdjson.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "json/decode.h"
#include "json/writer.h"
#include "require.h"

namespace {
using pavik::fuzz::Require;

simdjson::dom::parser& Parser() {
  static simdjson::dom::parser p;
  return p;
}

void CheckString(std::string_view in) {
  const std::string want = pavik::json::SanitizeUtf8(in);
  Require(simdjson::validate_utf8(want.data(), want.size()), "sanitized text is not UTF-8");
  if (simdjson::validate_utf8(in.data(), in.size())) Require(want == in, "valid UTF-8 changed");

  std::string out;
  pavik::json::AppendString(out, in);
  for (size_t i = 0; i < out.size(); ++i) {
    auto c = static_cast<unsigned char>(out[i]);
    Require(c >= 0x20 && c != '<' && c != '>' && c != '&', "a character that must be escaped");
    Require(out.compare(i, 3, "\xE2\x80\xA8") != 0 && out.compare(i, 3, "\xE2\x80\xA9") != 0,
            "a raw line or paragraph separator");
  }

  simdjson::padded_string padded(out);
  std::string_view got;
  Require(!Parser().parse(padded).get_string().get(got), "a strict parser refuses the string");
  Require(got == want, "the string does not decode to the sanitized input");

  std::string decoded;
  pavik::Status st = pavik::json::Fields().Text("v", &decoded).Decode("{\"v\":" + out + "}");
  Require(st.ok() && decoded == want, "the server's decoder reads the string differently");
}

// Only for text a strict parser accepts: that is the writer's contract.
void CheckCompact(std::string_view in) {
  simdjson::padded_string padded(in);
  simdjson::dom::element original;
  if (Parser().parse(padded).get(original)) return;
  const std::string original_min = simdjson::to_string(original);

  std::string out;
  pavik::json::AppendCompactRaw(out, in);
  Require(out.size() <= in.size(), "compacting made the text longer");
  simdjson::padded_string padded_out(out);
  simdjson::dom::element compacted;
  Require(!Parser().parse(padded_out).get(compacted), "compacted JSON does not parse");
  Require(simdjson::to_string(compacted) == original_min, "compacting changed the value");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view in(reinterpret_cast<const char*>(data), size);
  CheckString(in);
  CheckCompact(in);
  return 0;
}
