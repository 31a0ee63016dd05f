/*
 * Exercises the build_command tool through a Registry, with fake mvn, npm and yarn scripts placed
 * first on the search path. Each script appends its name, arguments and working directory to a log
 * file named by FAKE_LOG. Refusal and argument-error cases compare the exact text and structured
 * content, then check that the log is still empty, which shows nothing was started. Run cases
 * check the text, the structured members and the final log in call order. A property value that
 * looks like shell command substitution must reach the fake program literally and create no file.
 */
#include <filesystem>

#include "gtest/gtest.h"
#include "json/writer.h"
#include "tools/catalog/catalog.h"
#include "tools/process/test_support.h"

namespace pavik::tools {
namespace {

using test_support::ReadFile;
using test_support::ScopedEnv;
using test_support::TempDir;
using test_support::WriteFile;

// A fake build program: prints its arguments and working directory, leaves
// a trace in the log, then behaves as the task name asks.
constexpr const char* kFakeTool = R"sh(#!/bin/sh
echo "$(basename "$0") $* in $(pwd)" >> "$FAKE_LOG"
for a in "$@"; do last="$a"; done
case "$last" in
  verify) echo "BUILD FAILURE: see above"; exit 1 ;;
  build) echo "warning only" >&2; exit 0 ;;
  lint) echo "lint out"; echo "lint err" >&2; exit 2 ;;
  typecheck) exit 5 ;;
  *) printf '%s|' "$@"; echo ;;
esac
)sh";

class BuildToolTest : public ::testing::Test {
 protected:
  BuildToolTest()
      : resolver_(workspace::PathResolver::New(root_.path()).value()),
        registry_(resolver_),
        path_("PATH", bin_.path() + ":" + std::string(::getenv("PATH"))),
        log_("FAKE_LOG", bin_.File("log")) {
    registerBuildTools(registry_);
    // pnpm and gradlew are not written here; the Runs cases expect both to fail to start.
    for (const char* name : {"mvn", "npm", "yarn"}) WriteFile(bin_.File(name), kFakeTool, true);
  }

  ToolCallResult Call(std::string_view arguments) {
    return registry_.Call("build_command", arguments);
  }
  // Empty when no fake program has run; RefusalsRunNothing relies on that.
  std::string Log() { return ReadFile(bin_.File("log")); }

  // The expected strings below show keys sorted, args before command.
  static std::string Json(const json::Map& m) { return json::Encode(json::Value(m)); }

  // Members are initialised in declaration order, so both directories must come before the
  // resolver and the environment overrides that read their paths. Destruction runs in reverse, so
  // the overrides end before the directories do.
  TempDir root_;
  TempDir bin_;
  workspace::PathResolver resolver_;
  Registry registry_;
  ScopedEnv path_;
  ScopedEnv log_;
};

TEST_F(BuildToolTest, Definition) {
  // Only registerBuildTools ran, so exactly one definition exists.
  ASSERT_EQ(registry_.Definitions().size(), 1u);
  std::string out;
  AppendDefinitionJson(out, registry_.Definitions()[0]);
  // Properties appear in key order, args before command, and the schema ends with
  // additionalProperties false, which registerBuildTools never sets itself.
  EXPECT_EQ(out,
            R"j({"name":"build_command","description":"Execute a validated build command )j"
            R"j((Maven, Gradle, npm/pnpm/yarn).","inputSchema":{"type":"object","properties":)j"
            R"j({"args":{"description":"Command arguments","items":{"type":"string"},"type":)j"
            R"j("array"},"command":{"description":"Build tool command (e.g. mvn, npm, )j"
            R"j(./gradlew)","type":"string"}},"required":["command"],)j"
            R"j("additionalProperties":false}})j");
}

