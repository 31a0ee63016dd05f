/*
 * Lexical path helpers that never touch the disk. Components splits the text at "/", and Clean
 * rebuilds it, resolving "." and ".." and restoring a leading "/". Join, Rel, Base and Dir all
 * pass their input through Clean, so their results are always in that cleaned form.
 */
#include "workspace/paths.h"

#include <vector>

namespace pavik::workspace {
namespace {

// Splits at "/" and drops empty components (from "//" or a leading or
// trailing "/").
std::vector<std::string_view> Components(std::string_view p) {
  std::vector<std::string_view> parts;
  size_t i = 0;
  // For "a//b/": at i=0, j=1 and "a" is pushed; at i=2, j=2 and the empty part is skipped; at i=3,
  // j=4 and "b" is pushed; i=5 ends the loop.
  while (i < p.size()) {
    size_t j = p.find('/', i);
    if (j == std::string_view::npos) j = p.size();
    if (j > i) parts.push_back(p.substr(i, j - i));
    i = j + 1;
  }
  return parts;
}

}  // namespace

bool IsAbs(std::string_view p) { return !p.empty() && p.front() == '/'; }

std::string Clean(std::string_view p) {
  // Components drops the leading "/", so whether the path is absolute is recorded here and
  // restored when the result is built.
  const bool rooted = IsAbs(p);
  std::vector<std::string_view> out;
  for (std::string_view c : Components(p)) {
    if (c == ".") continue;
    if (c == "..") {
      // A ".." cancels the previous name, but not an earlier "..". For "../..", the second ".."
      // finds ".." on top and is kept, giving "../..".
      if (!out.empty() && out.back() != "..") {
        out.pop_back();
        continue;
      }
      // Under "/" it vanishes; a relative path keeps the ".." it cannot resolve.
      if (rooted) continue;
    }
    out.push_back(c);
  }
  std::string result = rooted ? "/" : "";
  for (size_t i = 0; i < out.size(); ++i) {
    if (i > 0) result += '/';
    result += out[i];
  }
  // Only a relative input can come out empty, as from "" or "a/..". A rooted one always keeps its
  // "/".
  return result.empty() ? "." : result;
}

std::string Join(std::string_view a, std::string_view b) {
  if (a.empty()) return Clean(b);
  if (b.empty()) return Clean(a);
  std::string joined(a);
  // A leading "/" on b only yields "//", which Clean collapses, so "/w" joined with "/a" gives
  // "/w/a" and b is never taken as absolute.
  joined += '/';
  joined += b;
  return Clean(joined);
}

bool Rel(std::string_view base, std::string_view target, std::string* out) {
  // This is checked before anything is written, so out is left as it was on false.
  if (!IsAbs(base) || !IsAbs(target)) return false;
  const std::string clean_base = Clean(base);
  const std::string clean_target = Clean(target);
  const std::vector<std::string_view> b = Components(clean_base);
  const std::vector<std::string_view> t = Components(clean_target);
  size_t common = 0;
  while (common < b.size() && common < t.size() && b[common] == t[common]) ++common;
  std::string rel;
  // One ".." is added for each base component left after the common prefix.
  for (size_t i = common; i < b.size(); ++i) rel += rel.empty() ? ".." : "/..";
  for (size_t i = common; i < t.size(); ++i) {
    if (!rel.empty()) rel += '/';
    rel += t[i];
  }
  *out = rel.empty() ? "." : rel;
  return true;
}

std::string Base(std::string_view p) {
  std::string clean = Clean(p);
  // Without this check, rfind would return 0 and the substring after it would be empty.
  if (clean == "/") return clean;
  size_t slash = clean.rfind('/');
  return slash == std::string::npos ? clean : clean.substr(slash + 1);
}

std::string Dir(std::string_view p) {
  std::string clean = Clean(p);
  size_t slash = clean.rfind('/');
  // A relative single name such as "a" has no "/", so its directory is ".".
  if (slash == std::string::npos) return ".";
  // The root and names directly under it, such as "/a", have "/" as their directory.
  if (slash == 0) return "/";
  return clean.substr(0, slash);
}

}  // namespace pavik::workspace
