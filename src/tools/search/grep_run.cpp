/*
 * The calling thread walks the workspace, narrowing by the glob filter one path element at a time,
 * and opens each selected file as a Job. Worker threads, each with its own Searcher, take jobs in
 * order from a shared deque and append results to their own buffers, and each job records the byte
 * ranges it wrote. Finish marks the walk ended, joins the workers, and Collect joins those ranges
 * in job order, which is walk order. With no workers, or none started, Add searches each file at
 * once on the calling thread.
 */
#include "tools/search/grep_run.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

#include "tools/search/big_buffer.h"
#include "tools/search/walk.h"

namespace pavik::tools {
namespace {

// Files opened by the walk and not yet searched; bounds the descriptors a
// search holds.
constexpr size_t kMaxPending = 64;

// One opened file; `worker` and the begin/end offsets locate its output inside that worker's
// buffers.
struct Job {
  int fd = -1;
  std::string path;
  int64_t count = 0;
  size_t worker = 0;
  size_t text_begin = 0, text_end = 0;
  size_t json_begin = 0, json_end = 0;
};

struct WorkerOutput {
  std::string text;
  std::string json;
};

class Run {
 public:
  // At least one output slot, so inline searching has outputs_[0] even when `workers` is 0.
  Run(const Grep& grep, size_t workers) : grep_(grep), outputs_(std::max<size_t>(workers, 1)) {}

  // Starts the workers; fewer (even none) when threads cannot be created.
  void StartWorkers() {
    for (size_t i = 0; i < outputs_.size(); ++i) {
      try {
        threads_.emplace_back([this, i] { Work(i); });
      } catch (const std::system_error&) {
        break;
      }
    }
  }

  // Called by the walk for each selected file.
  void Add(int fd, std::string_view path) {
    std::unique_lock<std::mutex> lock(mu_);
    // No worker exists, so nothing else touches jobs_; the back reference stays valid because a
    // deque keeps references on push_back.
    if (threads_.empty()) {
      jobs_.push_back(Job{fd, std::string(path)});
      lock.unlock();
      Process(jobs_.back(), 0);
      return;
    }
    // Added minus done counts jobs not yet finished, each still holding an open descriptor; at 64
    // the walk blocks until a worker finishes one.
    if (jobs_.size() - done_ >= kMaxPending) {
      walker_waiting_ = true;
      room_.wait(lock, [this] { return jobs_.size() - done_ < kMaxPending; });
      walker_waiting_ = false;
    }
    jobs_.push_back(Job{fd, std::string(path)});
    // Wake-ups cost system calls; only an idle worker needs one.
    if (idle_ > 0) work_.notify_one();
  }

  GrepRunResult Finish() {
    {
      std::lock_guard<std::mutex> lock(mu_);
      walk_done_ = true;
    }
    work_.notify_all();
    for (std::thread& t : threads_) t.join();
    return Collect();
  }

 private:
  void Work(size_t index) {
    auto searcher = std::make_unique<Searcher>(grep_);
    for (;;) {
      Job* job;
      {
        std::unique_lock<std::mutex> lock(mu_);
        ++idle_;
        work_.wait(lock, [this] { return next_ < jobs_.size() || walk_done_; });
        --idle_;
        // Reached only after the walk ended with every job taken, so the worker exits.
        if (next_ == jobs_.size()) return;
        // The pointer stays valid while the walker pushes more jobs, since a deque's push_back
        // keeps references.
        job = &jobs_[next_++];
      }
      Process(*job, index, searcher.get());
      bool wake;
      {
        std::lock_guard<std::mutex> lock(mu_);
        ++done_;
        // room_ is signalled only while the walk is actually waiting.
        wake = walker_waiting_;
      }
      if (wake) room_.notify_one();
    }
  }

