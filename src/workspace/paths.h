// Lexical operations on "/"-separated paths. Nothing here touches the disk.
#ifndef PAVIK_WORKSPACE_PATHS_H_
#define PAVIK_WORKSPACE_PATHS_H_

#include <string>
#include <string_view>

namespace pavik::workspace {

// Collapses "//", removes "." components, resolves ".." lexically (".."
// directly under "/" vanishes), drops a trailing "/" (except for "/"), and
// turns the empty text into ".".
std::string Clean(std::string_view p);

// The non-empty parts joined with "/", then cleaned. Join(a, "") == Clean(a).
std::string Join(std::string_view a, std::string_view b);

// The cleaned path that leads from `base` to `target`, both absolute; "."
// when equal. Returns false when no such path can be formed (one of the two
// is not absolute).
bool Rel(std::string_view base, std::string_view target, std::string* out);

// Last element of the cleaned path ("/" for the root, "." for empty).
std::string Base(std::string_view p);
// All but the last element of the cleaned path.
std::string Dir(std::string_view p);

bool IsAbs(std::string_view p);

}  // namespace pavik::workspace

#endif  // PAVIK_WORKSPACE_PATHS_H_
