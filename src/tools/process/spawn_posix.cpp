// Child start through posix_spawn: the library does the fork/exec dance
// (and reports exec failures back as a return value), we only describe what
// the child must see.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "tools/process/spawn.h"

extern char** environ;

namespace pavik::tools {
namespace {

constexpr const char* kNullDevice = "/dev/null";

Status ErrnoStatus(std::string_view what, int err) {
  return Status::Error(std::string(what) + ": " + std::strerror(err));
}

bool HoldsNul(std::string_view s) { return s.find('\0') != std::string_view::npos; }

// A NUL would silently cut the text short at the exec boundary, so a child
// would run with arguments nobody asked for.
bool AnyNul(const SpawnOptions& o) {
  if (HoldsNul(o.program) || HoldsNul(o.cwd)) return true;
  for (const std::string& a : o.args) {
    if (HoldsNul(a)) return true;
  }
  for (const auto& [name, value] : o.env_overrides) {
    if (HoldsNul(name) || HoldsNul(value) || name.find('=') != std::string::npos) return true;
  }
  return false;
}

bool IsOverridden(const char* entry, const SpawnOptions& o) {
  std::string_view e(entry);
  for (const auto& kv : o.env_overrides) {
    if (e.size() > kv.first.size() && e.compare(0, kv.first.size(), kv.first) == 0 &&
        e[kv.first.size()] == '=') {
      return true;
    }
  }
  return false;
}

// The server's environment with the overrides replacing same-named entries.
std::vector<std::string> ChildEnvironment(const SpawnOptions& o) {
  std::vector<std::string> env;
  for (char** e = environ; e != nullptr && *e != nullptr; ++e) {
    if (!IsOverridden(*e, o)) env.emplace_back(*e);
  }
  for (const auto& [name, value] : o.env_overrides) {
    std::string entry = name;
    entry += '=';
    entry += value;
    env.push_back(std::move(entry));
  }
  return env;
}

std::vector<char*> PointerArray(std::vector<std::string>& items) {
  std::vector<char*> out;
  out.reserve(items.size() + 1);
  for (std::string& s : items) out.push_back(s.data());
  out.push_back(nullptr);
  return out;
}

class SpawnAttributes {
 public:
  SpawnAttributes() { ok_ = posix_spawnattr_init(&attr_) == 0; }
  ~SpawnAttributes() {
    if (ok_) posix_spawnattr_destroy(&attr_);
  }
  SpawnAttributes(const SpawnAttributes&) = delete;
  SpawnAttributes& operator=(const SpawnAttributes&) = delete;

  // Default dispositions for every signal (the server ignores SIGPIPE, a
  // child must not inherit that), an empty mask, optionally a new group.
  int Configure(bool new_process_group) {
    if (!ok_) return ENOMEM;
    // Filled by hand: the C library's sigfillset leaves out its internal
    // signals, which its posix_spawn then sets to ignored in the child.
    sigset_t all;
    std::memset(&all, 0xff, sizeof all);
    sigset_t none;
    sigemptyset(&none);
    short flags = POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK;
    if (new_process_group) flags |= POSIX_SPAWN_SETPGROUP;
#if defined(POSIX_SPAWN_CLOEXEC_DEFAULT)
    flags |= POSIX_SPAWN_CLOEXEC_DEFAULT;  // closes every descriptor not named in the actions
#endif
    int err = posix_spawnattr_setsigdefault(&attr_, &all);
    if (err == 0) err = posix_spawnattr_setsigmask(&attr_, &none);
    if (err == 0 && new_process_group) err = posix_spawnattr_setpgroup(&attr_, 0);
    if (err == 0) err = posix_spawnattr_setflags(&attr_, flags);
    return err;
  }
  const posix_spawnattr_t* get() const { return &attr_; }

 private:
  posix_spawnattr_t attr_;
  bool ok_ = false;
};

class FileActions {
 public:
  FileActions() { ok_ = posix_spawn_file_actions_init(&actions_) == 0; }
  ~FileActions() {
    if (ok_) posix_spawn_file_actions_destroy(&actions_);
  }
  FileActions(const FileActions&) = delete;
  FileActions& operator=(const FileActions&) = delete;

