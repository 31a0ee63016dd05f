#include "tools/search/walk.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#if defined(__linux__)
#include <sys/syscall.h>
#endif

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <deque>
#include <thread>
#include <vector>

namespace pavik::tools {
namespace {

constexpr std::array<std::string_view, 9> kSkipDirNames = {
    ".git", ".gradle", ".idea", "build", "coverage", "dist", "node_modules", "out", "target",
};

enum class RawKind : uint8_t { kUnknown, kDirectory, kRegular, kSymlink, kOther };

RawKind KindOfDirent(unsigned char d_type) {
  switch (d_type) {
    case DT_DIR:
      return RawKind::kDirectory;
    case DT_REG:
      return RawKind::kRegular;
    case DT_LNK:
      return RawKind::kSymlink;
    case DT_UNKNOWN:
      return RawKind::kUnknown;
    default:
      return RawKind::kOther;
  }
}

// For file systems that do not fill in d_type; vanished entries come back
// as symlinks, which the walk ignores like vanished entries.
RawKind KindOfStat(int dir_fd, const char* name) {
  struct stat st;
  if (fstatat(dir_fd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) return RawKind::kSymlink;
  if (S_ISDIR(st.st_mode)) return RawKind::kDirectory;
  if (S_ISREG(st.st_mode)) return RawKind::kRegular;
  if (S_ISLNK(st.st_mode)) return RawKind::kSymlink;
  return RawKind::kOther;
}

// The names of one directory, kept per depth and reused from one directory
// to the next so that a walk allocates little after its first few levels.
struct Listing {
  struct Name {
    uint32_t offset;
    uint32_t size;
    RawKind kind;
  };
  std::string arena;  // the names, each followed by a NUL for the syscalls
  std::vector<Name> names;

  std::string_view NameAt(const Name& n) const { return {arena.data() + n.offset, n.size}; }
  const char* CNameAt(const Name& n) const { return arena.data() + n.offset; }
};

class Walker {
 public:
  Walker(const WalkVisitor& visit, std::string_view path, int depth)
      : visit_(visit), path_(path), first_depth_(depth) {}

  // Visits the entries of the directory open as `fd` (not closed here), at
  // `depth`, and everything below them.
  void WalkDirectory(int fd, int depth) {
    const size_t level = static_cast<size_t>(depth - first_depth_);
    if (levels_.size() <= level) levels_.emplace_back();
    Listing& listing = levels_[level];
    if (!ReadListing(fd, &listing)) return;
    const size_t base = path_.size();
    for (const Listing::Name& n : listing.names) {
      VisitEntry(fd, listing, n, depth);
      path_.resize(base);
    }
  }

 private:
  void AddName(Listing* listing, std::string_view name, unsigned char d_type) {
    if (name == "." || name == "..") return;
    listing->names.push_back({static_cast<uint32_t>(listing->arena.size()),
                              static_cast<uint32_t>(name.size()), KindOfDirent(d_type)});
    listing->arena.append(name);
    listing->arena.push_back('\0');
  }

  // Reads the names of the directory open as `fd` and sorts them by bytes.
  // False when the directory cannot be read at all; a read error midway
  // keeps the names read so far.
  bool ReadListing(int fd, Listing* listing) {
    listing->arena.clear();
    listing->names.clear();
#if defined(__linux__)
    // The system call directly: the C library's directory stream costs two
    // extra calls per directory to set itself up.
    for (;;) {
      const long n = syscall(SYS_getdents64, fd, dirents_, sizeof dirents_);
      if (n < 0 && listing->names.empty()) return false;
      if (n <= 0) break;
      for (long off = 0; off < n;) {
        // The records have the layout of struct dirent64.
        const char* rec = dirents_ + off;
        unsigned short reclen;
        std::memcpy(&reclen, rec + offsetof(struct dirent64, d_reclen), sizeof reclen);
        const auto type = static_cast<unsigned char>(rec[offsetof(struct dirent64, d_type)]);
        AddName(listing, rec + offsetof(struct dirent64, d_name), type);
        off += reclen;
      }
    }
#else
    const int dup_fd = dup(fd);
    if (dup_fd < 0) return false;
    DIR* dir = fdopendir(dup_fd);
    if (dir == nullptr) {
      close(dup_fd);
      return false;
    }
    while (const dirent* e = readdir(dir)) AddName(listing, e->d_name, e->d_type);
    closedir(dir);
#endif
    std::sort(listing->names.begin(), listing->names.end(),
              [listing](const Listing::Name& a, const Listing::Name& b) {
                return listing->NameAt(a) < listing->NameAt(b);
              });
    return true;
  }

  void VisitEntry(int dir_fd, const Listing& listing, const Listing::Name& n, int depth) {
    const char* cname = listing.CNameAt(n);
    RawKind kind = n.kind == RawKind::kUnknown ? KindOfStat(dir_fd, cname) : n.kind;
    if (kind == RawKind::kSymlink) return;
    const std::string_view name = listing.NameAt(n);
    if (!path_.empty()) path_ += '/';
    path_ += name;
    WalkEntry entry{path_, name, EntryKind::kOther, depth, dir_fd};
    if (kind == RawKind::kRegular) entry.kind = EntryKind::kRegular;
    if (kind != RawKind::kDirectory) {
      visit_(entry);
      return;
    }
    if (IsSkippedDirName(name)) return;
    entry.kind = EntryKind::kDirectory;
    if (!visit_(entry)) return;
    const int child = openat(dir_fd, cname, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (child < 0) return;
    WalkDirectory(child, depth + 1);
    close(child);
  }

  const WalkVisitor& visit_;
  std::string path_;
  int first_depth_;
#if defined(__linux__)
  alignas(8) char dirents_[32 * 1024];
#endif
  std::deque<Listing> levels_;  // deque: references stay valid as it grows
};

}  // namespace

int SearchThreadCount() {
  const unsigned n = std::thread::hardware_concurrency();
  return static_cast<int>(std::clamp(n, 1u, 4u));
}

bool IsSkippedDirName(std::string_view name) {
  return std::find(kSkipDirNames.begin(), kSkipDirNames.end(), name) != kSkipDirNames.end();
}

void WalkTree(int fd, std::string_view path, int depth, const WalkVisitor& visit) {
  Walker(visit, path, depth + 1).WalkDirectory(fd, depth + 1);
}

void WalkWorkspace(const std::string& root, const WalkVisitor& visit) {
  const int fd = open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  WalkTree(fd, "", 0, visit);
  close(fd);
}

}  // namespace pavik::tools
