// Layered ".gitignore" rules: decides whether a path of a directory tree is
// left out of a listing.
//
// A Matcher holds one layer per loaded ".gitignore" file, each applied
// relative to the directory holding the file, plus a first layer of built-in
// rules. The last rule that matches, over all layers in load order, decides;
// a directory named ".git" is always left out.
//
// Usage for a walk:
//   Matcher m = Matcher::New();
//   m.AddDefaults({"node_modules/"});
//   Matcher here = m.LoadDirectory("/abs/dir", "dir");  // m is unchanged
//   bool skip = here.IsIgnored("dir/x.log", false);
//
// Paths handed to the matcher are relative to the tree's root, "/"-separated,
// without a leading "/".
//
// A Matcher is a cheap handle (copying it copies one shared pointer). Rule
// lists are shared between a matcher and those derived from it and are not
// changed after AddDefaults, so a matcher may be read from several threads.
#ifndef PAVIK_GITIGNORE_MATCHER_H_
#define PAVIK_GITIGNORE_MATCHER_H_

#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pavik::gitignore {

// One pattern line of an ignore file.
struct Rule {
  std::string pattern;    // without the "!", trailing "/" and leading "/"
  bool negate = false;    // a match re-includes the path
  bool dirOnly = false;   // matches directories only
  bool anchored = false;  // matched against the whole layer-relative path only

  bool operator==(const Rule&) const = default;
};

// The rule of one line, or nullopt when the line holds no pattern ("/", "!").
// The line is taken as it is; comments and blanks are parseGitignore's job.
std::optional<Rule> parsePattern(std::string_view line);

// The rules of a whole file, in line order. Lines may end in "\n" or "\r\n";
// blank lines and lines starting with "#" hold no rule.
std::vector<Rule> parseGitignore(std::string_view content);

// Whether `rule`, from the file in directory `basePath` (relative to the
// tree's root; empty for the root), matches `path`.
bool matchRule(std::string_view basePath, const Rule& rule, std::string_view path, bool isDir);

// True exactly for ".git", the one directory name that is always left out.
bool IsDefaultIgnoredDir(std::string_view name);

class Matcher {
 public:
  // A matcher with one layer holding the built-in rule ".git/".
  static Matcher New();

  // Appends the rules of `patterns` (each through parsePattern) to the first
  // layer. REQUIRES: no matcher has been derived from this one yet, since the
  // rule list is shared with derived matchers.
  void AddDefaults(std::initializer_list<std::string_view> patterns);

  // Reads "<dirPath>/.gitignore". When it cannot be read, is not a regular
  // file (after following links) or holds no rule, returns a copy of this
  // matcher; otherwise a matcher with one more layer, based at `relDir`.
  // This matcher is never changed.
  Matcher LoadDirectory(std::string_view dirPath, std::string_view relDir) const;

  // Like LoadDirectory, for a caller that read the file itself.
  Matcher WithFile(std::string_view relDir, std::string_view content) const;

  // Whether `path` (naming a directory when `isDir`) is left out.
  bool IsIgnored(std::string_view path, bool isDir) const;

  // Number of layers, the built-in one included.
  size_t layerCount() const { return layers_->size(); }

 private:
  struct Layer {
    std::string basePath;
    std::shared_ptr<std::vector<Rule>> rules;
  };
  explicit Matcher(std::shared_ptr<const std::vector<Layer>> layers) : layers_(std::move(layers)) {}

  std::shared_ptr<const std::vector<Layer>> layers_;
};

// The content of the ignore file in the directory open as `dirFd`, or
// nullopt when there is none that can be read as a regular file. Shared by
// LoadDirectory and walks that hold the directory open already.
std::optional<std::string> ReadIgnoreFileAt(int dirFd);

}  // namespace pavik::gitignore

#endif  // PAVIK_GITIGNORE_MATCHER_H_
