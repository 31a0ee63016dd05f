// file_search_glob: workspace files whose relative path matches a glob,
// newest first.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <deque>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "base/clock.h"
#include "glob/glob.h"
#include "json/decode.h"
#include "json/writer.h"
#include "tools/search/search_tools.h"
#include "tools/search/walk.h"

namespace pavik::tools {
namespace {

struct GlobMatch {
  std::string path;
  struct timespec modified;
  int64_t size;
};

struct timespec ModifiedTime(const struct stat& st) {
#if defined(__APPLE__)
  return st.st_mtimespec;
#else
  return st.st_mtim;
#endif
}

// Walk order of two relative paths: element by element in byte order,
// which is byte order with "/" below every other byte.
bool WalkOrderLess(const std::string& a, const std::string& b) {
  const size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    const unsigned char ca = a[i] == '/' ? 0 : static_cast<unsigned char>(a[i]);
    const unsigned char cb = b[i] == '/' ? 0 : static_cast<unsigned char>(b[i]);
    if (ca != cb) return ca < cb;
  }
  return a.size() < b.size();
}

// Newest first; equal times in walk order, so that the result does not
// depend on how the walk was spread over threads.
bool ResultOrder(const GlobMatch& a, const GlobMatch& b) {
  if (a.modified.tv_sec != b.modified.tv_sec) return a.modified.tv_sec > b.modified.tv_sec;
  if (a.modified.tv_nsec != b.modified.tv_nsec) return a.modified.tv_nsec > b.modified.tv_nsec;
  return WalkOrderLess(a.path, b.path);
}

// A directory whose subtree is still to be walked.
struct DirTask {
  int parent_fd;  // open until the walk ends
  std::string name;
  std::string path;
  int depth;
  glob::Pattern::State state;  // the glob state after its path
};

// The walk with the glob tested element by element. A directory below
// which nothing can match is not entered (directories are never results,
// so this changes nothing but the cost). The top of the tree is listed on
// the calling thread until there are enough subtrees to share, then the
// subtrees are walked by several threads.
class Collector {
 public:
  explicit Collector(const glob::Pattern& pattern) : pattern_(pattern) {}

  std::vector<GlobMatch> Run(const std::string& root, size_t threads) {
    const int root_fd = open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (root_fd < 0) return {};
    open_dirs_.push_back(root_fd);
    contexts_.resize(std::max<size_t>(threads, 1));
    Context& main = contexts_[0];
    main.states.resize(1);
    pattern_.Start(&main.states[0]);
    std::vector<DirTask> frontier;
    main.tasks = &frontier;
    WalkTree(root_fd, "", 0, [&](const WalkEntry& e) { return Visit(main, e); });
    for (int round = 0; round < kMaxRounds && !frontier.empty() && frontier.size() < kEnoughTasks;
         ++round) {
      std::vector<DirTask> next;
      main.tasks = &next;
      for (DirTask& t : frontier) WalkTask(main, t, true);
      frontier = std::move(next);
    }
    main.tasks = nullptr;
    WalkShared(frontier);
    for (int fd : open_dirs_) close(fd);
    std::vector<GlobMatch> all = std::move(main.matches);
    for (size_t i = 1; i < contexts_.size(); ++i) {
      all.insert(all.end(), std::make_move_iterator(contexts_[i].matches.begin()),
                 std::make_move_iterator(contexts_[i].matches.end()));
    }
    std::sort(all.begin(), all.end(), ResultOrder);
    return all;
  }

 private:
  static constexpr int kMaxRounds = 3;
  static constexpr size_t kEnoughTasks = 16;

  // One thread's part: its matches, and the glob state of each directory
  // on its current path, by depth.
  struct Context {
    std::deque<glob::Pattern::State> states;
    glob::Pattern::State scratch;
    std::vector<GlobMatch> matches;
    std::vector<DirTask>* tasks = nullptr;  // set: directories are recorded, not entered
  };

