/*
 * Tests the hardening steps. The pure helpers, envName, isDangerousEnv and
 * HardeningError::message, are called directly. StripDangerousEnv and Apply change process-wide
 * state, so they run inside a forked child. The child reports back through a pipe as
 * newline-separated text, which the parent splits and compares. The environment tests also spawn a
 * real program, to check what a child process inherits after stripping.
 */
#include "hardening/hardening.h"

#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#if defined(__linux__)
#include <sys/prctl.h>
#endif

#include <functional>
#include <string>
#include <vector>

#include "gmock/gmock.h"
#include "gtest/gtest.h"

// The tests replace the environment by pointing this array elsewhere.
extern char** environ;  // NOLINT

namespace pavik::hardening {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

// Splits on "\n". A trailing newline adds no empty last line, and "" gives no lines, so "a\nb\n"
// becomes {"a","b"}. An empty line in the middle is kept.
std::vector<std::string> splitLines(const std::string& s) {
  std::vector<std::string> out;
  size_t start = 0;
  while (start < s.size()) {
    size_t nl = s.find('\n', start);
    if (nl == std::string::npos) nl = s.size();
    out.push_back(s.substr(start, nl - start));
    start = nl + 1;
  }
  return out;
}

// Ends every line with "\n". splitLines undoes this for lines without newlines, and an empty list
// yields "".
std::string joinLines(const std::vector<std::string>& lines) {
  std::string out;
  for (const std::string& l : lines) out += l + "\n";
  return out;
}

std::string readAll(int fd) {
  std::string out;
  char buf[4096];
  ssize_t n;
  while ((n = read(fd, buf, sizeof buf)) > 0) out.append(buf, static_cast<size_t>(n));
  return out;
}

// Runs `body` in a forked child and returns what it produced. The changes a
// body makes (environment, limits, dumpable flag) die with the child, so
// the test runner's own process stays untouched.
std::string runInChild(const std::function<std::string()>& body) {
  int fds[2];
  if (pipe(fds) != 0) return "pipe failed";
  const pid_t pid = fork();
  // Child side: runs the body and writes its whole result, looping because write may be partial.
  if (pid == 0) {
    close(fds[0]);
    const std::string out = body();
    size_t off = 0;
    while (off < out.size()) {
      const ssize_t n = write(fds[1], out.data() + off, out.size() - off);
      // A failed write exits with status 2, so the parent's exit check below reports it.
      if (n <= 0) _exit(2);
      off += static_cast<size_t>(n);
    }
    // _exit skips atexit handlers and static destructors, so the child does not run the test
    // framework's shutdown.
    _exit(0);
  }
  // The parent must close its write end, or readAll would never see end of file.
  close(fds[1]);
  std::string out = readAll(fds[0]);
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  // Any nonzero exit or a signal fails the test; the output is returned regardless.
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "child failed: " << status;
  return out;
}

// Replaces the (child's) whole environment with `entries`, kept verbatim so
// that entries without "=" can be set up too.
void replaceEnvironment(const std::vector<std::string>& entries) {
  // Static because environ keeps pointing into these vectors after the call returns. Each call
  // overwrites the previous environment.
  static std::vector<std::string> storage;
  static std::vector<char*> pointers;
  storage = entries;
  pointers.clear();
  // data() gives writable, NUL-terminated storage, as the environ array expects.
  for (std::string& e : storage) pointers.push_back(e.data());
  pointers.push_back(nullptr);
  environ = pointers.data();
}

std::vector<std::string> currentEnvironment() {
  std::vector<std::string> out;
  for (char** e = environ; *e != nullptr; ++e) out.emplace_back(*e);
  return out;
}

// What a program started now with the current environment sees.
std::string childEnvOutput() {
  int fds[2];
  if (pipe(fds) != 0) return "pipe failed";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The spawned program writes its standard output into the pipe.
  posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
  posix_spawn_file_actions_addclose(&actions, fds[0]);
  char arg0[] = "env";
  char* argv[] = {arg0, nullptr};
  pid_t pid;
  // Passes environ explicitly, so the program sees the environment as it stands after stripping;
  // env prints one entry per line.
  const int rc = posix_spawn(&pid, "/usr/bin/env", &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  // Closed before the rc check so the descriptor does not leak; after this, reading ends when env
  // exits.
  close(fds[1]);
  // This text cannot equal a list of kept entries, so a spawn failure shows up as a mismatch.
  if (rc != 0) return "spawn failed";
  std::string out = readAll(fds[0]);
  close(fds[0]);
  waitpid(pid, nullptr, 0);
  return out;
}

TEST(EnvName, TextBeforeFirstEquals) {
  EXPECT_EQ(envName("PATH=/bin:/usr/bin"), "PATH");
  EXPECT_EQ(envName("A=b=c"), "A");
  // An entry starting with "=" has an empty name.
  EXPECT_EQ(envName("=value"), "");
  EXPECT_EQ(envName("NOEQUALS"), "NOEQUALS");
}

TEST(IsDangerousEnv, ExactNamesAndPrefixes) {
  struct Case {
    const char* name;
    bool dangerous;
  } cases[] = {
      {"LD_PRELOAD", true},
      {"LD_LIBRARY_PATH", true},
      {"LD_AUDIT", true},
      {"LD_DEBUG", true},
      {"ld_debug", true},
      {"Ld_Library_Path", true},
      {"LD_PRELOAD_64", true},
      {"ld_preloadX", true},
      {"DYLD_INSERT_LIBRARIES", true},
      {"dyld_", true},
      {"LD_LIBRARY_PATH_64", false},
      {"LD_AUDIT_X", false},
      {"LD_DEBUG_OUTPUT", false},
      {"XDYLD_X", false},
      {"XLD_PRELOAD", false},
      {"DYLD", false},
      {"PATH", false},
      {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(isDangerousEnv(c.name), c.dangerous) << c.name;
}

TEST(StripDangerousEnv, RemovesInEnvironmentOrderAndChildrenDoNotInherit) {
  struct Case {
    std::vector<std::string> env;
    std::vector<std::string> removed;
    std::vector<std::string> kept;
  } cases[] = {
      {{"DYLD_INSERT_LIBRARIES=/x.dylib", "PATH=/usr/bin:/bin", "LD_PRELOAD_64=/y.so",
        "ld_debug=files"},
       {"DYLD_INSERT_LIBRARIES", "LD_PRELOAD_64", "ld_debug"},
       {"PATH=/usr/bin:/bin"}},
      {{"LD_LIBRARY_PATH_64=/a", "LD_AUDIT_X=1", "XDYLD_X=2"},
       {},
       {"LD_LIBRARY_PATH_64=/a", "LD_AUDIT_X=1", "XDYLD_X=2"}},
      {{"HOME=/root", "LD_AUDIT=a.so", "Ld_Library_Path=/l", "LD_PRELOAD=", "LD_DEBUG=all"},
       {"LD_AUDIT", "Ld_Library_Path", "LD_PRELOAD", "LD_DEBUG"},
       {"HOME=/root"}},
      {{"PATH=/bin", "HOME=/"}, {}, {"PATH=/bin", "HOME=/"}},
  };
  for (const Case& c : cases) {
    const std::string got = runInChild([&] {
      replaceEnvironment(c.env);
      const std::vector<std::string> removed = StripDangerousEnv();
      // Three sections split by "--" lines: the names removed, the environment left behind, and
      // what a spawned child sees.
      return joinLines(removed) + "--\n" + joinLines(currentEnvironment()) + "--\n" +
             childEnvOutput();
    });
    const std::vector<std::string> lines = splitLines(got);
    // Starts with one section and opens a new one at each "--". Two separators give three parts,
    // the last being env's output.
    std::vector<std::vector<std::string>> parts(1);
    for (const std::string& l : lines) {
      if (l == "--") {
        parts.emplace_back();
      } else {
        parts.back().push_back(l);
      }
    }
    ASSERT_EQ(parts.size(), 3u) << got;
    // Names keep their original spelling and order, for example "ld_debug" after "LD_PRELOAD_64".
    EXPECT_THAT(parts[0], ElementsAreArray(c.removed)) << c.env[0];
    EXPECT_THAT(parts[1], ElementsAreArray(c.kept)) << c.env[0];
    // A child started after stripping must inherit exactly the kept entries.
    EXPECT_THAT(parts[2], ElementsAreArray(c.kept)) << "seen by a child, " << c.env[0];
  }
}

TEST(StripDangerousEnv, EntryWithoutEqualsIsJudgedByItsWholeText) {
  const std::string got = runInChild([] {
    // "DYLD_NO_VALUE" matches the DYLD_ prefix, and "LD_DEBUG" is an exact name though it has no
    // "=". "LD_AUDIT_NO_VALUE" is neither, so it stays.
    replaceEnvironment({"PATH=/bin", "DYLD_NO_VALUE", "LD_AUDIT_NO_VALUE", "LD_DEBUG"});
    return joinLines(StripDangerousEnv());
  });
  EXPECT_THAT(splitLines(got), ElementsAre("DYLD_NO_VALUE", "LD_DEBUG"));
}

TEST(Apply, CoreLimitZeroAndNotDumpable) {
  const std::string got = runInChild([] {
    const std::optional<HardeningError> err = Apply();
    // A failure returns its message, which then shows in the mismatch below.
    if (err) return "error: " + err->message();
    rlimit lim{};
    getrlimit(RLIMIT_CORE, &lim);
    std::string out =
        "soft=" + std::to_string(lim.rlim_cur) + " hard=" + std::to_string(lim.rlim_max);
#if defined(__linux__)
    // PR_GET_DUMPABLE returns 0 once attachment has been denied.
    out += " dumpable=" + std::to_string(prctl(PR_GET_DUMPABLE, 0, 0, 0, 0));
#endif
    return out;
  });
#if defined(__linux__)
  EXPECT_EQ(got, "soft=0 hard=0 dumpable=0");
#else
  EXPECT_EQ(got, "soft=0 hard=0");
#endif
}

TEST(HardeningError, Message) {
  EXPECT_EQ((HardeningError{7, "Operation not permitted"}.message()),
            "hardening failure (exit 7): Operation not permitted");
  EXPECT_EQ((HardeningError{6, "Invalid argument"}.message()),
            "hardening failure (exit 6): Invalid argument");
}

}  // namespace
}  // namespace pavik::hardening
