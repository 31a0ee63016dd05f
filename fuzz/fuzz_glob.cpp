// The glob compiler and matcher. Input: a pattern, a NUL byte, a path.
//
// Checks: IsValid agrees with Compile; the whole-path match agrees with the
// element-by-element match of a directory walk, and no state on the way to a
// matching path is reported dead; a pattern without special characters
// matches exactly itself; and the path with every special character escaped
// is a valid pattern that matches the path.
#include <simdjson.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "glob/glob.h"
#include "require.h"

namespace {
using pavik::fuzz::Require;
using pavik::glob::Pattern;

constexpr std::string_view kSpecial = "*?[]{}\\,!^-";

bool IsUtf8(std::string_view s) { return simdjson::validate_utf8(s.data(), s.size()); }

// Elements of a path as a walk sees it: no empty element, so no leading,
// trailing or doubled "/". Empty when the path is not of that form.
std::vector<std::string_view> WalkElements(std::string_view path) {
  std::vector<std::string_view> out;
  while (true) {
    size_t slash = path.find('/');
    std::string_view e = path.substr(0, slash);
    if (e.empty()) return {};
    out.push_back(e);
    if (slash == std::string_view::npos) return out;
    path.remove_prefix(slash + 1);
  }
}

void CheckWalkAgrees(const Pattern& p, std::string_view path, bool whole) {
  std::vector<std::string_view> elements = WalkElements(path);
  if (elements.empty()) return;
  Pattern::State a, b;
  p.Start(&a);
  Pattern::State* from = &a;
  Pattern::State* to = &b;
  for (size_t i = 0; i < elements.size(); ++i) {
    if (whole) Require(p.Alive(*from), "a state on the way to a match is dead");
    p.Advance(*from, elements[i], to);
    std::swap(from, to);
  }
  Require(p.Accepts(*from) == whole, "walk and whole-path match disagree");
}

std::string Escaped(std::string_view path) {
  std::string out;
  for (char c : path) {
    if (kSpecial.find(c) != std::string_view::npos) out += '\\';
    out += c;
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view in(reinterpret_cast<const char*>(data), size);
  size_t nul = in.find('\0');
  std::string_view pattern = in.substr(0, nul);
  std::string_view path = nul == std::string_view::npos ? "" : in.substr(nul + 1);

  auto compiled = Pattern::Compile(pattern);
  Require(compiled.ok() == pavik::glob::IsValid(pattern), "IsValid and Compile disagree");
  if (compiled.ok()) {
    const bool whole = compiled->Match(path);
    CheckWalkAgrees(*compiled, path, whole);
    if (pattern.find_first_of(kSpecial) == std::string_view::npos && IsUtf8(pattern) &&
        IsUtf8(path)) {
      Require(whole == (pattern == path), "a literal pattern matches other text");
    }
  }

  if (IsUtf8(path)) {
    auto literal = Pattern::Compile(Escaped(path));
    Require(literal.ok(), "an escaped path is not a valid pattern");
    Require(literal->Match(path), "an escaped path does not match itself");
    if (IsUtf8(pattern)) {
      Require(literal->Match(pattern) == (pattern == path), "an escaped path matches other text");
    }
  }
  return 0;
}