  int Configure(const SpawnOptions& o) {
    if (!ok_) return ENOMEM;
    int err = posix_spawn_file_actions_addopen(&actions_, 0, kNullDevice, O_RDONLY, 0);
    if (err == 0) err = OutputTo(1, o.stdout_fd);
    if (err == 0) err = OutputTo(2, o.stderr_fd);
    if (err == 0 && !o.cwd.empty()) {
      err = posix_spawn_file_actions_addchdir_np(&actions_, o.cwd.c_str());
    }
#if !defined(POSIX_SPAWN_CLOEXEC_DEFAULT)
    // Descriptors opened without close-on-exec by any library in the server
    // must not reach the child either.
    if (err == 0) err = posix_spawn_file_actions_addclosefrom_np(&actions_, 3);
#endif
    return err;
  }
  const posix_spawn_file_actions_t* get() const { return &actions_; }

 private:
  int OutputTo(int target, int fd) {
    if (fd >= 0) return posix_spawn_file_actions_adddup2(&actions_, fd, target);
    return posix_spawn_file_actions_addopen(&actions_, target, kNullDevice, O_WRONLY, 0);
  }

  posix_spawn_file_actions_t actions_;
  bool ok_ = false;
};

bool IsExecutableFile(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

}  // namespace

Result<pid_t> Spawn(const SpawnOptions& options) {
  if (options.program.empty()) return Status::Error("start process: empty program name");
  if (AnyNul(options)) return Status::Error("start process: program or argument holds a NUL byte");
  if ((options.stdout_fd >= 0 && options.stdout_fd <= 2) ||
      (options.stderr_fd >= 0 && options.stderr_fd <= 2)) {
    return Status::Error("start process: output descriptor must be above 2");
  }
  SpawnAttributes attr;
  if (int err = attr.Configure(options.new_process_group); err != 0) {
    return ErrnoStatus("start process", err);
  }
  FileActions actions;
  if (int err = actions.Configure(options); err != 0) return ErrnoStatus("start process", err);

  std::vector<std::string> argv_text;
  argv_text.reserve(options.args.size() + 1);
  argv_text.push_back(options.program);
  argv_text.insert(argv_text.end(), options.args.begin(), options.args.end());
  std::vector<std::string> env_text = ChildEnvironment(options);
  std::vector<char*> argv = PointerArray(argv_text);
  std::vector<char*> envp = PointerArray(env_text);

  pid_t pid = -1;
  int err = posix_spawnp(&pid, options.program.c_str(), actions.get(), attr.get(), argv.data(),
                         envp.data());
  if (err != 0) return ErrnoStatus("start " + options.program, err);
  return pid;
}

Result<std::pair<int, int>> MakePipe() {
  int fds[2];
#if defined(__APPLE__)
  if (::pipe(fds) != 0) return ErrnoStatus("create pipe", errno);
  // No pipe2 here; the window before FD_CLOEXEC is harmless because every
  // spawn closes all descriptors it was not given.
  ::fcntl(fds[0], F_SETFD, FD_CLOEXEC);
  ::fcntl(fds[1], F_SETFD, FD_CLOEXEC);
#else
  if (::pipe2(fds, O_CLOEXEC) != 0) return ErrnoStatus("create pipe", errno);
#endif
  return std::pair<int, int>(fds[0], fds[1]);
}

std::optional<std::string> FindExecutable(std::string_view name) {
  if (name.empty() || HoldsNul(name)) return std::nullopt;
  if (name.find('/') != std::string_view::npos) {
    std::string path(name);
    if (IsExecutableFile(path)) return path;
    return std::nullopt;
  }
  const char* path_env = std::getenv("PATH");
  std::string_view dirs = path_env != nullptr ? path_env : "";
  while (true) {
    size_t colon = dirs.find(':');
    std::string_view dir = dirs.substr(0, colon);
    if (!dir.empty() && dir.front() == '/') {
      std::string candidate(dir);
      candidate += '/';
      candidate += name;
      if (IsExecutableFile(candidate)) return candidate;
    }
    if (colon == std::string_view::npos) return std::nullopt;
    dirs.remove_prefix(colon + 1);
  }
}

}  // namespace pavik::tools
