#include "tools/git/git_runner.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cstdlib>

#include "tools/git/test_repo.h"

namespace pavik::tools {
namespace {

using testing::TempRepo;
using testing::TempTree;

// Every git run of this binary sees an isolated configuration.
[[maybe_unused]] ::testing::Environment* const kIsolatedGit =
    ::testing::AddGlobalTestEnvironment(new testing::IsolatedGit);

constexpr std::chrono::seconds kLong{30};

TEST(RunForOutputTest, CollectsTrimmedStandardOutputOnly) {
  TempTree dir;
  const struct {
    const char* script;
    const char* want;
  } cases[] = {
      {"printf '  \\n hi there \\n\\n'", "hi there"},
      {"echo out; echo err >&2", "out"},             // standard error is dropped
      {"cat; echo done", "done"},                    // standard input is at its end at once
      {"echo partial; exit 3", "partial"},           // a failure keeps what was written
      {"printf '\\342\\200\\203x\\302\\240'", "x"},  // Unicode blanks are trimmed too
      {"pwd", dir.path().c_str()},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(runForOutput("sh", dir.path(), {"-c", c.script}, kLong), c.want) << c.script;
  }
}

TEST(RunForOutputTest, StartFailuresGiveEmptyText) {
  TempTree dir;
  EXPECT_EQ(runForOutput("pavik-no-such-program", dir.path(), {}, kLong), "");
  EXPECT_EQ(runForOutput("sh", dir.at("missing"), {"-c", "echo x"}, kLong), "");
}

TEST(RunForOutputTest, DeadlineKillsTheChildAndKeepsItsOutput) {
  TempTree dir;
  EXPECT_EQ(runForOutput("sh", dir.path(), {"-c", "echo early; exec sleep 60"},
                         std::chrono::milliseconds(300)),
            "early");
}

TEST(RunForOutputTest, DeadlineKillsTheChildAloneAndStopsWaitingForItsOutput) {
  TempTree dir;
  // The background sleep inherits the output pipe and would keep it open for
  // a minute; the run must still end at the deadline, and only the shell
  // itself is killed.
  const std::string out = runForOutput("sh", dir.path(), {"-c", "sleep 60 & echo $!; wait"},
                                       std::chrono::milliseconds(300));
  const pid_t grandchild = static_cast<pid_t>(std::atoi(out.c_str()));
  ASSERT_GT(grandchild, 0) << out;
  EXPECT_EQ(kill(grandchild, 0), 0) << "the descendant was killed too";
  kill(grandchild, SIGKILL);
}

TEST(RunGitTest, RunsGitInTheGivenDirectory) {
  TempRepo repo;
  EXPECT_EQ(runGit(repo.path(), {"rev-parse", "--show-toplevel"}), repo.path());
  EXPECT_EQ(runGit(repo.path(), {"pavik-no-such-command"}), "");  // its complaint went to stderr
}

}  // namespace
}  // namespace pavik::tools
