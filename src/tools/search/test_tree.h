// Test helper: a temporary directory tree, removed when the object goes.
#ifndef PAVIK_TOOLS_SEARCH_TEST_TREE_H_
#define PAVIK_TOOLS_SEARCH_TEST_TREE_H_

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace pavik::tools {

class TestTree {
 public:
  // mkdtemp makes a unique directory, and the root is a leaf below it. This lets a test choose the
  // root's own name, such as "build".
  explicit TestTree(const std::string& leaf = "ws") {
    char tmpl[] = "/tmp/pavik-search-XXXXXX";
    holder_ = mkdtemp(tmpl);
    root_ = holder_ + "/" + leaf;
    std::filesystem::create_directories(root_);
  }
  // Removes the whole holder, leaf included. The error_code overload keeps the destructor from
  // throwing.
  ~TestTree() {
    std::error_code ec;
    std::filesystem::remove_all(holder_, ec);
  }
  // Copying is deleted because two copies would remove the same directory.
  TestTree(const TestTree&) = delete;
  TestTree& operator=(const TestTree&) = delete;

  const std::string& root() const { return root_; }
  std::string Path(const std::string& rel) const { return root_ + "/" + rel; }

  // Writes `content` to `rel`, creating parent directories.
  void Write(const std::string& rel, const std::string& content) const {
    std::filesystem::create_directories(std::filesystem::path(Path(rel)).parent_path());
    std::ofstream(Path(rel), std::ios::binary) << content;
  }
  void Mkdir(const std::string& rel) const { std::filesystem::create_directories(Path(rel)); }
  void Symlink(const std::string& target, const std::string& rel) const {
    std::filesystem::create_symlink(target, Path(rel));
  }
  // Creates a named pipe, used to check that the tools never open one, since opening it would wait
  // for a writer.
  void Fifo(const std::string& rel) const { mkfifo(Path(rel).c_str(), 0644); }
  // Sets the modification time to `seconds` after the epoch plus `nanos`.
  void SetTime(const std::string& rel, time_t seconds, long nanos = 0) const {
    // Sets the access and modification times to the same value. AT_SYMLINK_NOFOLLOW changes a
    // link's own times rather than those of its target.
    struct timespec times[2] = {{seconds, nanos}, {seconds, nanos}};
    utimensat(AT_FDCWD, Path(rel).c_str(), times, AT_SYMLINK_NOFOLLOW);
  }

 private:
  // holder_ is the temporary directory that gets removed; root_ is the workspace inside it.
  std::string holder_;
  std::string root_;
};

}  // namespace pavik::tools

#endif  // PAVIK_TOOLS_SEARCH_TEST_TREE_H_
