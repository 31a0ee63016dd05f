/*
 * Runs both shell tools through a Registry rooted at a fresh temporary directory and checks their
 * published schemas, the text and structured members each run outcome produces, timeout clamping,
 * the bash-to-sh fallback, argument errors, and that classifying starts nothing. Real shells are
 * started, so exit codes and stderr text come from the host's sh or bash. Every call goes through
 * Registry::Call rather than the tool functions, so registration is exercised too.
 */
#include <unistd.h>

#include <filesystem>

#include "gtest/gtest.h"
#include "tools/catalog/catalog.h"
#include "tools/process/test_support.h"

namespace pavik::tools {
namespace {

using test_support::ScopedEnv;
using test_support::TempDir;

class ShellToolsTest : public ::testing::Test {
 protected:
  // value() assumes the temporary directory is accepted as a workspace root; registering here
  // gives every test both tools.
  ShellToolsTest()
      : resolver_(workspace::PathResolver::New(root_.path()).value()), registry_(resolver_) {
    registerShellTools(registry_);
  }

  ToolCallResult Call(std::string_view tool, std::string_view arguments) {
    return registry_.Call(tool, arguments);
  }

  // Returns a reference to one shared default-constructed value when the key is absent, so a
  // missing member never dangles and the accessor called on it decides the outcome.
  static const json::Value& Member(const ToolCallResult& r, std::string_view key) {
    static const json::Value kMissing;
    auto it = r.structured.find(key);
    return it == r.structured.end() ? kMissing : it->second;
  }

  // Declared before resolver_ and registry_ because members are built in declaration order and
  // both depend on it; it is also destroyed last, after the registry.
  TempDir root_;
  workspace::PathResolver resolver_;
  Registry registry_;
};

// Pins the exact JSON of both definitions in registration order; the expected text carries
// additionalProperties false, which registerShellTools never sets itself.
TEST_F(ShellToolsTest, Definitions) {
  std::string out;
  for (const ToolDefinition& d : registry_.Definitions()) {
    AppendDefinitionJson(out, d);
    out += '\n';
  }
  EXPECT_EQ(out,
            R"({"name":"shell_execute","description":"Execute a shell command in the workspace )"
            R"(directory.","inputSchema":{"type":"object","properties":{"command":{"description":)"
            R"("Shell command to execute","type":"string"},"timeoutMs":{"description":"Timeout in )"
            R"j(milliseconds (default 30000, max 300000)","minimum":1,"type":"integer"}},)j"
            R"("required":["command"],"additionalProperties":false}})"
            "\n"
            R"({"name":"shell_classify","description":"Classify a shell command as safe )"
            R"j((read-only) or unsafe (potentially mutating) without executing it. Use this )j"
            R"(before shell_execute to decide whether user confirmation is needed.",)"
            R"("inputSchema":{"type":"object","properties":{"command":{"description":"Shell )"
            R"(command to classify","type":"string"}},"required":["command"],)"
            R"("additionalProperties":false}})"
            "\n");
}

// Each case traces selectMessage: "echo oops 1>&2" exits 0 with empty stdout, so trimmed stderr
// "oops" is the text; the failing case with both streams returns untrimmed "err\n"; a blank
// command yields empty text; a shell killed by a signal reports exit code -1 with no output,
// giving the exit notice; a timeout with stderr returns that stderr.
TEST_F(ShellToolsTest, ExecuteOutcomes) {
  struct Case {
    std::string arguments;
    bool is_error;
    std::string text;
    int64_t exit_code;
    bool timed_out;
    bool is_safe;
  } cases[] = {
      {R"({"command":"echo hi"})", false, "hi\n", 0, false, true},
      {R"({"command":"exit 3"})", true, "Command exited with code 3", 3, false, false},
      {R"({"command":"echo oops 1>&2"})", false, "oops", 0, false, false},
      {R"({"command":"echo out; echo err >&2; exit 1"})", true, "err\n", 1, false, false},
      {R"({"command":"echo out; exit 2"})", true, "out\n", 2, false, false},
      {R"({"command":"   "})", false, "", 0, false, true},
      {R"({"command":"kill -9 $$"})", true, "Command exited with code -1", -1, false, false},
      {R"({"command":"sleep 5","timeoutMs":300})", true, "Command timed out", -1, true, false},
      {R"({"command":"echo late >&2; sleep 5","timeoutMs":300})", true, "late\n", -1, true, false},
  };
  for (const Case& c : cases) {
    ToolCallResult r = Call("shell_execute", c.arguments);
    EXPECT_EQ(r.is_error, c.is_error) << c.arguments;
    EXPECT_EQ(r.text, c.text) << c.arguments;
    EXPECT_EQ(Member(r, "exitCode").as_int(), c.exit_code) << c.arguments;
    EXPECT_EQ(Member(r, "timedOut").as_bool(), c.timed_out) << c.arguments;
    EXPECT_EQ(Member(r, "isSafe").as_bool(), c.is_safe) << c.arguments;
    // Ten members: the four shellExecute sets (command, shell, argv, isSafe) plus the six run
    // members read in the next test.
    EXPECT_EQ(r.structured.size(), 10u) << c.arguments;
  }
}

