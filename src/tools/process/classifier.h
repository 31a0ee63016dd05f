// The safety verdict on a shell command line: read-only ("safe") or possibly
// changing something ("unsafe"). The host uses it to decide whether to ask
// the user before running a command; the server never refuses or alters a
// command because of it.
//
// A fixed, table-driven heuristic over the text, not a shell parser: it
// recognises redirections, command and process substitution, the operators
// "&&", "||", "|" and ";", quoting for word splitting, leading variable
// assignments, and the arguments of a small set of commands (sed, find,
// base64, git). A command name outside its table is unsafe. Some verdicts
// follow from the simplicity on purpose: the cut at operators ignores
// quotes, so echo 'a;b' is unsafe, and commands that run other commands
// (env, awk) are judged by their own name only.
//
// All functions are pure, allocate little, and are safe to call from any
// thread: the tables are compile-time constants.
#ifndef PAVIK_TOOLS_PROCESS_CLASSIFIER_H_
#define PAVIK_TOOLS_PROCESS_CLASSIFIER_H_

#include <string>
#include <string_view>
#include <vector>

namespace pavik::tools {

enum class SafetyLevel { kSafe = 0, kUnsafe = 1 };

// "safe" or "unsafe".
std::string_view SafetyLevelName(SafetyLevel level);

// The verdict on one command line. Never fails.
SafetyLevel ClassifyCommand(std::string_view command_line);

// Steps of ClassifyCommand, offered for tests.

// The pieces between the operators "&&", "||", "|" and ";" (quotes and
// backslashes are not considered). Pieces are not trimmed; blank pieces
// before an operator are dropped, while the text after the last operator is
// kept even when blank. Views point into `line`.
std::vector<std::string_view> splitOnOperators(std::string_view line);

// The words of one piece: split at blanks and tabs outside quotes, quotes
// and escaping backslashes removed, empty words dropped. Appends to `*words`
// after clearing it (so a caller can reuse its storage).
void tokenize(std::string_view piece, std::vector<std::string>* words);

}  // namespace pavik::tools

#endif  // PAVIK_TOOLS_PROCESS_CLASSIFIER_H_
