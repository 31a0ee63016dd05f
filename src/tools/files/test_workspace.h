// Test fixture of the file tools: a real temporary directory holding a
// workspace root "ws" and a sibling "outside" that no tool may touch.
#ifndef PAVIK_TOOLS_FILES_TEST_WORKSPACE_H_
#define PAVIK_TOOLS_FILES_TEST_WORKSPACE_H_

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <sstream>
#include <string>

#include "tools/result.h"
#include "workspace/path_resolver.h"

namespace pavik::tools {

// Sets the process's file-creation mask for one scope.
class ScopedUmask {
 public:
  explicit ScopedUmask(mode_t m) : old_(umask(m)) {}
  ~ScopedUmask() { umask(old_); }
  ScopedUmask(const ScopedUmask&) = delete;
  ScopedUmask& operator=(const ScopedUmask&) = delete;

 private:
  mode_t old_;
};

class FileToolTest : public testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/file_tools_test.XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    char real[PATH_MAX];
    ASSERT_NE(realpath(tmpl, real), nullptr);
    tmp_ = real;
    root_ = tmp_ + "/ws";
    std::filesystem::create_directories(root_);
    std::filesystem::create_directories(tmp_ + "/outside");
    Write("../outside/secret", "secret\n");
    Result<workspace::PathResolver> r = workspace::NewPathResolver(root_);
    ASSERT_TRUE(r.ok()) << r.message();
    resolver_.emplace(std::move(*r));
  }
  void TearDown() override {
    // Outside content must be exactly as made in SetUp.
    EXPECT_EQ(Read("../outside/secret"), "secret\n");
    std::filesystem::remove_all(tmp_);
  }

  // Paths relative to the workspace root.
  std::string Abs(const std::string& rel) const { return root_ + "/" + rel; }
  void Write(const std::string& rel, const std::string& content) {
    std::filesystem::create_directories(std::filesystem::path(Abs(rel)).parent_path());
    std::ofstream(Abs(rel), std::ios::binary) << content;
  }
  std::optional<std::string> Read(const std::string& rel) const {
    std::ifstream in(Abs(rel), std::ios::binary);
    if (!in) return std::nullopt;
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  void MakeDir(const std::string& rel) { std::filesystem::create_directories(Abs(rel)); }
  void Link(const std::string& target, const std::string& rel) {
    ASSERT_EQ(symlink(target.c_str(), Abs(rel).c_str()), 0) << rel;
  }
  bool Exists(const std::string& rel) const {
    struct stat st;
    return lstat(Abs(rel).c_str(), &st) == 0;
  }
  bool IsDir(const std::string& rel) const {
    struct stat st;
    return lstat(Abs(rel).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
  }
  // Permission bits, or -1 when missing.
  int Mode(const std::string& rel) const {
    struct stat st;
    if (lstat(Abs(rel).c_str(), &st) != 0) return -1;
    return st.st_mode & 07777;
  }

  template <typename Handler>
  ToolCallResult Call(Handler handler, std::string_view arguments) {
    return handler(*resolver_, arguments);
  }

  static std::string Json(const ToolCallResult& r) {
    std::string out;
    AppendResultJson(out, r);
    return out;
  }

  // The structured member as text; fails the test when it is not text.
  static std::string Str(const ToolCallResult& r, const std::string& key) {
    auto it = r.structured.find(key);
    if (it == r.structured.end() || it->second.kind() != json::Value::Kind::kString) {
      ADD_FAILURE() << "no text member " << key;
      return "";
    }
    return it->second.as_string();
  }
  static int64_t Int(const ToolCallResult& r, const std::string& key) {
    auto it = r.structured.find(key);
    if (it == r.structured.end() || it->second.kind() != json::Value::Kind::kInt) {
      ADD_FAILURE() << "no integer member " << key;
      return -1;
    }
    return it->second.as_int();
  }
  // An error result with text `want` and no structured content. For
  // "Invalid arguments: " only the prefix is fixed: the decoder's
  // description follows.
  static void ExpectError(const ToolCallResult& r, const std::string& want,
                          const std::string& where) {
    EXPECT_TRUE(r.is_error) << where;
    EXPECT_TRUE(r.structured.empty()) << where;
    if (want == "Invalid arguments: ") {
      EXPECT_EQ(r.text.rfind(want, 0), 0u) << where << ": " << r.text;
      EXPECT_GT(r.text.size(), want.size()) << where;
    } else {
      EXPECT_EQ(r.text, want) << where;
    }
  }
  static bool IsTimestamp(const std::string& s) {
    return std::regex_match(s, std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ)"));
  }

  std::string tmp_;
  std::string root_;
  std::optional<workspace::PathResolver> resolver_;
};

}  // namespace pavik::tools

#endif  // PAVIK_TOOLS_FILES_TEST_WORKSPACE_H_
