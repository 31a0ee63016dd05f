#include "sandbox.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string_view>
#include <system_error>
#include <vector>

#ifdef __linux__
#include <linux/landlock.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#endif

namespace pavik::fuzz {
namespace fs = std::filesystem;

namespace {

constexpr std::string_view kSentinel = "secret\n";

// The fixture: small files, a file with invalid UTF-8 and CR LF, an ignore
// file, nested directories, and a link out of the workspace.
void WriteFixture(const std::string& ws) {
  std::error_code ec;
  fs::create_directories(ws + "/sub/deep", ec);
  auto write = [&](const std::string& rel, std::string_view text) {
    std::ofstream(ws + "/" + rel, std::ios::binary).write(text.data(), text.size());
  };
  write("a.txt", "one\ntwo\nthree\n");
  write("sub/b.txt", "x\xffy\r\nsecond\n");
  write("sub/deep/c.md", "# title\n");
  write(".gitignore", "*.log\n/sub/deep/\n");
  fs::create_directory_symlink("../outside", ws + "/link", ec);
}

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

std::string Realpath(const std::string& p) {
  char* r = realpath(p.c_str(), nullptr);
  if (r == nullptr) return "";
  std::string s(r);
  free(r);
  return s;
}

// Directories libFuzzer may write to: the working directory, corpus
// directories, and the directories of artifact options.
std::vector<std::string> FuzzerOutputDirs(int argc, char** argv) {
  std::vector<std::string> dirs = {fs::current_path().string()};
  for (int i = 1; i < argc; ++i) {
    std::string_view a = argv[i];
    for (std::string_view opt : {"-artifact_prefix=", "-exact_artifact_path="}) {
      if (a.substr(0, opt.size()) == opt) {
        fs::path p(std::string(a.substr(opt.size())));
        dirs.push_back(a.back() == '/' ? p.string() : p.parent_path().string());
      }
    }
    std::error_code ec;
    if (a.empty() || a[0] == '-' || !fs::is_directory(std::string(a), ec)) continue;
    dirs.emplace_back(a);
  }
  return dirs;
}

// Files the sanitizers' symbolizer needs to be executed: the program itself
// (its directory, since it is usually reached through a link) and the
// dynamic loader.
std::vector<std::string> SymbolizerFiles() {
  std::vector<std::string> out;
  std::string sym;
  if (const char* env = getenv("ASAN_SYMBOLIZER_PATH")) sym = env;
  const char* path = getenv("PATH");
  std::string_view rest = path != nullptr ? path : "/usr/bin:/bin";
  while (sym.empty() && !rest.empty()) {
    size_t colon = rest.find(':');
    std::string candidate = std::string(rest.substr(0, colon)) + "/llvm-symbolizer";
    if (access(candidate.c_str(), X_OK) == 0) sym = candidate;
    rest = colon == std::string_view::npos ? "" : rest.substr(colon + 1);
  }
  if (std::string real = Realpath(sym); !real.empty()) {
    out.push_back(fs::path(real).parent_path().string());
  }
  for (const char* loader : {"/lib64/ld-linux-x86-64.so.2", "/lib/ld-linux-aarch64.so.1"}) {
    if (std::string real = Realpath(loader); !real.empty()) out.push_back(real);
  }
  return out;
}

#ifdef __linux__
#ifndef LANDLOCK_ACCESS_FS_TRUNCATE
#define LANDLOCK_ACCESS_FS_TRUNCATE (1ULL << 14)
#endif

bool AllowBeneath(int ruleset, const std::string& path, uint64_t access) {
  int fd = open(path.c_str(), O_PATH | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st;
  if (fstat(fd, &st) == 0 && !S_ISDIR(st.st_mode)) {
    // Rights on a file are limited to the ones that concern files.
    access &= LANDLOCK_ACCESS_FS_EXECUTE | LANDLOCK_ACCESS_FS_WRITE_FILE |
              LANDLOCK_ACCESS_FS_READ_FILE | LANDLOCK_ACCESS_FS_TRUNCATE;
  }
  landlock_path_beneath_attr rule{};
  rule.allowed_access = access;
  rule.parent_fd = fd;
  long r = syscall(SYS_landlock_add_rule, ruleset, LANDLOCK_RULE_PATH_BENEATH, &rule, 0);
  close(fd);
  return r == 0;
}

// Denies every write outside `writable` and every execution outside
// `executable`. False when the kernel has no Landlock.
bool Confine(const std::vector<std::string>& writable, const std::vector<std::string>& executable) {
  long abi = syscall(SYS_landlock_create_ruleset, nullptr, 0, LANDLOCK_CREATE_RULESET_VERSION);
  if (abi < 1) return false;
  uint64_t write = LANDLOCK_ACCESS_FS_WRITE_FILE | LANDLOCK_ACCESS_FS_REMOVE_DIR |
                   LANDLOCK_ACCESS_FS_REMOVE_FILE | LANDLOCK_ACCESS_FS_MAKE_CHAR |
                   LANDLOCK_ACCESS_FS_MAKE_DIR | LANDLOCK_ACCESS_FS_MAKE_REG |
                   LANDLOCK_ACCESS_FS_MAKE_SOCK | LANDLOCK_ACCESS_FS_MAKE_FIFO |
                   LANDLOCK_ACCESS_FS_MAKE_BLOCK | LANDLOCK_ACCESS_FS_MAKE_SYM;
  if (abi >= 2) write |= LANDLOCK_ACCESS_FS_REFER;
  if (abi >= 3) write |= LANDLOCK_ACCESS_FS_TRUNCATE;
  landlock_ruleset_attr attr{};
  attr.handled_access_fs = write | LANDLOCK_ACCESS_FS_EXECUTE;
  int ruleset = static_cast<int>(syscall(SYS_landlock_create_ruleset, &attr, sizeof attr, 0));
  if (ruleset < 0) return false;
  bool ok = true;
  for (const std::string& d : writable) ok = AllowBeneath(ruleset, d, write) && ok;
  for (const std::string& e : executable) {
    static_cast<void>(AllowBeneath(ruleset, e, LANDLOCK_ACCESS_FS_EXECUTE));
  }
  ok = ok && prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
       syscall(SYS_landlock_restrict_self, ruleset, 0) == 0;
  close(ruleset);
  return ok;
}
#else
bool Confine(const std::vector<std::string>&, const std::vector<std::string>&) { return false; }
#endif

// Removes `dir` once this process has ended, however it ends (an abort on a
// finding included). A confined process may not remove its jail itself,
// since that takes the right to change the jail's parent directory; a child
// forked before the confinement does it. The child only waits on a pipe and
// then executes rm, which is safe after a fork.
void RemoveWhenGone(const std::string& dir) {
  int p[2];
  if (pipe2(p, O_CLOEXEC) != 0) return;
  pid_t pid = fork();
  if (pid == 0) {
    setsid();  // outlive an interrupt sent to the fuzzer's process group
    close(p[1]);
    char c;
    for (ssize_t n; (n = read(p[0], &c, 1)) != 0;) {
      if (n < 0 && errno != EINTR) break;
    }
    execl("/bin/rm", "rm", "-rf", "--", dir.c_str(), static_cast<char*>(nullptr));
    _exit(1);
  }
  close(p[0]);  // the write end stays open, unseen by children, until exit
}

}  // namespace

Sandbox& Sandbox::Init(int argc, char** argv) {
  static Sandbox s;
  if (!s.jail_.empty()) return s;
  std::string tmpl = (fs::temp_directory_path() / "pavik-fuzz-XXXXXX").string();
  Require(mkdtemp(tmpl.data()) != nullptr, "cannot create the fuzzing jail");
  s.jail_ = Realpath(tmpl);
  s.workspace_ = s.jail_ + "/workspace";
  s.outside_ = s.jail_ + "/outside";
  std::error_code ec;
  fs::create_directory(s.workspace_, ec);
  fs::create_directory(s.outside_, ec);
  std::ofstream(s.outside_ + "/secret.txt", std::ios::binary)
      .write(kSentinel.data(), kSentinel.size());
  Result<workspace::PathResolver> r = workspace::PathResolver::New(s.workspace_);
  Require(r.ok(), "cannot build the path resolver");
  s.resolver_.emplace(std::move(*r));
  RemoveWhenGone(s.jail_);

  std::vector<std::string> writable = FuzzerOutputDirs(argc, argv);
  writable.push_back(s.jail_);
  s.confined_ = Confine(writable, SymbolizerFiles());
  if (!s.confined_) {
    fprintf(stderr, "fuzz sandbox: no Landlock here; only tools that change nothing run\n");
  }
  s.Reset();
  return s;
}

void Sandbox::Reset() {
  std::error_code ec;
  fs::remove_all(workspace_, ec);
  fs::create_directory(workspace_, ec);
  WriteFixture(workspace_);
}

void Sandbox::Check() const {
  std::set<std::string> jail_entries, outside_entries;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(jail_, ec)) {
    jail_entries.insert(e.path().filename().string());
  }
  for (const auto& e : fs::directory_iterator(outside_, ec)) {
    outside_entries.insert(e.path().filename().string());
  }
  Require(jail_entries == std::set<std::string>{"outside", "workspace"},
          "an entry appeared next to the workspace");
  Require(outside_entries == std::set<std::string>{"secret.txt"},
          "the directory outside the workspace changed");
  Require(ReadAll(outside_ + "/secret.txt") == kSentinel, "a file outside the workspace changed");
  Require(fs::is_directory(fs::symlink_status(workspace_, ec)), "the workspace is gone");
}

}  // namespace pavik::fuzz
