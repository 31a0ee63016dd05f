// The parsing of Git's numstat listing. Input: the listing.
//
// Checks: no entry without a path; no more entries than lines; a count field that is a plain
// decimal number within range gives its value; a rename path is never longer
// than the field it came from; and parsing one line at a time gives the same
// entries as parsing the whole listing.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "require.h"
#include "tools/git/diff_stats.h"

namespace {
using pavik::fuzz::Require;
using pavik::tools::NumstatEntry;

// The value of a field of 1 to 18 ASCII digits; -1 for anything else.
int64_t PlainDecimal(std::string_view f) {
  if (f.empty() || f.size() > 18) return -1;
  int64_t v = 0;
  for (char c : f) {
    if (c < '0' || c > '9') return -1;
    v = v * 10 + (c - '0');
  }
  return v;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view out(reinterpret_cast<const char*>(data), size);
  const std::vector<NumstatEntry> entries = pavik::tools::parseNumstatOutput(out);

  std::vector<NumstatEntry> by_line;
  size_t lines = 0;
  for (std::string_view rest = out; !rest.empty();) {
    size_t nl = rest.find('\n');
    std::string_view line = rest.substr(0, nl);
    ++lines;
    for (NumstatEntry& e : pavik::tools::parseNumstatOutput(line)) by_line.push_back(std::move(e));
    rest = nl == std::string_view::npos ? std::string_view() : rest.substr(nl + 1);
  }
  Require(entries.size() <= lines, "more entries than lines");
  Require(entries == by_line, "line-by-line parsing differs from the whole listing");
  for (const NumstatEntry& e : entries) {
    Require(!e.path.empty(), "an entry without a path");
  }

  const std::string_view field = out.substr(0, out.find('\t'));
  if (int64_t v = PlainDecimal(field); v >= 0) {
    Require(pavik::tools::parseNumstatCount(field) == v, "a decimal count read wrongly");
  }
  Require(pavik::tools::extractUpdatedPath(out).size() <= out.size(), "a rename path grew");
  return 0;
}