  bool Visit(Context& c, const WalkEntry& e) {
    const size_t d = static_cast<size_t>(e.depth);
    if (c.states.size() <= d) c.states.resize(d + 1);
    if (e.kind == EntryKind::kDirectory) {
      pattern_.Advance(c.states[d - 1], e.name, &c.states[d]);
      if (!pattern_.Alive(c.states[d])) return false;
      if (c.tasks == nullptr) return true;
      c.tasks->push_back(
          DirTask{e.dir_fd, std::string(e.name), std::string(e.path), e.depth, c.states[d]});
      return false;
    }
    if (!pattern_.MatchesEntry(c.states[d - 1], e.name, &c.scratch)) return false;
    struct stat st;
    if (fstatat(e.dir_fd, e.name.data(), &st, AT_SYMLINK_NOFOLLOW) != 0) return false;
    if (S_ISLNK(st.st_mode) || S_ISDIR(st.st_mode)) return false;  // replaced meanwhile
    c.matches.push_back(GlobMatch{std::string(e.path), ModifiedTime(st), st.st_size});
    return false;
  }

  // Walks one task's directory; `keep_open` keeps its descriptor for the
  // tasks found below it.
  void WalkTask(Context& c, const DirTask& t, bool keep_open) {
    const int fd =
        openat(t.parent_fd, t.name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return;
    const size_t d = static_cast<size_t>(t.depth);
    if (c.states.size() <= d) c.states.resize(d + 1);
    c.states[d] = t.state;
    WalkTree(fd, t.path, t.depth, [&](const WalkEntry& e) { return Visit(c, e); });
    if (keep_open) {
      open_dirs_.push_back(fd);
    } else {
      close(fd);
    }
  }

  void WalkShared(const std::vector<DirTask>& tasks) {
    std::atomic<size_t> next{0};
    auto work = [&](Context& c) {
      for (size_t i; (i = next.fetch_add(1)) < tasks.size();) WalkTask(c, tasks[i], false);
    };
    std::vector<std::thread> threads;
    for (size_t i = 1; i < contexts_.size() && tasks.size() > 1; ++i) {
      try {
        threads.emplace_back(work, std::ref(contexts_[i]));
      } catch (const std::system_error&) {
        break;
      }
    }
    work(contexts_[0]);
    for (std::thread& t : threads) t.join();
  }

  const glob::Pattern& pattern_;
  std::vector<Context> contexts_;
  std::vector<int> open_dirs_;
};

}  // namespace

ToolCallResult fileSearchGlob(const workspace::PathResolver& resolver, std::string_view arguments) {
  std::string pattern;
  Status s = json::Fields().Text("pattern", &pattern).Decode(arguments);
  if (!s.ok()) return ErrorResult("Invalid arguments: " + s.message());
  if (pattern.empty()) return ErrorResult("Missing required argument: pattern");
  Result<glob::Pattern> compiled = glob::Pattern::Compile(pattern);
  if (!compiled.ok()) return ErrorResult("Invalid glob pattern: " + pattern);

  std::vector<GlobMatch> matches =
      Collector(*compiled).Run(resolver.Root(), static_cast<size_t>(SearchThreadCount()));
  std::string text;
  // The list is written as JSON directly: one object per match, keys in
  // byte order, which keeps large results cheap.
  std::string list = "[";
  for (const GlobMatch& m : matches) {
    text += m.path;
    text += '\n';
    if (list.size() > 1) list += ',';
    list += "{\"modifiedAt\":";
    json::AppendString(list, FormatUtc(m.modified.tv_sec));
    list += ",\"path\":";
    json::AppendString(list, m.path);
    list += ",\"size\":";
    list += std::to_string(m.size);
    list += '}';
  }
  list += ']';
  json::Map structured;
  structured.emplace("pattern", pattern);
  structured.emplace("matches", json::RawJson{std::move(list)});
  return TextResult(std::move(text), std::move(structured));
}

}  // namespace pavik::tools
