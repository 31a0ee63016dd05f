/*
 * Tests ignore-rule parsing and the layered matcher: parsePattern and parseGitignore on tables of
 * lines, matchRule on layer-relative paths (checked against matchGlob for unanchored rules),
 * IsIgnored on matchers stacked with WithFile, and LoadDirectory on real files in a temporary
 * directory. The build helper gives every IsIgnored test the same starting point: the built-in
 * layer plus the default "node_modules/", then one layer per file in the order given.
 */
#include "gitignore/matcher.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "gitignore/pattern.h"

namespace pavik::gitignore {
namespace {

TEST(ParsePatternTest, Table) {
  const struct {
    const char* line;
    std::optional<Rule> want;
  } cases[] = {
      {"build/", Rule{"build", false, true, false}},
      {"/dist", Rule{"dist", false, false, true}},
      {"docs/*.md", Rule{"docs/*.md", false, false, true}},
      {"!keep.log", Rule{"keep.log", true, false, false}},
      {"**/tmp/", Rule{"**/tmp", false, true, true}},
      {"a/b/", Rule{"a/b", false, true, true}},
      {"/a/", Rule{"a", false, true, true}},
      {"foo   ", Rule{"foo", false, false, false}},
      {"! foo", Rule{" foo", true, false, false}},
      {"\\#a", Rule{"\\#a", false, false, false}},
      {"\\!a", Rule{"\\!a", false, false, false}},
      {"/", std::nullopt},
      {"!", std::nullopt},
      {"!/", std::nullopt},
      {"!   ", std::nullopt},
      {"//", std::nullopt},
  };
  for (const auto& c : cases) {
    std::optional<Rule> got = parsePattern(c.line);
    // ASSERT stops the test on a presence mismatch, so *c.want below is never read when the case
    // expects nullopt.
    ASSERT_EQ(got.has_value(), c.want.has_value()) << "line '" << c.line << "'";
    if (got) {
      EXPECT_EQ(*got, *c.want) << "line '" << c.line << "'";
    }
  }
}

// Keeps only the pattern texts, so the file-level test compares lines kept and their trimming
// without restating every flag.
std::vector<std::string> patterns(const std::vector<Rule>& rules) {
  std::vector<std::string> out;
  for (const Rule& r : rules) out.push_back(r.pattern);
  return out;
}

TEST(ParseGitignoreTest, LinesCommentsAndWhiteSpace) {
  // Expected results: "b\r\r\n" still gives "b", the indented "#" line is a comment, the Unicode
  // spaces around "e" are trimmed like ASCII blanks, and the final "last" counts without a
  // newline.
  const std::string content =
      "a\r\n"
      "b\r\r\n"
      "\r\n"
      "# comment\n"
      "  #indented comment\n"
      "  d  \n"
      "\xE3\x80\x80"
      "e\xE2\x80\x83\n"  // U+3000 before, U+2003 after
      "/\n"
      "!\n"
      "\\#f\n"
      "last";
  EXPECT_EQ(patterns(parseGitignore(content)),
            (std::vector<std::string>{"a", "b", "d", "e", "\\#f", "last"}));
  // CRLF and LF files must yield identical rule lists, flags included.
  EXPECT_EQ(parseGitignore("x\r\ny\r\n"), parseGitignore("x\ny\n"));
  EXPECT_TRUE(parseGitignore("").empty());
  EXPECT_TRUE(parseGitignore("/\n!\n#x\n\n").empty());
}

TEST(MatchRuleTest, LayerRelativePaths) {
  const Rule star{"*", false, false, false};
  const Rule foo{"foo", false, false, false};
  const Rule anchored{"a/foo", false, false, true};
  // The rule "*" in layer "src" matches "src" itself, but "srcx/a" is not below "src" despite
  // sharing the prefix.
  EXPECT_TRUE(matchRule("src", star, "src", true));  // the layer's own directory is "."
  EXPECT_FALSE(matchRule("src", star, "srcx/a", false));
  EXPECT_FALSE(matchRule("src", star, "other/a", false));
  EXPECT_TRUE(matchRule("", foo, "x/y/foo", false));
  // An unanchored rule matches the path itself, not entries inside a matching directory.
  EXPECT_FALSE(matchRule("", foo, "foo/bar", false));  // inside such a directory
  EXPECT_TRUE(matchRule("sub", anchored, "sub/a/foo", false));
  EXPECT_FALSE(matchRule("sub", anchored, "sub/x/a/foo", false));
  // A dirOnly rule fails when isDir is false even though the name matches.
  EXPECT_FALSE(matchRule("", Rule{"d", false, true, false}, "d", false));
}

// A rule without "/" is tried against the last element only; the answer must
// stay that of trying the whole layer-relative path and then its last element.
TEST(MatchRuleTest, UnanchoredRuleAgreesWithWholePathOrLastElement) {
  // Malformed patterns ("[", "a\\", "[]") are included so the last-element short cut must also
  // agree where a pattern matches nothing.
  const char* patterns[] = {"*.pyc", "*~",  ".DS_Store", "*.log.[0-9]", "a?c",  "*",
                            "[",     "a\\", "[]",        "\\*",         "x**y", "**"};
  const char* paths[] = {"a.pyc", "d/a.pyc", "d/e/a.log.3", "a.pyc/x", "d/", "abc",
                         "q/abc", "x/y",     "xay",         "q/xay",   "*",  "d/*"};
  auto lastElement = [](std::string_view p) {
    const size_t slash = p.rfind('/');
    return slash == std::string_view::npos ? p : p.substr(slash + 1);
  };
  for (const char* pattern : patterns) {
    const std::optional<Rule> rule = parsePattern(pattern);
    ASSERT_TRUE(rule.has_value()) << pattern;
    ASSERT_FALSE(rule->anchored) << pattern;
    for (const char* path : paths) {
      const bool want = matchGlob(pattern, path) || matchGlob(pattern, lastElement(path));
      EXPECT_EQ(matchRule("", *rule, path, false), want) << pattern << " vs '" << path << "'";
      // The same rule in layer "base", tried on the path prefixed with "base/", must give the same
      // answer as in the root layer.
      const std::string below = std::string("base/") + path;
      EXPECT_EQ(matchRule("base", *rule, below, false), want) << pattern << " vs '" << below << "'";
    }
  }
}

// A matcher built from file contents keyed by their directory, in order.
Matcher build(const std::vector<std::pair<std::string, std::string>>& files) {
  Matcher m = Matcher::New();
  m.AddDefaults({"node_modules/"});
  // WithFile leaves its receiver unchanged and returns a matcher with the new layer, so
  // reassigning m stacks the layers in order.
  for (const auto& [dir, content] : files) m = m.WithFile(dir, content);
  return m;
}

struct IgnoreCase {
  const char* path;
  bool isDir;
  bool want;
};

void expectCases(const Matcher& m, const std::vector<IgnoreCase>& cases, const char* what) {
  for (const IgnoreCase& c : cases) {
    EXPECT_EQ(m.IsIgnored(c.path, c.isDir), c.want)
        << what << ": '" << c.path << "' isDir=" << c.isDir;
  }
}

// "out/" is unanchored, so it also hits "src/out". "!keep.log" in the root file re-includes
// "keep.log" at any depth.
TEST(IsIgnoredTest, LayeredRules) {
  Matcher m = build({{"", "/build\n*.log\n!keep.log\nout/\n"}, {"src", "*.tmp\n"}});
  expectCases(m,
              {
                  {"build", true, true},
                  {"src/build", true, false},  // "/build" is anchored to the root
                  {"out", true, true},
                  {"src/out", true, true},
                  {"out", false, false},  // "out/" is for directories only
                  {"a.log", false, true},
                  {"deep/er/a.log", false, true},
                  {"keep.log", false, false},
                  {"src/keep.log", false, false},
                  {"src/a.tmp", false, true},
                  {"src/x/b.tmp", false, true},
                  {"a.tmp", false, false},  // the rule of src/.gitignore stays below src
                  {"srcx/a.tmp", false, false},
                  {"node_modules", true, true},
                  {"a/b/node_modules", true, true},
                  {"node_modules", false, false},
                  {".git", true, true},
                  {"a/.git", true, true},
                  {".git", false, false},  // a plain file named .git
                  {"src/main.cc", false, false},
              },
              "layered");
}

TEST(IsIgnoredTest, LastMatchWins) {
  expectCases(build({{"", "*.log\n!keep.log\n"}}), {{"keep.log", false, false}}, "negate after");
  expectCases(build({{"", "!keep.log\n*.log\n"}}), {{"keep.log", false, true}}, "negate before");
  expectCases(build({{"", "*.log\n"}, {"sub", "!keep.log\n"}}),
              {{"sub/keep.log", false, false}, {"keep.log", false, true}}, "deeper layer");
  // A later user rule can re-include "node_modules" from the defaults, but ".git" stays ignored
  // whatever the rules say.
  expectCases(build({{"", "!node_modules/\n!.git/\n!.git\n"}}),
              {{"node_modules", true, false}, {".git", true, true}, {"x/.git", true, true}},
              "re-include");
  // The last path fails because a pattern with two "**" treats each as "*", which never crosses
  // "/".
  expectCases(build({{"", "**/foo\nlogs/**\na/**/b/**/c\n"}}),
              {{"foo", false, true},
               {"x/y/foo", true, true},
               {"logs", true, true},
               {"logs/a/b", false, true},
               {"a/x/b/y/c", false, true},
               {"a/x/z/b/y/c", false, false}},
              "double stars");
}

// Creates a fresh directory under the system temp path and removes it with its contents when
// destroyed.
class TempDir {
 public:
  TempDir() {
    std::string tmpl = std::filesystem::temp_directory_path().string() + "/gitignore-XXXXXX";
    // mkdtemp rewrites the XXXXXX in the buffer in place, so it needs the writable tmpl.data().
    path_ = mkdtemp(tmpl.data());
  }
  ~TempDir() {
    std::error_code ec;
    // The error_code overload keeps the destructor from throwing when removal fails.
    std::filesystem::remove_all(path_, ec);
  }
  const std::string& path() const { return path_; }
  void write(const std::string& rel, const std::string& content) const {
    // Binary mode writes the content byte for byte, without text-mode newline translation.
    std::ofstream(path_ + "/" + rel, std::ios::binary) << content;
  }

