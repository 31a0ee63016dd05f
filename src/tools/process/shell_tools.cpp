// shell_execute and shell_classify. The server runs every non-empty command
// line it is given; the safety verdict is only reported, asking the user is
// the host's business.
#include <algorithm>
#include <chrono>
#include <optional>

#include "base/text.h"
#include "json/decode.h"
#include "tools/catalog/catalog.h"
#include "tools/process/classifier.h"
#include "tools/process/runner.h"
#include "tools/process/spawn.h"

namespace pavik::tools {
namespace {

// Used when timeoutMs is absent or JSON null; the tool description and the Definitions test repeat
// this number, so all three change together.
constexpr int64_t kDefaultTimeoutMs = 30000;
constexpr int64_t kMaxTimeoutMs = 300000;

// argv keeps the shell name as its first entry so the result shows the full vector, while
// runProcess gets that name and the remaining entries separately.
struct ShellCommand {
  std::string shell;              // "bash" or "sh", the bare name
  std::vector<std::string> argv;  // shell, "-c", command line
};

// Looked up on every call: bash may come and go on the search path.
ShellCommand buildShellCommand(const std::string& line) {
  // sh is chosen without any check of its own.
  std::string shell = FindExecutable("bash").has_value() ? "bash" : "sh";
  return ShellCommand{shell, {shell, "-c", line}};
}

int64_t EffectiveTimeoutMs(std::optional<int64_t> given) {
  if (!given) return kDefaultTimeoutMs;
  // Out-of-range values are pulled in, not refused: 0 or -5 become 1, 300001 becomes 300000, 1500
  // stays 1500.
  return std::clamp<int64_t>(*given, 1, kMaxTimeoutMs);
}

// Picks the one text shown to the caller. A timeout prefers stderr over a fixed notice and ignores
// stdout; a nonzero exit prefers stderr, then stdout, then the exit code; success prefers stdout,
// then trimmed stderr. Only that last case trims: exit 1 with stderr "err\n" returns "err\n", exit
// 0 with only stderr "oops\n" returns "oops".
std::string selectMessage(bool timed_out, int exit_code, const std::string& out,
                          const std::string& err) {
  if (timed_out) return err.empty() ? "Command timed out" : err;
  if (exit_code != 0) {
    if (!err.empty()) return err;
    if (!out.empty()) return out;
    return "Command exited with code " + std::to_string(exit_code);
  }
  if (!out.empty()) return out;
  return std::string(TrimSpace(err));
}

json::List TextList(const std::vector<std::string>& items) {
  return json::List(items.begin(), items.end());
}

ToolCallResult shellExecute(const workspace::PathResolver& resolver, std::string_view arguments) {
  std::string command;
  std::optional<int64_t> timeout_ms;
  Status s =
      json::Fields().Text("command", &command).Int("timeoutMs", &timeout_ms).Decode(arguments);
  if (!s.ok()) return ErrorResult("Invalid arguments: " + s.message());
  if (command.empty()) return ErrorResult("Missing required argument: command");

  int64_t timeout = EffectiveTimeoutMs(timeout_ms);
  ShellCommand shell = buildShellCommand(command);
  // The deadline is fixed before the shell starts, so startup time counts against the timeout.
  Deadline deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout);
  // Skips argv[0], the shell name, which is passed separately as the program.
  std::vector<std::string> args(shell.argv.begin() + 1, shell.argv.end());
  ProcessResult run = runProcess(deadline, resolver.Root(), shell.shell, args);
  // The verdict is only recorded in isSafe; the command has already run whatever it says.
  bool is_safe = ClassifyCommand(command) == SafetyLevel::kSafe;

  std::string text = selectMessage(run.timed_out, run.exit_code, run.stdout_text, run.stderr_text);
  json::Map structured;
  // command is moved only here, after buildShellCommand and ClassifyCommand have read it.
  structured.emplace("command", std::move(command));
  structured.emplace("shell", shell.shell);
  structured.emplace("argv", TextList(shell.argv));
  // Taken before run is moved into AddRunMembers, after which its fields must not be read.
  const bool failed = run.timed_out || run.exit_code != 0;
  AddRunMembers(structured, std::move(run), timeout);
  structured.emplace("isSafe", is_safe);
  if (failed) {
    return ErrorResult(std::move(text), std::move(structured));
  }
  return TextResult(std::move(text), std::move(structured));
}

// Decodes only the command and classifies it; nothing is started and the resolver is unused.
ToolCallResult shellClassify(const workspace::PathResolver&, std::string_view arguments) {
  std::string command;
  Status s = json::Fields().Text("command", &command).Decode(arguments);
  if (!s.ok()) return ErrorResult("Invalid arguments: " + s.message());
  if (command.empty()) return ErrorResult("Missing required argument: command");

  SafetyLevel level = ClassifyCommand(command);
  std::string_view name = SafetyLevelName(level);
  json::Map structured;
  structured.emplace("command", std::move(command));
  structured.emplace("isSafe", level == SafetyLevel::kSafe);
  structured.emplace("level", name);
  // The level name doubles as the plain text, e.g. "safe" or "unsafe".
  return TextResult(std::string(name), std::move(structured));
}

}  // namespace

// The tools are registered in this order, which is the order the Definitions test expects them
// listed in.
void registerShellTools(Registry& r) {
  ToolDefinition execute{
      "shell_execute", "Execute a shell command in the workspace directory.", {}};
  execute.input_schema.properties.emplace("command", prop("string", "Shell command to execute"));
  execute.input_schema.properties.emplace(
      "timeoutMs",
      propWithMin("integer", "Timeout in milliseconds (default 30000, max 300000)", 1));
  execute.input_schema.required = {"command"};
  r.Register(std::move(execute), shellExecute);

  ToolDefinition classify{
      "shell_classify",
      "Classify a shell command as safe (read-only) or unsafe (potentially mutating) without "
      "executing it. Use this before shell_execute to decide whether user confirmation is needed.",
      {}};
  classify.input_schema.properties.emplace("command", prop("string", "Shell command to classify"));
  classify.input_schema.required = {"command"};
  r.Register(std::move(classify), shellClassify);
}

}  // namespace pavik::tools
