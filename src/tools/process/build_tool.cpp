// build_command: a few build programs with checked arguments, run without a
// shell so that no shell syntax in an argument is ever interpreted.
#include <chrono>
#include <optional>
#include <span>

#include "json/decode.h"
#include "tools/catalog/catalog.h"
#include "tools/process/runner.h"

namespace pavik::tools {
namespace {

using Words = std::span<const std::string_view>;

// Five minutes. The same value sets the run's deadline, the timeout message and the timeout
// reported with each run.
constexpr int64_t kBuildTimeoutMs = 300000;

// Programs match as whole strings, so /usr/bin/mvn, " mvn" or MVN is refused. Each name also sits
// in exactly one family below, and any name that is neither Maven nor Gradle is judged by the npm
// rules.
constexpr std::string_view kAllowedPrograms[] = {"./gradlew", "gradlew", "./mvnw", "mvnw",
                                                 "mvn",       "npm",     "pnpm",   "yarn"};
constexpr std::string_view kMavenPrograms[] = {"mvn", "./mvnw", "mvnw"};
constexpr std::string_view kGradlePrograms[] = {"./gradlew", "gradlew"};
constexpr std::string_view kMavenGoals[] = {"compile", "test", "package", "verify", "install"};
constexpr std::string_view kMavenFlags[] = {"-B",      "--batch-mode", "-q",
                                            "--quiet", "-ntp",         "--no-transfer-progress"};
constexpr std::string_view kMavenProperties[] = {"maven.test.skip", "skipTests", "style.color"};
constexpr std::string_view kGradleTasks[] = {"build", "test",        "assemble",
                                             "check", "compileJava", "classes"};
constexpr std::string_view kGradleFlags[] = {"--console=plain", "--info", "--no-daemon", "--quiet",
                                             "--stacktrace",    "-q",     "-s"};
constexpr std::string_view kNpmTasks[] = {"build", "test", "lint", "typecheck"};

bool Contains(Words set, std::string_view s) {
  for (std::string_view m : set) {
    if (m == s) return true;
  }
  return false;
}

// The separator goes only between items: {"a", "b"} with ", " gives "a, b", and an empty list
// gives an empty string.
std::string Joined(Words items, std::string_view separator) {
  std::string out;
  for (std::string_view item : items) {
    if (!out.empty()) out += separator;
    out += item;
  }
  return out;
}

// A list as messages show it: "[build test lint typecheck]".
std::string Bracketed(Words items) { return "[" + Joined(items, " ") + "]"; }

// Every argument must be a goal, an allowed flag or an allowed -D property, in any order, and at
// least one goal must appear; an empty list fails on the goal check.
Status validateMavenArgs(const std::vector<std::string>& args) {
  bool goal_seen = false;
  for (const std::string& arg : args) {
    if (Contains(kMavenGoals, arg)) {
      goal_seen = true;
    } else if (Contains(kMavenFlags, arg)) {
      continue;
    } else if (arg.starts_with("-D")) {
      std::string_view property = std::string_view(arg).substr(2);
      // The name is the text between -D and the first '=', or the whole rest when there is none:
      // -DskipTests=true checks skipTests and passes, while -DskipTests.x checks skipTests.x and
      // fails. The value itself is never checked.
      property = property.substr(0, property.find('='));
      if (!Contains(kMavenProperties, property)) {
        return Status::Error("Maven property is not allowed: " + arg);
      }
    } else {
      return Status::Error("Maven argument is not allowed: " + arg);
    }
  }
  if (!goal_seen) {
    return Status::Error("Maven requires at least one goal: " + Bracketed(kMavenGoals));
  }
  return Status::Ok();
}

// Only listed tasks and flags pass, each compared whole, and at least one task is needed.
Status validateGradleArgs(const std::vector<std::string>& args) {
  bool task_seen = false;
  for (const std::string& arg : args) {
    if (Contains(kGradleTasks, arg)) {
      task_seen = true;
    } else if (!Contains(kGradleFlags, arg)) {
      return Status::Error("Gradle argument is not allowed: " + arg);
    }
  }
  if (!task_seen) {
    return Status::Error("Gradle requires at least one task: " + Bracketed(kGradleTasks));
  }
  return Status::Ok();
}

Status validateNpmArgs(const std::vector<std::string>& args) {
  // Exactly two arguments are accepted: "run" and a listed task. "test" alone or "run test
  // --watch" get the general message, and a wrong task name gets the specific one.
  if (args.size() == 2 && args[0] == "run") {
    if (Contains(kNpmTasks, args[1])) return Status::Ok();
    return Status::Error("npm task is not allowed: " + args[1] +
                         ". Allowed: " + Bracketed(kNpmTasks));
  }
  return Status::Error("npm/pnpm/yarn requires: run <task> where task is one of " +
                       Bracketed(kNpmTasks));
}

// REQUIRES: `program` is one of kAllowedPrograms (each is in one family).
Status validateBuildArgs(std::string_view program, const std::vector<std::string>& args) {
  if (Contains(kMavenPrograms, program)) return validateMavenArgs(args);
  if (Contains(kGradlePrograms, program)) return validateGradleArgs(args);
  return validateNpmArgs(args);
}

json::Map RefusalContent(const std::string& command,
                         const std::optional<std::vector<std::string>>& args) {
  json::Map m;
  m.emplace("command", command);
  // A JSON null when the caller gave no args, so a missing list stays distinct from an empty one.
  m.emplace("args", args ? json::Value(json::List(args->begin(), args->end())) : json::Value());
  return m;
}

ToolCallResult RunResult(const std::string& command, const std::vector<std::string>& args,
                         ProcessResult run) {
  json::List argv;
  argv.reserve(args.size() + 1);
  argv.emplace_back(command);
  argv.insert(argv.end(), args.begin(), args.end());

  std::string text;
  bool failed = true;
  // A timeout wins over the exit code. A failing run reports stderr, else stdout, else its exit
  // code; a success reports stdout only, so anything it wrote to stderr stays out of the text.
  if (run.timed_out) {
    text = "Command timed out after " + std::to_string(kBuildTimeoutMs) + "ms";
    if (!run.stderr_text.empty()) text += "\n" + run.stderr_text;
  } else if (run.exit_code != 0) {
    text = !run.stderr_text.empty()   ? run.stderr_text
           : !run.stdout_text.empty() ? run.stdout_text
                                      : "Command exited with code " + std::to_string(run.exit_code);
  } else {
    text = run.stdout_text;
    failed = false;
  }

  json::Map m;
  m.emplace("command", std::move(argv));
  // run is moved here, so the text must be taken from it before this line.
  AddRunMembers(m, std::move(run), kBuildTimeoutMs);
  return failed ? ErrorResult(std::move(text), std::move(m))
                : TextResult(std::move(text), std::move(m));
}

ToolCallResult buildCommand(const workspace::PathResolver& resolver, std::string_view arguments) {
  std::string command;
  std::optional<std::vector<std::string>> args;
  // args is optional; a value that is not a list of strings makes Decode fail with a message.
  Status s = json::Fields().Text("command", &command).TextList("args", &args).Decode(arguments);
  if (!s.ok()) return ErrorResult("Invalid arguments: " + s.message());
  // A missing command is left empty, so this one check covers both absence and an empty string.
  if (command.empty()) return ErrorResult("Missing required argument: command");
  if (!Contains(kAllowedPrograms, command)) {
    return ErrorResult(
        "Command not allowed: " + command + ". Allowed: " + Joined(kAllowedPrograms, ", "),
        RefusalContent(command, args));
  }
  // No args runs with no arguments, while refusals still echo the caller's original null.
  const std::vector<std::string> run_args = args.value_or(std::vector<std::string>{});
  if (Status v = validateBuildArgs(command, run_args); !v.ok()) {
    return ErrorResult(v.message(), RefusalContent(command, args));
  }
  Deadline deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kBuildTimeoutMs);
  // The workspace root is the working directory, and the arguments go to the program as a list,
  // with no shell in between.
  ProcessResult run = runProcess(deadline, resolver.Root(), command, run_args);
  return RunResult(command, run_args, std::move(run));
}

}  // namespace

void registerBuildTools(Registry& r) {
  ToolDefinition d{
      "build_command", "Execute a validated build command (Maven, Gradle, npm/pnpm/yarn).", {}};
  d.input_schema.properties.emplace(
      "command", prop("string", "Build tool command (e.g. mvn, npm, ./gradlew)"));
  d.input_schema.properties.emplace("args",
                                    propArray("Command arguments", json::Map{{"type", "string"}}));
  // Only command is required; args is declared as an array of strings.
  d.input_schema.required = {"command"};
  r.Register(std::move(d), buildCommand);
}

}  // namespace pavik::tools