TEST_F(BuildToolTest, RefusalsRunNothing) {
  // Joined with commas in table order, unlike the space-separated bracketed lists below.
  const std::string kAllowed = "./gradlew, gradlew, ./mvnw, mvnw, mvn, npm, pnpm, yarn";
  const std::string kGoals = "[compile test package verify install]";
  const std::string kTasks = "[build test assemble check compileJava classes]";
  const std::string kNpmTasks = "[build test lint typecheck]";
  struct Case {
    std::string arguments;
    std::string text;
    std::string structured;  // the refusal content as JSON
  } cases[] = {
      {R"({"command":"mvn","args":["clean","install"]})", "Maven argument is not allowed: clean",
       R"({"args":["clean","install"],"command":"mvn"})"},
      {R"({"command":"mvn","args":["-Dfoo=bar","test"]})",
       "Maven property is not allowed: -Dfoo=bar",
       R"({"args":["-Dfoo=bar","test"],"command":"mvn"})"},
      {R"({"command":"mvnw","args":["-DskipTests.x","test"]})",
       "Maven property is not allowed: -DskipTests.x",
       R"({"args":["-DskipTests.x","test"],"command":"mvnw"})"},
      {R"({"command":"mvn","args":["-q"]})", "Maven requires at least one goal: " + kGoals,
       R"({"args":["-q"],"command":"mvn"})"},
      {R"({"command":"./mvnw"})", "Maven requires at least one goal: " + kGoals,
       R"({"args":null,"command":"./mvnw"})"},
      {R"({"command":"./gradlew","args":["clean"]})", "Gradle argument is not allowed: clean",
       R"({"args":["clean"],"command":"./gradlew"})"},
      {R"({"command":"gradlew","args":[]})", "Gradle requires at least one task: " + kTasks,
       R"({"args":[],"command":"gradlew"})"},
      {R"({"command":"npm","args":["test"]})",
       "npm/pnpm/yarn requires: run <task> where task is one of " + kNpmTasks,
       R"({"args":["test"],"command":"npm"})"},
      {R"({"command":"pnpm","args":["run","test","--watch"]})",
       "npm/pnpm/yarn requires: run <task> where task is one of " + kNpmTasks,
       R"({"args":["run","test","--watch"],"command":"pnpm"})"},
      {R"({"command":"yarn","args":["run","deploy"]})",
       "npm task is not allowed: deploy. Allowed: " + kNpmTasks,
       R"({"args":["run","deploy"],"command":"yarn"})"},
      {R"({"command":"make"})", "Command not allowed: make. Allowed: " + kAllowed,
       R"({"args":null,"command":"make"})"},
      {R"({"command":"/usr/bin/mvn","args":["test"]})",
       "Command not allowed: /usr/bin/mvn. Allowed: " + kAllowed,
       R"({"args":["test"],"command":"/usr/bin/mvn"})"},
      {R"({"command":" mvn","args":["test"]})", "Command not allowed:  mvn. Allowed: " + kAllowed,
       R"({"args":["test"],"command":" mvn"})"},
      {R"({"command":"MVN","args":["test"]})", "Command not allowed: MVN. Allowed: " + kAllowed,
       R"({"args":["test"],"command":"MVN"})"},
  };
  // Every case must fail with the exact text and echo the command and args, with args as null when
  // absent.
  for (const Case& c : cases) {
    ToolCallResult r = Call(c.arguments);
    EXPECT_TRUE(r.is_error) << c.arguments;
    EXPECT_EQ(r.text, c.text) << c.arguments;
    EXPECT_EQ(Json(r.structured), c.structured) << c.arguments;
  }
  // Checked once after all cases: any started fake program would have appended a line.
  EXPECT_EQ(Log(), "") << "a refused command was started";
}

// Errors raised before the allow-list check carry no structured content, unlike refusals.
TEST_F(BuildToolTest, ArgumentErrors) {
  struct Case {
    std::string arguments;
    std::string text_prefix;
  } cases[] = {
      {"", "Invalid arguments: "},
      {R"({"command":"mvn","args":"test"})", "Invalid arguments: "},
      {R"({"command":"mvn","args":[1]})", "Invalid arguments: "},
      {R"({"command":""})", "Missing required argument: command"},
      {R"({"args":["test"]})", "Missing required argument: command"},
  };
  for (const Case& c : cases) {
    ToolCallResult r = Call(c.arguments);
    EXPECT_TRUE(r.is_error) << c.arguments;
    // Only the prefix is compared, since the rest of a decoding message comes from the JSON
    // decoder.
    EXPECT_TRUE(r.text.starts_with(c.text_prefix)) << c.arguments << ": " << r.text;
    EXPECT_TRUE(r.structured.empty()) << c.arguments;
  }
}

