// The runner drains both pipes and watches the child from the calling
// thread with poll(): no helper thread exists, so none can outlive a call.
// The child is detected as exited with waitid(WNOWAIT) and reaped only at the
// end, so its pid (and with it the process group id) stays reserved until we
// are done signalling the group.
#include "tools/process/runner.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <optional>
#include <utility>
#include <vector>

#include "tools/process/spawn.h"
#include "workspace/paths.h"

namespace pavik::tools {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr milliseconds kTermGrace{250};
// How long the pipes may stay open after the group got SIGKILL (a descendant
// that left the group may hold them).
constexpr milliseconds kPipeGraceAfterKill{2000};
// While the pipes are open their closing wakes us; this only bounds how late
// an exit without a pipe closing (background holders) is noticed.
constexpr milliseconds kExitCheckSlice{50};
constexpr size_t kReadChunk = size_t{64} * 1024;
constexpr int kMaxChunksPerWakeup = 16;

class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() { Close(); }
  Fd(Fd&& o) noexcept : fd_(std::exchange(o.fd_, -1)) {}
  Fd& operator=(Fd&& o) noexcept {
    if (this != &o) {
      Close();
      fd_ = std::exchange(o.fd_, -1);
    }
    return *this;
  }
  int get() const { return fd_; }
  bool open() const { return fd_ >= 0; }
  void Close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_ = -1;
};

int PollTimeoutMs(Clock::duration d) {
  auto ms = std::chrono::ceil<milliseconds>(d).count();
  return static_cast<int>(std::clamp<int64_t>(ms, 0, INT_MAX));
}

std::string AbsoluteDir(std::string_view dir) {
  if (workspace::IsAbs(dir)) return workspace::Clean(dir);
  char buf[PATH_MAX];
  if (::getcwd(buf, sizeof buf) == nullptr) return std::string(dir);
  return workspace::Join(buf, dir);
}

// One started child: its two pipe read ends, the collected output, and what
// is known about its end.
class ChildRun {
 public:
  ChildRun(pid_t pid, Fd out, Fd err, ProcessResult* result)
      : pid_(pid), bufs_{&result->stdout_text, &result->stderr_text} {
    fds_[0] = std::move(out);
    fds_[1] = std::move(err);
    for (Fd& fd : fds_) ::fcntl(fd.get(), F_SETFL, ::fcntl(fd.get(), F_GETFL) | O_NONBLOCK);
  }
  ChildRun(const ChildRun&) = delete;
  ChildRun& operator=(const ChildRun&) = delete;

  pid_t pid() const { return pid_; }

  // Drains and watches until the child has exited and both pipes are at end
  // of file (true), or until `until` (false).
  bool WaitUntil(Clock::time_point until) {
    milliseconds backoff{1};
    while (!Finished()) {
      Clock::time_point now = Clock::now();
      if (now >= until) return false;
      Clock::duration slice = until - now;
      if (!exited_at_ && PipesOpen()) {
        slice = std::min<Clock::duration>(slice, kExitCheckSlice);
      } else if (!exited_at_) {
        // With both pipes closed nothing wakes us on exit: poll with backoff.
        slice = std::min<Clock::duration>(slice, backoff);
        backoff = std::min(backoff * 2, kExitCheckSlice);
      }
      PollOnce(slice);
      CheckExited();
    }
    return true;
  }

  // Keeps draining until `until`, whether or not the child is done.
  void DrainUntil(Clock::time_point until) {
    for (Clock::time_point now = Clock::now(); now < until; now = Clock::now()) {
      PollOnce(std::min<Clock::duration>(until - now, kExitCheckSlice));
      CheckExited();
    }
  }

  // Gives up on the pipes. If the child itself escaped its group it is
  // still running: kill it directly so it can be reaped.
  void Abandon() {
    for (Fd& fd : fds_) fd.Close();
    CheckExited();
    if (!exited_at_) ::kill(pid_, SIGKILL);
  }

  // Blocks until the child is reaped. REQUIRES: it has exited or was killed.
  void Reap() {
    int status = 0;
    pid_t r;
    do {
      r = ::waitpid(pid_, &status, 0);
    } while (r < 0 && errno == EINTR);
    if (!exited_at_) exited_at_ = Clock::now();
    if (r == pid_) {
      status_ = status;
    } else {
      wait_failed_ = true;
    }
  }

  int ExitCode(Clock::time_point deadline, bool timed_out) const {
    if (wait_failed_ || !status_) return timed_out ? -1 : 0;
    if (WIFSIGNALED(*status_)) return -1;
    if (!WIFEXITED(*status_)) return timed_out ? -1 : 0;
    int code = WEXITSTATUS(*status_);
    if (code != 0) return code;
    if (*exited_at_ >= deadline) return -1;
    return read_failed_ && timed_out ? -1 : 0;
  }

