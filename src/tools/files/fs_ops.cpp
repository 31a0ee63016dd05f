#include "tools/files/fs_ops.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "workspace/paths.h"

namespace pavik::tools {
namespace {

Status ErrnoStatus(int err) { return Status::Error(ErrnoText(err)); }

// Closes `fd` on every way out of a scope.
class FdCloser {
 public:
  explicit FdCloser(int fd) : fd_(fd) {}
  ~FdCloser() {
    if (fd_ >= 0) close(fd_);
  }
  FdCloser(const FdCloser&) = delete;
  FdCloser& operator=(const FdCloser&) = delete;
  // Closes now and reports the close's own failure (a delayed write error).
  int Close() {
    int rc = close(fd_);
    fd_ = -1;
    return rc;
  }

 private:
  int fd_;
};

Status WriteAll(int fd, std::string_view data) {
  while (!data.empty()) {
    ssize_t n = write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return ErrnoStatus(errno);
    }
    data.remove_prefix(static_cast<size_t>(n));
  }
  return Status::Ok();
}

struct Name {
  std::string name;
  unsigned char type;  // d_type: DT_DIR, DT_UNKNOWN, ...
};

// The names in the directory `fd` (which the DIR takes over), less "." and
// "..". Collected before anything is removed, so that removal cannot disturb
// the reading.
Result<std::vector<Name>> ReadNames(int fd) {
  DIR* dir = fdopendir(fd);
  if (dir == nullptr) {
    int err = errno;
    close(fd);
    return ErrnoStatus(err);
  }
  std::vector<Name> names;
  for (;;) {
    errno = 0;
    struct dirent* e = readdir(dir);
    if (e == nullptr) break;
    if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
    names.push_back(Name{e->d_name, e->d_type});
  }
  int err = errno;
  closedir(dir);
  if (err != 0) return ErrnoStatus(err);
  return names;
}

// ReadNames, leaving in *keep a duplicate of `fd` that stays open for lookups
// relative to the directory (the caller closes it; -1 when the dup failed).
Result<std::vector<Name>> ReadNamesKeepingFd(int fd, int* keep) {
  *keep = dup(fd);
  if (*keep < 0) {
    int err = errno;
    close(fd);
    return ErrnoStatus(err);
  }
  return ReadNames(fd);
}

// Empties the directory open as `fd`; takes ownership of `fd`. Every
// subdirectory is opened relative to its parent without following links, so
// the walk never leaves the tree it started in.
Status RemoveContents(int fd) {
  int keep = -1;
  Result<std::vector<Name>> names = ReadNamesKeepingFd(fd, &keep);
  FdCloser keep_closer(keep);
  if (!names.ok()) return names.status();
  for (const Name& entry : *names) {
    const std::string& name = entry.name;
    struct stat st;
    if (fstatat(keep, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
      if (errno == ENOENT) continue;
      return ErrnoStatus(errno);
    }
    if (S_ISDIR(st.st_mode)) {
      int child = openat(keep, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (child < 0) return ErrnoStatus(errno);
      Status s = RemoveContents(child);
      if (!s.ok()) return s;
    }
    if (unlinkat(keep, name.c_str(), S_ISDIR(st.st_mode) ? AT_REMOVEDIR : 0) != 0) {
      return ErrnoStatus(errno);
    }
  }
  return Status::Ok();
}

}  // namespace

std::string ErrnoText(int err) { return std::strerror(err); }

Result<std::string> ReadWholeFile(const std::string& path) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return ErrnoStatus(errno);
  FdCloser closer(fd);
  std::string content;
  struct stat st;
  if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) {
    content.reserve(static_cast<size_t>(st.st_size));
  }
  char buf[1 << 16];
  for (;;) {
    ssize_t n = read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      return ErrnoStatus(errno);
    }
    if (n == 0) break;
    content.append(buf, static_cast<size_t>(n));
  }
  return content;
}

Status WriteWholeFile(const std::string& path, std::string_view content) {
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NONBLOCK, 0644);
  if (fd < 0) return ErrnoStatus(errno);
  FdCloser closer(fd);
  Status s = WriteAll(fd, content);
  if (!s.ok()) return s;
  if (closer.Close() != 0) return ErrnoStatus(errno);
  return Status::Ok();
}

Status MakeDirs(const std::string& path) {
  struct stat st;
  if (stat(path.c_str(), &st) == 0) {
    return S_ISDIR(st.st_mode) ? Status::Ok() : ErrnoStatus(ENOTDIR);
  }
  std::string parent = workspace::Dir(path);
  if (parent != path) {
    Status s = MakeDirs(parent);
    if (!s.ok()) return s;
  }
  if (mkdir(path.c_str(), 0755) != 0) {
    int err = errno;
    // Someone else may have made it in the meantime.
    if (stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return Status::Ok();
    return ErrnoStatus(err);
  }
  return Status::Ok();
}

Status RemoveEntry(const std::string& path) {
  struct stat st;
  if (lstat(path.c_str(), &st) != 0) return ErrnoStatus(errno);
  int rc = S_ISDIR(st.st_mode) ? rmdir(path.c_str()) : unlink(path.c_str());
  return rc == 0 ? Status::Ok() : ErrnoStatus(errno);
}

Status RemoveTree(const std::string& path) {
  struct stat st;
  if (lstat(path.c_str(), &st) != 0) return ErrnoStatus(errno);
  if (!S_ISDIR(st.st_mode)) return RemoveEntry(path);
  int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return ErrnoStatus(errno);
  Status s = RemoveContents(fd);
  if (!s.ok()) return s;
  return rmdir(path.c_str()) == 0 ? Status::Ok() : ErrnoStatus(errno);
}

Result<std::vector<DirEntry>> ListDirectory(const std::string& path) {
  int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return ErrnoStatus(errno);
  int keep = -1;
  Result<std::vector<Name>> names = ReadNamesKeepingFd(fd, &keep);
  FdCloser keep_closer(keep);
  if (!names.ok()) return names.status();
  std::vector<DirEntry> entries;
  entries.reserve(names->size());
  for (Name& entry : *names) {
    DirEntry e;
    struct stat st;
    if (fstatat(keep, entry.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
      e.is_dir = S_ISDIR(st.st_mode);
      e.size = e.is_dir ? 0 : static_cast<int64_t>(st.st_size);
    } else {
      // Vanished since the directory was read: the kind the directory
      // reported is all that is left.
      e.is_dir = entry.type == DT_DIR;
    }
    e.name = std::move(entry.name);
    entries.push_back(std::move(e));
  }
  return entries;
}

}  // namespace pavik::tools
