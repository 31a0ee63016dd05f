// Fixtures for the tests of this folder: temporary trees and Git
// repositories made with the git command, isolated from the machine's own
// Git configuration. Test-only; not part of the library.
#ifndef PAVIK_TOOLS_GIT_TEST_REPO_H_
#define PAVIK_TOOLS_GIT_TEST_REPO_H_

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

namespace pavik::tools::testing {

// A fresh directory below the system's temporary directory, removed with
// everything in it at the end of the test.
class TempTree {
 public:
  TempTree() {
    std::string tmpl = std::filesystem::temp_directory_path().string() + "/pavik-git-XXXXXX";
    const char* made = mkdtemp(tmpl.data());
    path_ = made != nullptr ? std::filesystem::canonical(made).string() : "";
  }
  ~TempTree() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  TempTree(const TempTree&) = delete;
  TempTree& operator=(const TempTree&) = delete;

  const std::string& path() const { return path_; }
  std::string at(const std::string& rel) const { return path_ + "/" + rel; }

  // Writes `content` to `rel`, creating the parent directories.
  void write(const std::string& rel, const std::string& content) const {
    std::filesystem::create_directories(std::filesystem::path(at(rel)).parent_path());
    std::ofstream(at(rel), std::ios::binary) << content;
  }
  void mkdir(const std::string& rel) const { std::filesystem::create_directories(at(rel)); }

 private:
  std::string path_;
};

// Runs a shell command line; fails the test when it does not exit with 0.
inline void sh(const std::string& command) {
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
}

// Standard output of a shell command line.
inline std::string capture(const std::string& command) {
  std::string out;
  FILE* p = popen(command.c_str(), "r");
  if (p == nullptr) return out;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  pclose(p);
  return out;
}

// Points Git at an empty home and no system or global configuration, and
// gives commits a fixed identity, for every git run of the test binary.
class IsolatedGit : public ::testing::Environment {
 public:
  void SetUp() override {
    setenv("HOME", home_.path().c_str(), 1);
    setenv("GIT_CONFIG_NOSYSTEM", "1", 1);
    setenv("GIT_CONFIG_GLOBAL", "/dev/null", 1);
    setenv("GIT_AUTHOR_NAME", "Test", 1);
    setenv("GIT_AUTHOR_EMAIL", "test@example.com", 1);
    setenv("GIT_COMMITTER_NAME", "Test", 1);
    setenv("GIT_COMMITTER_EMAIL", "test@example.com", 1);
    unsetenv("GIT_DIR");
    unsetenv("GIT_WORK_TREE");
  }

 private:
  TempTree home_;
};

// A repository on branch "main" in a fresh temporary directory.
class TempRepo : public TempTree {
 public:
  TempRepo() { sh("git init -q -b main " + path()); }
  void git(const std::string& args) const { sh("git -C " + path() + " " + args); }
  void commitAll(const std::string& message = "commit") const {
    git("add -A");
    git("commit -q -m " + message);
  }
};

}  // namespace pavik::tools::testing

#endif  // PAVIK_TOOLS_GIT_TEST_REPO_H_
