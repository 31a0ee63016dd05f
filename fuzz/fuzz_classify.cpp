// The safety classifier of shell command lines. Input: a command line.
//
// Checks, besides the sanitizers': the pieces between operators are views
// into the line, in order and without overlap; tokenizing a piece gives no
// empty word; the verdict is the same on a second call (no hidden state);
// and a line joined with "&&" to an unsafe command is unsafe, since every
// piece must be safe for the line to be.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "require.h"
#include "tools/process/classifier.h"

namespace {
using pavik::fuzz::Require;
using pavik::tools::ClassifyCommand;
using pavik::tools::SafetyLevel;
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view line(reinterpret_cast<const char*>(data), size);
  const SafetyLevel verdict = ClassifyCommand(line);
  Require(ClassifyCommand(line) == verdict, "the verdict changed between two calls");
  Require(ClassifyCommand(std::string(line) + " && rm -rf x") == SafetyLevel::kUnsafe,
          "a line with an unsafe piece is safe");

  const char* cursor = line.data();
  std::vector<std::string> words;
  for (std::string_view piece : pavik::tools::splitOnOperators(line)) {
    Require(piece.data() >= cursor && piece.data() + piece.size() <= line.data() + line.size(),
            "a piece that is not a view into the line, in order");
    cursor = piece.data() + piece.size();
    pavik::tools::tokenize(piece, &words);
    for (const std::string& w : words) Require(!w.empty(), "an empty word");
  }
  return 0;
}