  // A null searcher means the inline path, which creates one Searcher on first use and reuses it.
  void Process(Job& job, size_t index, Searcher* searcher = nullptr) {
    if (searcher == nullptr) {
      if (!inline_searcher_) inline_searcher_ = std::make_unique<Searcher>(grep_);
      searcher = inline_searcher_.get();
    }
    WorkerOutput& out = outputs_[index];
    job.worker = index;
    job.text_begin = out.text.size();
    job.json_begin = out.json.size();
    job.count = searcher->SearchFile(job.fd, job.path, FileOutput{&out.text, &out.json});
    // SearchFile leaves the descriptor open, so it is closed here once the file is searched.
    close(job.fd);
    job.fd = -1;
    job.text_end = out.text.size();
    job.json_end = out.json.size();
  }

  GrepRunResult Collect() {
    GrepRunResult r;
    size_t text_size = 0, json_size = 0;
    for (const WorkerOutput& o : outputs_) {
      text_size += o.text.size();
      json_size += o.json.size();
    }
    r.text.reserve(text_size);
    AdviseHugePages(r.text.data(), r.text.capacity());
    // One extra byte for the opening bracket.
    r.matches_json.reserve(json_size + 1);
    AdviseHugePages(r.matches_json.data(), r.matches_json.capacity());
    r.matches_json += '[';
    for (Job& job : jobs_) {
      // Files without matches wrote nothing and are left out of `files`.
      if (job.count == 0) continue;
      const WorkerOutput& o = outputs_[job.worker];
      r.text.append(o.text, job.text_begin, job.text_end - job.text_begin);
      r.matches_json.append(o.json, job.json_begin, job.json_end - job.json_begin);
      r.total += job.count;
      r.files.push_back(FileCount{std::move(job.path), job.count});
    }
    // Each object ends with a comma, so "[{a},{b}," becomes "[{a},{b}]"; a lone "[" means no
    // matches and gives an empty string.
    if (r.matches_json.size() > 1) {
      r.matches_json.back() = ']';  // the last object's comma
    } else {
      r.matches_json.clear();
    }
    return r;
  }

  const Grep& grep_;
  std::vector<WorkerOutput> outputs_;
  std::vector<std::thread> threads_;
  std::unique_ptr<Searcher> inline_searcher_;
  std::mutex mu_;
  std::condition_variable work_;  // a job was added or the walk ended
  std::condition_variable room_;  // a job was finished
  std::deque<Job> jobs_;          // deque: references stay valid as it grows
  size_t next_ = 0;               // first job no worker has taken
  size_t done_ = 0;
  size_t idle_ = 0;              // workers waiting for a job
  bool walker_waiting_ = false;  // the walk waits for room
  bool walk_done_ = false;
};

}  // namespace

int DefaultGrepWorkers() { return SearchThreadCount(); }

GrepRunResult RunGrep(const std::string& root, const glob::Pattern* filter, const Grep& grep,
                      int workers) {
  // A negative count is treated as 0.
  Run run(grep, static_cast<size_t>(std::max(workers, 0)));
  if (workers > 0) run.StartWorkers();
  // states[d] holds the glob state after the path up to depth d; an entry at depth d is tested
  // against its parent's state[d - 1].
  std::deque<glob::Pattern::State> states(1);
  glob::Pattern::State scratch;
  if (filter != nullptr) filter->Start(&states[0]);
  WalkWorkspace(root, [&](const WalkEntry& e) {
    if (e.kind == EntryKind::kOther) return false;
    if (filter != nullptr) {
      const size_t d = static_cast<size_t>(e.depth);
      if (states.size() <= d) states.resize(d + 1);
      if (e.kind == EntryKind::kDirectory) {
        filter->Advance(states[d - 1], e.name, &states[d]);
        // Returning false skips a directory below which nothing can match.
        return filter->Alive(states[d]);
      }
      if (!filter->MatchesEntry(states[d - 1], e.name, &scratch)) return false;
    }
    if (e.kind == EntryKind::kDirectory) return true;
    // O_NONBLOCK keeps the open from waiting on a named pipe, and O_NOFOLLOW refuses a symbolic
    // link as the last element; a failed open is passed over.
    const int fd =
        openat(e.dir_fd, e.name.data(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY);
    if (fd >= 0) run.Add(fd, e.path);
    return false;
  });
  return run.Finish();
}

}  // namespace pavik::tools
