// A throw-away workspace for the fuzz targets that run real file tools.
//
// A fresh temporary directory, the jail, holds two directories: "workspace",
// the root the tools work in, refilled with a small fixture before every
// input, and "outside", which holds one sentinel file and a symbolic link
// from the workspace points to. A fuzzed request that escapes the workspace
// shows up as a changed jail: Check aborts the run, so libFuzzer keeps the
// input as a crash.
//
// Where the kernel offers Landlock, Init also confines the whole process: it
// may then write only inside the jail and libFuzzer's own output directories
// (its working directory, the corpus directories named on the command line,
// the artifact prefix), and may execute no program but the sanitizers'
// symbolizer. A request that slipped past a target's filter can thus neither
// touch files elsewhere nor start a shell, Git or a build. Without Landlock
// `confined()` is false and callers keep to tools that change nothing.
//
// One Sandbox per process, used from the fuzzing thread only.
#ifndef PAVIK_FUZZ_SANDBOX_H_
#define PAVIK_FUZZ_SANDBOX_H_

#include <optional>
#include <string>

#include "require.h"
#include "workspace/path_resolver.h"

namespace pavik::fuzz {

class Sandbox {
 public:
  // Creates the jail and confines the process. Call once, from
  // LLVMFuzzerInitialize, with the arguments libFuzzer was started with.
  // Aborts when the jail cannot be made. The jail is removed once the process
  // has ended, whatever the way.
  static Sandbox& Init(int argc, char** argv);

  // Empties the workspace and writes the fixture again.
  void Reset();

  // Aborts unless the jail holds exactly the workspace and the untouched
  // "outside" directory.
  void Check() const;

  bool confined() const { return confined_; }
  const workspace::PathResolver& resolver() const { return *resolver_; }
  const std::string& root() const { return workspace_; }

 private:
  Sandbox() = default;
  std::string jail_;
  std::string workspace_;
  std::string outside_;
  std::optional<workspace::PathResolver> resolver_;
  bool confined_ = false;
};

}  // namespace pavik::fuzz

#endif  // PAVIK_FUZZ_SANDBOX_H_
