#include "tools/process/runner.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <filesystem>
#include <random>
#include <sstream>
#include <thread>

#include "gtest/gtest.h"
#include "tools/process/test_support.h"

namespace pavik::tools {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

using test_support::ReadFile;
using test_support::ScopedEnv;
using test_support::TempDir;
using test_support::WriteFile;

ProcessResult Sh(const std::string& script, std::chrono::milliseconds timeout = 20s,
                 const std::string& dir = "/") {
  return runProcess(Clock::now() + timeout, dir, "sh", {"-c", script});
}

int CountOpenDescriptors() {
  int n = 0;
  for (const auto& e : std::filesystem::directory_iterator("/proc/self/fd")) {
    (void)e;
    ++n;
  }
  return n;
}

// Processes of group `pgid` that are still alive (zombies do not count: they
// may belong to an init that does not reap).
std::vector<std::string> LiveGroupMembers(pid_t pgid) {
  std::vector<std::string> live;
  for (const auto& e : std::filesystem::directory_iterator("/proc")) {
    std::string name = e.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::string stat = ReadFile(e.path().string() + "/stat");
    size_t close = stat.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream rest(stat.substr(close + 2));
    char state = 0;
    long ppid = 0, pgrp = 0;
    rest >> state >> ppid >> pgrp;
    if (pgrp == pgid && state != 'Z') live.push_back(name + " " + state);
  }
  return live;
}

// A killed process that held no pipe may still be on its way out.
bool GroupGone(pid_t pgid) {
  for (int i = 0; i < 100; ++i) {
    if (LiveGroupMembers(pgid).empty()) return true;
    std::this_thread::sleep_for(10ms);
  }
  return false;
}

std::string RandomBytes(size_t n, unsigned seed) {
  std::mt19937 gen(seed);
  std::string s(n, '\0');
  for (char& c : s) c = static_cast<char>(gen() & 0xff);
  return s;
}

TEST(RunProcessTest, LargeOutputsOnBothStreamsArriveWholeAndApart) {
  TempDir dir;
  std::string out = RandomBytes(4 << 20, 1);
  std::string err = RandomBytes(1 << 20, 2);
  WriteFile(dir.File("out.bin"), out);
  WriteFile(dir.File("err.bin"), err);
  // Standard error is filled first: a runner that drained the streams one
  // after the other would deadlock here.
  ProcessResult r = Sh("cat err.bin >&2; cat out.bin; cat err.bin >&2", 20s, dir.path());
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_FALSE(r.timed_out);
  EXPECT_TRUE(r.stdout_text == out) << "stdout size " << r.stdout_text.size();
  EXPECT_TRUE(r.stderr_text == err + err) << "stderr size " << r.stderr_text.size();
}

TEST(RunProcessTest, ExitCodes) {
  struct Case {
    std::string script;
    int exit_code;
  } cases[] = {
      {"exit 0", 0},         {"exit 3", 3},         {"exit 255", 255},
      {"kill -KILL $$", -1}, {"kill -TERM $$", -1}, {"echo x; exit 1", 1},
  };
  for (const Case& c : cases) {
    ProcessResult r = Sh(c.script);
    EXPECT_EQ(r.exit_code, c.exit_code) << c.script;
    EXPECT_FALSE(r.timed_out) << c.script;
  }
}

TEST(RunProcessTest, StartFailuresGiveMinusOneAndNothingRuns) {
  TempDir dir;
  WriteFile(dir.File("not-executable"), "#!/bin/sh\necho ran\n");
  std::string marker = dir.File("marker");
  struct Case {
    std::string name;
    std::string program;
    std::vector<std::string> args;
    std::string dir;
    std::chrono::milliseconds timeout;
  } cases[] = {
      {"missing program", "no-such-program-pavik", {}, dir.path(), 5s},
      {"missing relative program", "./no-such-tool", {}, dir.path(), 5s},
      {"not executable", "./not-executable", {}, dir.path(), 5s},
      {"missing directory", "sh", {"-c", "true"}, dir.File("gone"), 5s},
      {"NUL in program", std::string("sh\0x", 4), {"-c", "touch " + marker}, dir.path(), 5s},
      {"NUL in argument",
       "sh",
       {"-c", "touch " + marker + std::string("\0; x", 4)},
       dir.path(),
       5s},
      {"deadline passed", "sh", {"-c", "touch " + marker}, dir.path(), -1ms},
  };
  for (const Case& c : cases) {
    ProcessResult r = runProcess(Clock::now() + c.timeout, c.dir, c.program, c.args);
    EXPECT_EQ(r.exit_code, -1) << c.name;
    EXPECT_FALSE(r.timed_out) << c.name;
    EXPECT_EQ(r.stdout_text, "") << c.name;
    EXPECT_EQ(r.stderr_text, "") << c.name;
    EXPECT_FALSE(std::filesystem::exists(marker)) << c.name;
  }
}

// Each script prints its pid (the group id) first, so that the test can
// check that no member of the group survived the run.
TEST(RunProcessTest, DeadlineEndsTheWholeGroup) {
  struct Case {
    std::string name;
    std::string script;
    int exit_code;
    bool waits_for_kill;  // the group ignores SIGTERM
  } cases[] = {
      {"dies on TERM", "echo $$; sleep 10", -1, false},
      {"traps TERM, exits 3", "echo $$; trap 'exit 3' TERM; sleep 10", 3, false},
      {"traps TERM, exits 0", "echo $$; trap 'exit 0' TERM; sleep 10", -1, false},
      {"ignores TERM", "echo $$; trap '' TERM; sleep 10", -1, true},
      // The shell exits 0 at once (before the deadline); the background
      // sleep keeps the pipes open until the group is killed.
      {"background holds the pipes", "echo $$; sleep 10 & echo started", 0, false},
      {"background ignores TERM", "echo $$; (trap '' TERM; sleep 10) & wait", -1, true},
  };
  const auto timeout = 300ms;
  // The runs are independent; running them side by side keeps the test short.
  std::vector<ProcessResult> results(std::size(cases));
  std::vector<std::thread> threads;
  for (size_t i = 0; i < std::size(cases); ++i) {
    threads.emplace_back([&, i] { results[i] = Sh(cases[i].script, timeout); });
  }
  for (std::thread& t : threads) t.join();
  for (size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    const ProcessResult& r = results[i];
    EXPECT_TRUE(r.timed_out) << c.name;
    EXPECT_EQ(r.exit_code, c.exit_code) << c.name;
    EXPECT_GE(r.duration, timeout) << c.name;
    if (c.waits_for_kill) {
      EXPECT_GE(r.duration, timeout + 250ms) << c.name;
    }
    EXPECT_LT(r.duration, 5s) << c.name;  // far below the 10 s sleep
    pid_t pgid = static_cast<pid_t>(std::atol(r.stdout_text.c_str()));
    ASSERT_GT(pgid, 0) << c.name;
    EXPECT_TRUE(GroupGone(pgid)) << c.name;
  }
}

TEST(RunProcessTest, OutputWrittenBeforeTheDeadlineIsKept) {
  ProcessResult r = Sh("echo before; echo warn >&2; trap 'echo bye; exit 4' TERM; sleep 10", 300ms);
  EXPECT_TRUE(r.timed_out);
  EXPECT_EQ(r.exit_code, 4);
  EXPECT_EQ(r.stdout_text, "before\nbye\n");
  // The shell may add its own note about the killed sleep.
  EXPECT_TRUE(r.stderr_text.starts_with("warn\n")) << r.stderr_text;
}

// A descendant in a session of its own is out of reach of the group kill and
// keeps the pipes open: the runner gives up on the pipes 2 s after the kill.
TEST(RunProcessTest, EscapedDescendantHoldingThePipesDoesNotHoldTheRun) {
  TempDir dir;
  std::string pid_file = dir.File("escaped.pid");
  ProcessResult r =
      Sh("setsid sh -c 'echo $$ > " + pid_file + "; exec sleep 30' & echo started", 200ms);
  EXPECT_TRUE(r.timed_out);
  EXPECT_EQ(r.stdout_text, "started\n");
  EXPECT_GE(r.duration, 200ms + 250ms + 2s);
  EXPECT_LT(r.duration, 10s);
  pid_t escaped = static_cast<pid_t>(std::atol(ReadFile(pid_file).c_str()));
  ASSERT_GT(escaped, 0);
  EXPECT_EQ(::kill(escaped, 0), 0) << "the escaped process should still be running";
  ::kill(escaped, SIGKILL);
}

TEST(RunProcessTest, WhatTheChildIsGiven) {
  TempDir dir;
  WriteFile(dir.File("tool"), "#!/bin/sh\necho tool ran in \"$(pwd)\"\n", true);
  ScopedEnv pwd("PWD", "/somewhere/else");
  struct Case {
    std::string name;
    std::string script;
    std::string stdout_text;
  } cases[] = {
      {"stdin is the null device", "readlink /proc/self/fd/0", "/dev/null\n"},
      {"stdin is at end of file", "read line; echo rc=$?", "rc=1\n"},
      {"working directory and PWD", "pwd; echo \"$PWD\"", dir.path() + "\n" + dir.path() + "\n"},
      {"relative program against the working directory", "./tool",
       "tool ran in " + dir.path() + "\n"},
      {"arguments unchanged", "printf '[%s]' \"$0\" \"$@\"", "[sh]"},
      {"leader of its own group", "cut -d' ' -f5 /proc/$$/stat; echo $$", ""},
  };
  for (const Case& c : cases) {
    ProcessResult r = Sh(c.script, 20s, dir.path());
    EXPECT_EQ(r.exit_code, 0) << c.name << ": " << r.stderr_text;
    if (c.name == "leader of its own group") {
      std::istringstream lines(r.stdout_text);
      std::string pgrp, pid;
      lines >> pgrp >> pid;
      EXPECT_EQ(pgrp, pid);
      EXPECT_NE(pgrp, std::to_string(::getpgrp()));
    } else {
      EXPECT_EQ(r.stdout_text, c.stdout_text) << c.name;
    }
  }
  ProcessResult args = runProcess(Clock::now() + 20s, dir.path(), "printf",
                                  {"<%s>", "a b", "", "*", "$HOME", "'q'"});
  EXPECT_EQ(args.stdout_text, "<a b><><*><$HOME><'q'>");
}

TEST(RunProcessTest, NoDescriptorOfTheServerReachesTheChild) {
  // A descriptor some library opened without close-on-exec.
  int stray = ::open("/dev/null", O_RDONLY);
  ASSERT_GE(stray, 0);
  int before = CountOpenDescriptors();
  // ls opens the listed directory itself as the next free descriptor.
  ProcessResult r = runProcess(Clock::now() + 20s, "/", "ls", {"-1", "/proc/self/fd"});
  EXPECT_EQ(r.stdout_text, "0\n1\n2\n3\n");
  Sh("sleep 10", 100ms);
  Sh("exit 3");
  runProcess(Clock::now() + 5s, "/", "no-such-program-pavik", {});
  EXPECT_EQ(CountOpenDescriptors(), before) << "the runner leaked a descriptor";
  ::close(stray);
}

// The server ignores SIGPIPE and may block signals; children must start
// with default dispositions and an empty mask, and the core limit it has.
TEST(RunProcessTest, ChildStartsWithCleanSignalStateAndTheServerCoreLimit) {
  struct sigaction ignore {
  }, old_pipe{};
  ignore.sa_handler = SIG_IGN;
  ASSERT_EQ(::sigaction(SIGPIPE, &ignore, &old_pipe), 0);
  sigset_t block, old_mask;
  sigemptyset(&block);
  sigaddset(&block, SIGUSR1);
  ASSERT_EQ(::pthread_sigmask(SIG_BLOCK, &block, &old_mask), 0);
  rlimit old_core{};
  ASSERT_EQ(::getrlimit(RLIMIT_CORE, &old_core), 0);
  rlimit zero_core = old_core;
  zero_core.rlim_cur = 0;
  ASSERT_EQ(::setrlimit(RLIMIT_CORE, &zero_core), 0);

  ProcessResult status =
      runProcess(Clock::now() + 20s, "/", "grep", {"-E", "^Sig(Blk|Ign):", "/proc/self/status"});
  EXPECT_EQ(status.stdout_text, "SigBlk:\t0000000000000000\nSigIgn:\t0000000000000000\n");
  // With SIGPIPE ignored seq would notice the closed pipe only as a write
  // error and complain on standard error.
  ProcessResult pipe = Sh("seq 1 100000000 | head -1");
  EXPECT_EQ(pipe.stdout_text, "1\n");
  EXPECT_EQ(pipe.stderr_text, "");
  EXPECT_EQ(pipe.exit_code, 0);
  EXPECT_FALSE(pipe.timed_out);
  ProcessResult core = Sh("ulimit -c");
  EXPECT_EQ(core.stdout_text, "0\n");

  ::setrlimit(RLIMIT_CORE, &old_core);
  ::pthread_sigmask(SIG_SETMASK, &old_mask, nullptr);
  ::sigaction(SIGPIPE, &old_pipe, nullptr);
}

}  // namespace
}  // namespace pavik::tools