 private:
  std::string path_;
};

// A missing file, a file with only a comment, a blank and "/", a directory and a named pipe must
// all leave one layer.
TEST(LoadDirectoryTest, AddsALayerOnlyForReadableRules) {
  TempDir dir;
  const Matcher base = build({});
  EXPECT_EQ(base.LoadDirectory(dir.path(), "").layerCount(), 1u);  // no file

  dir.write(".gitignore", "# only a comment\n\n/\n");
  EXPECT_EQ(base.LoadDirectory(dir.path(), "").layerCount(), 1u);

  std::filesystem::remove(dir.path() + "/.gitignore");
  ASSERT_EQ(mkdir((dir.path() + "/.gitignore").c_str(), 0755), 0);
  EXPECT_EQ(base.LoadDirectory(dir.path(), "").layerCount(), 1u);
  std::filesystem::remove(dir.path() + "/.gitignore");

  // A named pipe must neither block the reader nor count as a file.
  ASSERT_EQ(mkfifo((dir.path() + "/.gitignore").c_str(), 0644), 0);
  EXPECT_EQ(base.LoadDirectory(dir.path(), "").layerCount(), 1u);
  std::filesystem::remove(dir.path() + "/.gitignore");

  dir.write("rules", "*.tmp\n");
  // The link target "rules" is relative, so it resolves inside the temporary directory, and the
  // following of links is tested.
  ASSERT_EQ(symlink("rules", (dir.path() + "/.gitignore").c_str()), 0);
  // The layer is based at relDir "sub", not at the directory actually read, so "sub/a.tmp" is
  // ignored and "a.tmp" is not.
  const Matcher loaded = base.LoadDirectory(dir.path(), "sub");
  EXPECT_EQ(loaded.layerCount(), 2u);
  EXPECT_EQ(base.layerCount(), 1u);  // the receiver is unchanged
  EXPECT_TRUE(loaded.IsIgnored("sub/a.tmp", false));
  EXPECT_FALSE(loaded.IsIgnored("a.tmp", false));
  EXPECT_FALSE(base.IsIgnored("sub/a.tmp", false));
}

// Matchers loaded from the same root share its layers but not each other's, so "a"'s rule never
// reaches "b".
TEST(LoadDirectoryTest, SiblingsKeepTheirOwnRules) {
  TempDir dir;
  std::filesystem::create_directories(dir.path() + "/a");
  std::filesystem::create_directories(dir.path() + "/b");
  dir.write("a/.gitignore", "x\n");
  const Matcher root = build({});
  const Matcher a = root.LoadDirectory(dir.path() + "/a", "a");
  const Matcher b = root.LoadDirectory(dir.path() + "/b", "b");
  EXPECT_TRUE(a.IsIgnored("a/x", false));
  EXPECT_FALSE(b.IsIgnored("b/x", false));
  EXPECT_FALSE(b.IsIgnored("a/x", false));
}

}  // namespace
}  // namespace pavik::gitignore