TEST_F(ShellToolsTest, ExecuteReportsEverythingAboutTheRun) {
  std::filesystem::create_directory(root_.File("build"));
  // rm -r build is unsafe, yet it runs and the run succeeds, because the final echo leaves exit
  // code 0.
  ToolCallResult r = Call("shell_execute", R"({"command":"rm -r build; pwd; echo e >&2"})");
  EXPECT_FALSE(r.is_error);
  EXPECT_FALSE(std::filesystem::exists(root_.File("build"))) << "unsafe commands still run";
  EXPECT_EQ(Member(r, "command").as_string(), "rm -r build; pwd; echo e >&2");
  // pwd shows the child runs in the workspace root; TempDir keeps the canonical path so the two
  // strings match.
  EXPECT_EQ(Member(r, "stdout").as_string(), root_.path() + "\n");
  EXPECT_EQ(Member(r, "stderr").as_string(), "e\n");
  EXPECT_FALSE(Member(r, "isSafe").as_bool());
  EXPECT_EQ(Member(r, "timeoutMs").as_int(), 30000);
  EXPECT_GE(Member(r, "durationMs").as_int(), 0);
  const std::string& shell = Member(r, "shell").as_string();
  EXPECT_TRUE(shell == "bash" || shell == "sh") << shell;
  const json::List& argv = Member(r, "argv").as_list();
  ASSERT_EQ(argv.size(), 3u);
  EXPECT_EQ(argv[0].as_string(), shell);
  EXPECT_EQ(argv[1].as_string(), "-c");
  EXPECT_EQ(argv[2].as_string(), "rm -r build; pwd; echo e >&2");
}

// A JSON null and an absent timeoutMs both mean the default; values above the cap, up to the
// largest int64, become 300000, and zero or negative values become 1.
TEST_F(ShellToolsTest, TimeoutLimits) {
  struct Case {
    std::string arguments;
    int64_t timeout_ms;
  } cases[] = {
      {R"({"command":"true"})", 30000},
      {R"({"command":"true","timeoutMs":null})", 30000},
      {R"({"command":"true","timeoutMs":300001})", 300000},
      {R"({"command":"true","timeoutMs":9223372036854775807})", 300000},
      {R"({"command":"true","timeoutMs":1500})", 1500},
      {R"({"command":"sleep 1","timeoutMs":0})", 1},
      {R"({"command":"sleep 1","timeoutMs":-5})", 1},
  };
  for (const Case& c : cases) {
    ToolCallResult r = Call("shell_execute", c.arguments);
    EXPECT_EQ(Member(r, "timeoutMs").as_int(), c.timeout_ms) << c.arguments;
    if (c.timeout_ms == 1) {
      // Either refused at the start (deadline passed) or killed at once.
      EXPECT_TRUE(r.is_error) << c.arguments;
      EXPECT_EQ(Member(r, "exitCode").as_int(), -1) << c.arguments;
      // When not reported as a timeout, the failure falls through selectMessage to the exit-code
      // notice.
      if (!Member(r, "timedOut").as_bool()) {
        EXPECT_EQ(r.text, "Command exited with code -1");
      }
    } else {
      EXPECT_FALSE(r.is_error) << c.arguments;
    }
  }
}

