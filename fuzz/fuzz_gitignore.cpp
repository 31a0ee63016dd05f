// The ignore-rule parser and matcher. Input: one flag byte (bit 0: the path
// names a directory), the content of an ignore file, a NUL byte, a path.
//
// Checks: rules of a file in directory "sub" judge "sub/<path>" exactly as
// the same rules at the root judge <path>; a last line "!*" re-includes
// everything and a last line "*" ignores everything (last match wins), with
// ".git" directories left out whatever the rules say; the parsed rules are
// well formed; a name with its special characters escaped is a shell pattern
// that matches the name and nothing else; allSuffixes gives suffixes.
#include <simdjson.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "gitignore/matcher.h"
#include "gitignore/pattern.h"
#include "require.h"

namespace {
using pavik::fuzz::Require;
using pavik::gitignore::Matcher;

std::string_view LastElement(std::string_view p) {
  size_t slash = p.rfind('/');
  return slash == std::string_view::npos ? p : p.substr(slash + 1);
}

// A path a walk hands to the matcher: elements without empty ones.
bool IsWalkPath(std::string_view p) {
  return !p.empty() && p.front() != '/' && p.back() != '/' &&
         p.find("//") == std::string_view::npos;
}

void CheckRules(std::string_view content) {
  for (const pavik::gitignore::Rule& r : pavik::gitignore::parseGitignore(content)) {
    Require(!r.pattern.empty(), "a rule without a pattern");
    Require(r.pattern.find('\n') == std::string::npos, "a rule spans lines");
  }
}

void CheckLayers(std::string_view content, std::string_view path, bool is_dir) {
  const bool at_root = Matcher::New().WithFile("", content).IsIgnored(path, is_dir);
  const std::string below = "sub/" + std::string(path);
  Require(Matcher::New().WithFile("sub", content).IsIgnored(below, is_dir) == at_root,
          "rules judge a path differently below their directory");

  const bool git_dir = is_dir && LastElement(path) == ".git";
  const std::string base(content);
  Require(Matcher::New().WithFile("", base + "\n!*").IsIgnored(path, is_dir) == git_dir,
          "a last \"!*\" does not re-include the path");
  Require(Matcher::New().WithFile("", base + "\n*").IsIgnored(path, is_dir),
          "a last \"*\" does not ignore the path");
}

void CheckShellMatch(std::string_view name, std::string_view other) {
  if (!simdjson::validate_utf8(name.data(), name.size()) ||
      !simdjson::validate_utf8(other.data(), other.size())) {
    return;
  }
  std::string escaped;
  for (char c : name) {
    if (c == '*' || c == '?' || c == '[' || c == '\\') escaped += '\\';
    escaped += c;
  }
  Require(pavik::gitignore::ShellMatch(escaped, name), "an escaped name does not match itself");
  Require(pavik::gitignore::ShellMatch(escaped, other) == (name == other),
          "an escaped name matches other text");
}

void CheckSuffixes(std::string_view path) {
  for (std::string_view s : pavik::gitignore::allSuffixes(path)) {
    Require(
        !s.empty() && s.size() <= path.size() && s.data() + s.size() == path.data() + path.size(),
        "allSuffixes gave something that is no suffix");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const bool is_dir = (data[0] & 1) != 0;
  std::string_view in(reinterpret_cast<const char*>(data) + 1, size - 1);
  size_t nul = in.find('\0');
  std::string_view content = in.substr(0, nul);
  std::string_view path = nul == std::string_view::npos ? "" : in.substr(nul + 1);

  CheckRules(content);
  CheckSuffixes(path);
  if (IsWalkPath(path)) CheckLayers(content, path, is_dir);
  size_t nl = content.find('\n');
  CheckShellMatch(path, content.substr(0, nl));
  return 0;
}