 private:
  bool PipesOpen() const { return fds_[0].open() || fds_[1].open(); }
  bool Finished() const { return exited_at_.has_value() && !PipesOpen(); }

  void PollOnce(Clock::duration max_wait) {
    pollfd pfds[2];
    int idx[2];
    nfds_t n = 0;
    for (int i = 0; i < 2; ++i) {
      if (!fds_[i].open()) continue;
      pfds[n] = pollfd{fds_[i].get(), POLLIN, 0};
      idx[n++] = i;
    }
    int ready = ::poll(n > 0 ? pfds : nullptr, n, PollTimeoutMs(max_wait));
    if (ready <= 0) return;  // timeout, or EINTR: the caller loops
    for (nfds_t k = 0; k < n; ++k) {
      if (pfds[k].revents != 0) ReadAvailable(idx[k]);
    }
  }

  // Reads until the pipe would block; closes it at end of file. A child
  // that writes without pause must not keep us from the deadline, so one
  // call reads a bounded amount.
  void ReadAvailable(int i) {
    for (int chunks = 0; chunks < kMaxChunksPerWakeup; ++chunks) {
      ssize_t n = ::read(fds_[i].get(), scratch_.data(), scratch_.size());
      if (n > 0) {
        bufs_[i]->append(scratch_.data(), static_cast<size_t>(n));
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
      if (n < 0) read_failed_ = true;
      fds_[i].Close();
      return;
    }
  }

  void CheckExited() {
    if (exited_at_) return;
    siginfo_t info{};
    int r;
    do {
      r = ::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT);
    } while (r < 0 && errno == EINTR);
    if (r < 0) {
      wait_failed_ = true;  // nothing left to wait for
      exited_at_ = Clock::now();
    } else if (info.si_pid == pid_) {
      exited_at_ = Clock::now();
    }
  }

  pid_t pid_;
  Fd fds_[2];
  std::string* bufs_[2];
  std::vector<char> scratch_ = std::vector<char>(kReadChunk);
  std::optional<Clock::time_point> exited_at_;
  std::optional<int> status_;
  bool read_failed_ = false;
  bool wait_failed_ = false;
};

// SIGTERM to the group, a fixed pause (the pipes are still drained so that
// a child writing its last words does not block), then SIGKILL. Delivery
// failures (the group is gone already) are of no interest.
void killProcessGroup(ChildRun& run) {
  ::killpg(run.pid(), SIGTERM);
  run.DrainUntil(Clock::now() + kTermGrace);
  ::killpg(run.pid(), SIGKILL);
}

ProcessResult StartFailure(Clock::time_point start) {
  ProcessResult r;
  r.exit_code = -1;
  r.duration = Clock::now() - start;
  return r;
}

}  // namespace

ProcessResult runProcess(Deadline deadline, std::string_view dir, std::string_view program,
                         const std::vector<std::string>& args) {
  SpawnOptions options;
  options.program = std::string(program);
  options.args = args;
  options.cwd = std::string(dir);
  options.new_process_group = true;
  options.env_overrides.emplace_back("PWD", AbsoluteDir(dir));

  Clock::time_point start = Clock::now();
  Result<std::pair<int, int>> out_pipe = MakePipe();
  if (!out_pipe.ok()) return StartFailure(start);
  Fd out_read(out_pipe->first), out_write(out_pipe->second);
  Result<std::pair<int, int>> err_pipe = MakePipe();
  if (!err_pipe.ok()) return StartFailure(start);
  Fd err_read(err_pipe->first), err_write(err_pipe->second);

  if (Clock::now() >= deadline) return StartFailure(start);
  options.stdout_fd = out_write.get();
  options.stderr_fd = err_write.get();
  Result<pid_t> pid = Spawn(options);
  // Our write ends must go, or the pipes would never reach end of file.
  out_write.Close();
  err_write.Close();
  if (!pid.ok()) return StartFailure(start);

  ProcessResult result;
  ChildRun run(*pid, std::move(out_read), std::move(err_read), &result);
  if (!run.WaitUntil(deadline)) {
    killProcessGroup(run);
    if (!run.WaitUntil(Clock::now() + kPipeGraceAfterKill)) run.Abandon();
  }
  run.Reap();
  Clock::time_point end = Clock::now();
  result.duration = end - start;
  result.timed_out = end >= deadline;
  result.exit_code = run.ExitCode(deadline, result.timed_out);
  return result;
}

void AddRunMembers(json::Map& m, ProcessResult&& run, int64_t timeout_ms) {
  m.emplace("exitCode", run.exit_code);
  m.emplace("stdout", std::move(run.stdout_text));
  m.emplace("stderr", std::move(run.stderr_text));
  m.emplace("durationMs",
            std::chrono::duration_cast<std::chrono::milliseconds>(run.duration).count());
  m.emplace("timedOut", run.timed_out);
  m.emplace("timeoutMs", timeout_ms);
}

}  // namespace pavik::tools