// Without bash on the search path the shell is sh; the lookup is made anew
// on every call.
TEST_F(ShellToolsTest, FallsBackToShWithoutBash) {
  TempDir bin;
  // Only an sh link is on the search path at first, so FindExecutable("bash") fails and the shell
  // runs as sh, found on that same PATH.
  std::filesystem::create_symlink("/bin/sh", bin.File("sh"));
  {
    ScopedEnv path("PATH", bin.path());
    ToolCallResult r = Call("shell_execute", R"({"command":"echo x"})");
    EXPECT_EQ(r.text, "x\n");
    EXPECT_EQ(Member(r, "shell").as_string(), "sh");
    EXPECT_EQ(Member(r, "argv").as_list()[0].as_string(), "sh");
  }
  // A link named bash, still pointing at sh, is enough for the next call to pick bash; the second
  // ScopedEnv sets the same PATH again and lasts to the end of the test.
  std::filesystem::create_symlink("/bin/sh", bin.File("bash"));
  ScopedEnv path("PATH", bin.path());
  ToolCallResult r = Call("shell_execute", R"({"command":"echo x"})");
  EXPECT_EQ(Member(r, "shell").as_string(), "bash");
  EXPECT_EQ(Member(r, "argv").as_list()[0].as_string(), "bash");
}

// Decode failures and empty commands return text only; "null" decodes to no fields, so like "{}"
// it reaches the missing-command check rather than a decode error.
TEST_F(ShellToolsTest, ArgumentErrorsCarryNoStructuredContent) {
  struct Case {
    std::string_view tool;
    std::string_view arguments;
    std::string_view text_prefix;
  } cases[] = {
      {"shell_execute", "", "Invalid arguments: "},
      {"shell_execute", R"({"command":"true","timeoutMs":1.5})", "Invalid arguments: "},
      {"shell_execute", R"({"command":"true","timeoutMs":"5"})", "Invalid arguments: "},
      {"shell_execute", R"({"command":7})", "Invalid arguments: "},
      {"shell_execute", R"({"command":""})", "Missing required argument: command"},
      {"shell_execute", "null", "Missing required argument: command"},
      {"shell_classify", "[]", "Invalid arguments: "},
      {"shell_classify", R"({"command":""})", "Missing required argument: command"},
      {"shell_classify", "{}", "Missing required argument: command"},
  };
  for (const Case& c : cases) {
    ToolCallResult r = Call(c.tool, c.arguments);
    EXPECT_TRUE(r.is_error) << c.tool << " " << c.arguments;
    EXPECT_TRUE(r.text.starts_with(c.text_prefix)) << r.text;
    // Decode messages vary after the prefix, so only the fixed missing-argument text is compared
    // whole.
    if (!c.text_prefix.starts_with("Invalid")) {
      EXPECT_EQ(r.text, c.text_prefix);
    }
    EXPECT_TRUE(r.structured.empty()) << c.tool << " " << c.arguments;
  }
}

// The unsafe command redirects into f; f not existing afterwards shows shellClassify started no
// shell.
TEST_F(ShellToolsTest, Classify) {
  ToolCallResult safe = Call("shell_classify", R"({"command":"ls"})");
  EXPECT_FALSE(safe.is_error);
  EXPECT_EQ(safe.text, "safe");
  EXPECT_EQ(Member(safe, "command").as_string(), "ls");
  EXPECT_TRUE(Member(safe, "isSafe").as_bool());
  EXPECT_EQ(Member(safe, "level").as_string(), "safe");

  ToolCallResult unsafe = Call("shell_classify", R"({"Command":"ls > f"})");
  EXPECT_FALSE(unsafe.is_error);
  EXPECT_EQ(unsafe.text, "unsafe");
  EXPECT_EQ(Member(unsafe, "command").as_string(), "ls > f");
  EXPECT_FALSE(Member(unsafe, "isSafe").as_bool());
  EXPECT_EQ(Member(unsafe, "level").as_string(), "unsafe");
  EXPECT_FALSE(std::filesystem::exists(root_.File("f"))) << "classifying must not run anything";
}

}  // namespace
}  // namespace pavik::tools
