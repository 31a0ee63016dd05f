#include "tools/git/git_runner.h"

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <thread>

#include "base/text.h"
#include "tools/process/spawn.h"

namespace pavik::tools {
namespace {

using Clock = std::chrono::steady_clock;

// Milliseconds until `deadline`, rounded up so that poll never wakes early.
int msUntil(Clock::time_point deadline) {
  const auto left = deadline - Clock::now();
  if (left <= Clock::duration::zero()) return 0;
  const auto ms = std::chrono::ceil<std::chrono::milliseconds>(left).count();
  return ms > 1000000 ? 1000000 : static_cast<int>(ms);
}

// Appends what is readable now; false at the end of the stream or on a
// read error.
bool readAvailable(int fd, std::string* out) {
  char buf[65536];
  for (;;) {
    const ssize_t n = read(fd, buf, sizeof buf);
    if (n > 0) {
      out->append(buf, static_cast<size_t>(n));
      return true;
    }
    if (n < 0 && errno == EINTR) continue;
    return false;
  }
}

// Reads until the end of the stream (true) or the deadline (false).
bool readUntilEnd(int fd, Clock::time_point deadline, std::string* out) {
  for (;;) {
    pollfd p{fd, POLLIN, 0};
    const int timeout = msUntil(deadline);
    const int ready = poll(&p, 1, timeout);
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0) return true;  // nothing more can be learnt from this pipe
    if (ready == 0) {
      if (timeout == 0) return false;
      continue;
    }
    if (!readAvailable(fd, out)) return true;
  }
}

// After the kill: takes what is left in the pipe without waiting for
// descendants that may still hold it open. Bounded, since such a descendant
// may keep writing.
void drainWithoutWaiting(int fd, std::string* out) {
  for (int reads = 0; reads < 16; ++reads) {
    pollfd p{fd, POLLIN, 0};
    const int ready = poll(&p, 1, 0);
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0 || !readAvailable(fd, out)) return;
  }
}

// Waits for the child to end, at most until `deadline`; true when reaped.
// A child normally exits right after closing its output, so this seldom
// sleeps; the short growing naps keep a child that lingers from holding the
// caller past the deadline.
bool reapBefore(pid_t pid, Clock::time_point deadline) {
  auto nap = std::chrono::milliseconds(1);
  for (;;) {
    int status;
    const pid_t r = waitpid(pid, &status, WNOHANG);
    if (r == pid || (r < 0 && errno != EINTR)) return true;
    if (Clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::min<Clock::duration>(nap, deadline - Clock::now()));
    nap = std::min(nap * 2, std::chrono::milliseconds(50));
  }
}

void killAndReap(pid_t pid) {
  // Not reaped yet, so the pid cannot have been reused.
  kill(pid, SIGKILL);
  int status;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
}

}  // namespace

std::string runForOutput(const std::string& program, std::string_view dir,
                         const std::vector<std::string>& args, Clock::duration timeout) {
  const Clock::time_point deadline = Clock::now() + timeout;
  Result<std::pair<int, int>> pipe = MakePipe();
  if (!pipe.ok()) return "";
  const auto [readFd, writeFd] = *pipe;
  SpawnOptions options;
  options.program = program;
  options.args = args;
  options.cwd = std::string(dir);
  options.stdout_fd = writeFd;
  options.stderr_fd = -1;
  options.new_process_group = false;
  Result<pid_t> pid = Spawn(options);
  close(writeFd);
  std::string out;
  if (pid.ok()) {
    if (!readUntilEnd(readFd, deadline, &out)) {
      killAndReap(*pid);
      drainWithoutWaiting(readFd, &out);
    } else if (!reapBefore(*pid, deadline)) {
      killAndReap(*pid);
    }
  }
  close(readFd);
  const std::string_view trimmed = TrimSpace(out);
  if (trimmed.size() == out.size()) return out;
  return std::string(trimmed);
}

std::string runGit(std::string_view dir, const std::vector<std::string>& args) {
  return runForOutput("git", dir, args, kGitTimeout);
}

}  // namespace pavik::tools
