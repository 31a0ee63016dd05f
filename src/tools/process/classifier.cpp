/*
 * Judges a shell command line as "safe" or "unsafe". ClassifyCommand first marks the whole line
 * unsafe if it holds a redirection, a command substitution or a process substitution. It then cuts
 * the line at ;, |, || and && and judges each piece alone, so one unsafe piece makes the line
 * unsafe. Within a piece, leading NAME=value words are skipped, the program's basename must be in
 * the read-only table, and no argument may match that program's mutating words; git is judged by
 * its own subcommand tables. The keyed tables are constant arrays sorted and checked for
 * duplicates at compile time, so lookups are binary searches.
 */
#include "tools/process/classifier.h"

#include <algorithm>
#include <array>
#include <span>

#include "base/text.h"

namespace pavik::tools {
namespace {

// ---- Tables. Sorted at compile time so lookups are binary searches and no
// table is ever built or locked at run time.

struct FlagEntry {
  // The key that sorting and FindByKey use; unique within each table.
  std::string_view name;
  std::span<const std::string_view> mutating;  // words that make the command unsafe
};

constexpr std::string_view KeyOf(std::string_view s) { return s; }
constexpr std::string_view KeyOf(const FlagEntry& e) { return e.name; }

template <typename T, size_t N>
constexpr std::array<T, N> SortedByKey(std::array<T, N> a) {
  // std::sort is constexpr since C++20, so inside a constexpr initialiser this sorts during
  // compilation.
  std::sort(a.begin(), a.end(), [](const T& x, const T& y) { return KeyOf(x) < KeyOf(y); });
  return a;
}

template <typename T, size_t N>
constexpr bool HasUniqueKeys(const std::array<T, N>& a) {
  // Comparing neighbours finds every duplicate only because the tables are sorted first.
  for (size_t i = 1; i < N; ++i) {
    if (KeyOf(a[i - 1]) == KeyOf(a[i])) return false;
  }
  return true;
}

template <typename T, size_t N>
constexpr const T* FindByKey(const std::array<T, N>& table, std::string_view key) {
  // Needs the table sorted by the same < on keys; on an unsorted table the search could miss
  // entries.
  auto it = std::lower_bound(table.begin(), table.end(), key,
                             [](const T& e, std::string_view k) { return KeyOf(e) < k; });
  return it != table.end() && KeyOf(*it) == key ? &*it : nullptr;
}

// Words that turn an otherwise read-only command into a change; each is matched whole or as
// word=value.
constexpr std::string_view kSedFlags[] = {"-i", "--in-place"};
constexpr std::string_view kFindFlags[] = {"-exec", "-execdir", "-delete", "-ok", "-okdir"};
constexpr std::string_view kBase64Flags[] = {"--output", "-o"};

// Every command that may be called safe; "git" is judged by the Git tables.
constexpr auto kReadOnlyCommands = SortedByKey(std::array<FlagEntry, 68>{{
    {"cat", {}},      {"head", {}},       {"tail", {}},         {"less", {}},
    {"more", {}},     {"wc", {}},         {"sort", {}},         {"uniq", {}},
    {"diff", {}},     {"echo", {}},       {"printf", {}},       {"pwd", {}},
    {"which", {}},    {"whereis", {}},    {"whoami", {}},       {"date", {}},
    {"env", {}},      {"printenv", {}},   {"uname", {}},        {"hostname", {}},
    {"basename", {}}, {"dirname", {}},    {"realpath", {}},     {"file", {}},
    {"stat", {}},     {"du", {}},         {"df", {}},           {"free", {}},
    {"uptime", {}},   {"id", {}},         {"groups", {}},       {"type", {}},
    {"true", {}},     {"false", {}},      {"test", {}},         {"[", {}},
    {"seq", {}},      {"tr", {}},         {"cut", {}},          {"paste", {}},
    {"fold", {}},     {"fmt", {}},        {"column", {}},       {"rev", {}},
    {"tac", {}},      {"nl", {}},         {"expand", {}},       {"unexpand", {}},
    {"md5sum", {}},   {"sha256sum", {}},  {"sha1sum", {}},      {"b2sum", {}},
    {"cksum", {}},    {"xxd", {}},        {"od", {}},           {"hexdump", {}},
    {"strings", {}},  {"jq", {}},         {"yq", {}},           {"ls", {}},
    {"grep", {}},     {"rg", {}},         {"ag", {}},           {"awk", {}},
    {"git", {}},      {"sed", kSedFlags}, {"find", kFindFlags}, {"base64", kBase64Flags},
}});
// A repeated name fails the build, so each command has exactly one list of mutating words.
static_assert(HasUniqueKeys(kReadOnlyCommands));

constexpr auto kGitReadOnlySubcommands = SortedByKey(std::array<std::string_view, 16>{
    "status", "log", "diff", "show", "describe", "rev-parse", "rev-list", "ls-files", "ls-tree",
    "ls-remote", "blame", "shortlog", "name-rev", "cat-file", "help", "version"});
static_assert(HasUniqueKeys(kGitReadOnlySubcommands));

// clang-format off
constexpr std::string_view kGitBranchFlags[] = {
    "-d", "-D", "--delete", "-m", "-M", "--move", "-c", "-C", "--copy", "--edit-description",
    "--set-upstream-to", "--unset-upstream"};
// clang-format on
constexpr std::string_view kGitTagFlags[] = {"-d", "--delete", "-f", "--force"};
constexpr std::string_view kGitConfigFlags[] = {
    "--global",         "--system",         "--unset", "--unset-all", "--replace-all",
    "--rename-section", "--remove-section", "--add",   "--set"};
constexpr std::string_view kGitRemoteWords[] = {"add",     "remove",   "rm",           "rename",
                                                "set-url", "set-head", "set-branches", "prune"};
constexpr std::string_view kGitStashWords[] = {"push",  "pop",    "apply", "drop",
                                               "clear", "create", "store"};
constexpr std::string_view kGitReflogWords[] = {"delete", "expire"};

// Subcommands judged "safe" unless an argument matches one of their words, e.g. "branch -d x" or
// "stash pop"; a subcommand in neither Git table is unsafe.
constexpr auto kGitSubcommandMutatingFlags = SortedByKey(std::array<FlagEntry, 6>{{
    {"branch", kGitBranchFlags},
    {"tag", kGitTagFlags},
    {"config", kGitConfigFlags},
    {"remote", kGitRemoteWords},
    {"stash", kGitStashWords},
    {"reflog", kGitReflogWords},
}});
static_assert(HasUniqueKeys(kGitSubcommandMutatingFlags));

// Global options whose value is the next word; without skipping it, "-C repo" would make repo the
// subcommand.
constexpr auto kGitGlobalOptionsWithValue = SortedByKey(std::array<std::string_view, 6>{
    "-C", "-c", "--git-dir", "--work-tree", "--namespace", "--super-prefix"});
static_assert(HasUniqueKeys(kGitGlobalOptionsWithValue));

// ---- The three detectors.

bool containsRedirection(std::string_view line) {
  bool in_single = false;
  bool in_double = false;
  for (size_t i = 0; i < line.size(); ++i) {
    char c = line[i];
    bool has_next = i + 1 < line.size();
    // A quote toggles only outside the other kind, so a double quote inside single quotes is
    // literal, and vice versa.
    if (c == '\'' && !in_double) {
      in_single = !in_single;
    } else if (c == '"' && !in_single) {
      in_double = !in_double;
    } else if (c == '\\') {
      // A backslash outside single quotes hides the next character, so \> is not a redirection and
      // \" does not toggle quoting.
      if (!in_single && has_next) ++i;
    } else if (in_single || in_double) {
      continue;
    } else if (c == '>' ||
               (((c >= '0' && c <= '9') || c == '&') && has_next && line[i + 1] == '>')) {
      return true;  // >file; 2>file, &>file (already implied by the ">" after them)
    }
  }
  return false;
}

// Double quotes do not protect here: the shell expands "$(...)" inside them.
template <typename IsMutation>
bool ScanOutsideSingleQuotes(std::string_view line, IsMutation is_mutation) {
  bool in_single = false;
  for (size_t i = 0; i < line.size(); ++i) {
    char c = line[i];
    if (c == '\'') {
      in_single = !in_single;
    } else if (c == '\\') {
      if (!in_single && i + 1 < line.size()) ++i;
    } else if (!in_single && is_mutation(c, i + 1 < line.size() ? line[i + 1] : '\0')) {
      return true;
    }
  }
  return false;
}

bool containsCommandSubstitution(std::string_view line) {
  // Backticks, and $( but not ${ or $NAME.
  return ScanOutsideSingleQuotes(
      line, [](char c, char next) { return c == '`' || (c == '$' && next == '('); });
}

bool containsProcessSubstitution(std::string_view line) {
  // <( and >(; the >( form is also caught by the redirection check.
  return ScanOutsideSingleQuotes(
      line, [](char c, char next) { return (c == '<' || c == '>') && next == '('; });
}

// Run over the whole line before splitting, so a mutation in any piece marks the line unsafe.
bool containsShellMutations(std::string_view line) {
  return containsRedirection(line) || containsCommandSubstitution(line) ||
         containsProcessSubstitution(line);
}

// ---- Cutting into pieces.

struct Operator {
  size_t pos;
  size_t length;
};

// The earliest operator; at one position "&&" and "||" win over "|".
Operator FindOperator(std::string_view s) {
  for (size_t i = 0; i < s.size(); ++i) {
    // Checked before the single forms, so "||" is one operator of length 2, not two pipes.
    bool doubled = i + 1 < s.size() && s[i + 1] == s[i];
    if (s[i] == '&' && doubled) return {i, 2};
    if (s[i] == '|') return {i, doubled ? size_t{2} : size_t{1}};
    if (s[i] == ';') return {i, 1};
  }
  return {std::string_view::npos, 0};
}

// The next piece of `*rest` (advancing it), or false when none is left.
bool NextPiece(std::string_view* rest, std::string_view* piece) {
  // Blank pieces between operators, as in "a;;b" or a leading "&&", are dropped. The last piece is
  // returned without that check: "ls; " yields "ls" then " ", which ClassifyCommand trims to empty
  // and treats as safe.
  while (!rest->empty()) {
    Operator op = FindOperator(*rest);
    if (op.pos == std::string_view::npos) {
      *piece = *rest;
      *rest = {};
      return true;
    }
    std::string_view before = rest->substr(0, op.pos);
    rest->remove_prefix(op.pos + op.length);
    if (!TrimSpace(before).empty()) {
      *piece = before;
      return true;
    }
  }
  return false;
}

// ---- Judging one command.

bool MatchesFlag(std::string_view word, std::string_view flag) {
  // Exact word or flag=value: --delete and --set-upstream-to=x match, but --deleted does not.
  return word == flag ||
         (word.size() > flag.size() && word.starts_with(flag) && word[flag.size()] == '=');
}

// Any word after the program counts, wherever it stands.
bool AnyWordMatches(std::span<const std::string> words, std::span<const std::string_view> flags) {
  for (const std::string& w : words) {
    for (std::string_view f : flags) {
      if (MatchesFlag(w, f)) return true;
    }
  }
  return false;
}

// Walks past global options to find the subcommand, skipping the value of those that take one. For
// example, "-C repo branch -d x" skips -C and repo, finds branch, and -d then matches its mutating
// words, giving unsafe.
SafetyLevel classifyGitCommand(std::span<const std::string> words) {
  bool skip_next = false;
  size_t sub = 0;
  for (; sub < words.size(); ++sub) {
    const std::string& w = words[sub];
    if (skip_next) {
      skip_next = false;
    } else if (FindByKey(kGitGlobalOptionsWithValue, w) != nullptr) {
      skip_next = true;
    } else if (!w.starts_with('-')) {
      break;
    }
  }
  if (sub == words.size()) return SafetyLevel::kSafe;
  if (FindByKey(kGitReadOnlySubcommands, words[sub]) != nullptr) return SafetyLevel::kSafe;
  const FlagEntry* entry = FindByKey(kGitSubcommandMutatingFlags, words[sub]);
  if (entry == nullptr) return SafetyLevel::kUnsafe;
  return AnyWordMatches(words.subspan(sub + 1), entry->mutating) ? SafetyLevel::kUnsafe
                                                                 : SafetyLevel::kSafe;
}

bool IsAssignment(std::string_view word) {
  return word.find('=') != std::string_view::npos && !word.starts_with('-');
}

// `words` is scratch storage, reused across pieces.
SafetyLevel classifySingleCommand(std::string_view piece, std::vector<std::string>* words) {
  if (piece.empty()) return SafetyLevel::kSafe;
  tokenize(piece, words);
  std::span<const std::string> w(*words);
  size_t first = 0;
  while (first < w.size() && IsAssignment(w[first])) ++first;
  if (first == w.size()) return SafetyLevel::kSafe;

  std::string_view command = w[first];
  // Only the basename is looked up, so /bin/cat and ./cat both count as cat.
  if (size_t slash = command.rfind('/'); slash != std::string_view::npos) {
    command.remove_prefix(slash + 1);
  }
  const FlagEntry* entry = FindByKey(kReadOnlyCommands, command);
  if (entry == nullptr) return SafetyLevel::kUnsafe;
  // git's own entry lists no words; its Git tables decide, starting after the program name.
  if (command == "git") return classifyGitCommand(w.subspan(first + 1));
  return AnyWordMatches(w.subspan(first + 1), entry->mutating) ? SafetyLevel::kUnsafe
                                                               : SafetyLevel::kSafe;
}

}  // namespace

std::string_view SafetyLevelName(SafetyLevel level) {
  return level == SafetyLevel::kSafe ? "safe" : "unsafe";
}

SafetyLevel ClassifyCommand(std::string_view command_line) {
  std::string_view line = TrimSpace(command_line);
  if (line.empty()) return SafetyLevel::kSafe;
  if (containsShellMutations(line)) return SafetyLevel::kUnsafe;
  // One vector is reused for every piece; tokenize clears it first.
  std::vector<std::string> words;
  std::string_view rest = line;
  std::string_view piece;
  while (NextPiece(&rest, &piece)) {
    // Stops at the first unsafe piece; the line is safe only when every piece is.
    if (classifySingleCommand(TrimSpace(piece), &words) == SafetyLevel::kUnsafe) {
      return SafetyLevel::kUnsafe;
    }
  }
  return SafetyLevel::kSafe;
}

// Pieces are untrimmed views into line, valid only while the caller's string lives.
std::vector<std::string_view> splitOnOperators(std::string_view line) {
  std::vector<std::string_view> pieces;
  std::string_view piece;
  while (NextPiece(&line, &piece)) pieces.push_back(piece);
  return pieces;
}

// Splits on spaces and tabs outside quotes and drops the quote characters, so adjacent parts join:
// a"b c"'d' gives the one word ab cd. A backslash outside single quotes keeps the next character
// literally, and an empty quoted string yields no word.
void tokenize(std::string_view piece, std::vector<std::string>* words) {
  words->clear();
  std::string word;
  bool escaped = false;
  bool in_single = false;
  bool in_double = false;
  for (char c : piece) {
    if (escaped) {
      word += c;
      escaped = false;
    } else if (c == '\\' && !in_single) {
      escaped = true;
    } else if (c == '\'' && !in_double) {
      in_single = !in_single;
    } else if (c == '"' && !in_single) {
      in_double = !in_double;
    } else if ((c != ' ' && c != '\t') || in_single || in_double) {
      word += c;
    } else if (!word.empty()) {
      words->push_back(std::move(word));
      // Clearing after the move puts the moved-from string in a known empty state before reuse.
      word.clear();
    }
  }
  if (!word.empty()) words->push_back(std::move(word));
}

}  // namespace pavik::tools
