#include "hardening/hardening.h"

#include <sys/resource.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "hardening/platform.h"

extern char** environ;  // NOLINT: declared by no portable header

namespace pavik::hardening {
namespace {

// Loader variables that are dangerous only under their exact name.
constexpr std::array<std::string_view, 4> kExactNames = {"LD_PRELOAD", "LD_LIBRARY_PATH",
                                                         "LD_AUDIT", "LD_DEBUG"};
// Prefixes that make every variable beginning with them dangerous.
constexpr std::array<std::string_view, 2> kPrefixes = {"DYLD_", "LD_PRELOAD"};

// The loaders match names byte for byte in ASCII; upper-casing only ASCII
// letters keeps the test from treating non-ASCII look-alikes as loader names.
std::string asciiUpper(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

// Copied first: removing variables rearranges the live environment array.
std::vector<std::string> snapshotEnvironment() {
  std::vector<std::string> entries;
  for (char** e = environ; e != nullptr && *e != nullptr; ++e) entries.emplace_back(*e);
  return entries;
}

Status disableCoreDumps() {
  const rlimit zero{0, 0};
  if (setrlimit(RLIMIT_CORE, &zero) != 0) return Status::Error(std::strerror(errno));
  return Status::Ok();
}

}  // namespace

std::string_view envName(std::string_view entry) {
  const size_t eq = entry.find('=');
  return eq == std::string_view::npos ? entry : entry.substr(0, eq);
}

bool isDangerousEnv(std::string_view name) {
  const std::string upper = asciiUpper(name);
  for (std::string_view exact : kExactNames) {
    if (upper == exact) return true;
  }
  for (std::string_view prefix : kPrefixes) {
    if (std::string_view(upper).substr(0, prefix.size()) == prefix) return true;
  }
  return false;
}

std::vector<std::string> StripDangerousEnv() {
  std::vector<std::string> removed;
  for (const std::string& entry : snapshotEnvironment()) {
    const std::string name(envName(entry));
    if (!isDangerousEnv(name)) continue;
    (void)unsetenv(name.c_str());  // a failed removal is still listed
    removed.push_back(name);
  }
  return removed;
}

std::string HardeningError::message() const {
  return "hardening failure (exit " + std::to_string(exit_code) + "): " + cause;
}

std::optional<HardeningError> Apply() {
  if (Status s = disableCoreDumps(); !s.ok()) return HardeningError{7, s.message()};
  if (Status s = denyDebuggerAttach(); !s.ok()) return HardeningError{6, s.message()};
  return std::nullopt;
}

}  // namespace pavik::hardening