// Cases run in order, so the final log lists each started program in sequence; the pnpm and
// ./gradlew cases add nothing because neither starts.
TEST_F(BuildToolTest, Runs) {
  // The fake tool logs its working directory, which must be the workspace root for every run.
  const std::string in_root = " in " + root_.path() + "\n";
  struct Case {
    std::string arguments;
    bool is_error;
    std::string text;
    int64_t exit_code;
    std::string command;  // the run's "command" list as JSON
  } cases[] = {
      {R"({"command":"mvn","args":["-B","test"]})", false, "-B|test|\n", 0,
       R"(["mvn","-B","test"])"},
      {R"({"command":"mvn","args":["-DskipTests=true","package"]})", false,
       "-DskipTests=true|package|\n", 0, R"(["mvn","-DskipTests=true","package"])"},
      {R"({"command":"mvn","args":["-Dmaven.test.skip","package"]})", false,
       "-Dmaven.test.skip|package|\n", 0, R"(["mvn","-Dmaven.test.skip","package"])"},
      // Any property value passes, and no shell ever sees it.
      {R"j({"command":"mvn","args":["-Dstyle.color=$(touch pwned)","compile"]})j", false,
       "-Dstyle.color=$(touch pwned)|compile|\n", 0,
       R"j(["mvn","-Dstyle.color=$(touch pwned)","compile"])j"},
      // Failure reported on standard output only.
      {R"({"command":"mvn","args":["verify"]})", true, "BUILD FAILURE: see above\n", 1,
       R"(["mvn","verify"])"},
      // Success with only standard error: empty text.
      {R"({"command":"npm","args":["run","build"]})", false, "", 0, R"(["npm","run","build"])"},
      {R"({"command":"yarn","args":["run","lint"]})", true, "lint err\n", 2,
       R"(["yarn","run","lint"])"},
      {R"({"command":"npm","args":["run","typecheck"]})", true, "Command exited with code 5", 5,
       R"(["npm","run","typecheck"])"},
      // Not on the search path, and no ./gradlew in the workspace.
      {R"({"command":"pnpm","args":["run","test"]})", true, "Command exited with code -1", -1,
       R"(["pnpm","run","test"])"},
      {R"({"command":"./gradlew","args":["build"]})", true, "Command exited with code -1", -1,
       R"(["./gradlew","build"])"},
  };
  for (const Case& c : cases) {
    ToolCallResult r = Call(c.arguments);
    EXPECT_EQ(r.is_error, c.is_error) << c.arguments;
    EXPECT_EQ(r.text, c.text) << c.arguments;
    // Seven members: command, exitCode, timeoutMs, timedOut, durationMs, stdout and stderr, the
    // last two checked in the next test.
    ASSERT_EQ(r.structured.size(), 7u) << c.arguments;
    // -1 is what the runs that never start report, as the pnpm and ./gradlew cases show.
    EXPECT_EQ(r.structured.at("exitCode").as_int(), c.exit_code) << c.arguments;
    EXPECT_EQ(json::Encode(r.structured.at("command")), c.command) << c.arguments;
    // The fixed five-minute limit appears in every result, even for programs that never start.
    EXPECT_EQ(r.structured.at("timeoutMs").as_int(), 300000) << c.arguments;
    EXPECT_FALSE(r.structured.at("timedOut").as_bool()) << c.arguments;
    EXPECT_GE(r.structured.at("durationMs").as_int(), 0) << c.arguments;
  }
  // The $(touch pwned) value reached mvn as plain text; a shell would have created this file in
  // the root.
  EXPECT_FALSE(std::filesystem::exists(root_.File("pwned")));
  EXPECT_EQ(Log(), "mvn -B test" + in_root + "mvn -DskipTests=true package" + in_root +
                       "mvn -Dmaven.test.skip package" + in_root +
                       "mvn -Dstyle.color=$(touch pwned) compile" + in_root + "mvn verify" +
                       in_root + "npm run build" + in_root + "yarn run lint" + in_root +
                       "npm run typecheck" + in_root);
}

// "./gradlew" is the project's own script, found against the workspace root.
TEST_F(BuildToolTest, ProjectWrapperRunsFromTheWorkspaceRoot) {
  // Written as gradlew in the workspace root, not in bin, so only the root can provide it; the log
  // shows the basename gradlew.
  WriteFile(root_.File("gradlew"), kFakeTool, true);
  ToolCallResult r = Call(R"({"command":"./gradlew","args":["--no-daemon","test"]})");
  EXPECT_FALSE(r.is_error) << r.text;
  EXPECT_EQ(r.text, "--no-daemon|test|\n");
  EXPECT_EQ(r.structured.at("stdout").as_string(), "--no-daemon|test|\n");
  // The fake tool's default branch writes nothing to standard error.
  EXPECT_EQ(r.structured.at("stderr").as_string(), "");
  EXPECT_EQ(Log(), "gradlew --no-daemon test in " + root_.path() + "\n");
}

}  // namespace
}  // namespace pavik::tools
