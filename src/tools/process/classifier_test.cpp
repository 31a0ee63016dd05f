#include "tools/process/classifier.h"

#include "gtest/gtest.h"

namespace pavik::tools {
namespace {

constexpr SafetyLevel kSafe = SafetyLevel::kSafe;
constexpr SafetyLevel kUnsafe = SafetyLevel::kUnsafe;

TEST(ClassifyCommandTest, Verdicts) {
  struct Case {
    std::string_view line;
    SafetyLevel level;
  } cases[] = {
      {"", kSafe},
      {"   ", kSafe},
      {"ls -la", kSafe},
      {"cat a.txt | grep foo | wc -l", kSafe},
      {"ls || true", kSafe},
      {"test -f x && echo yes", kSafe},
      {"[ -f x ]", kSafe},
      {"ls > out.txt", kUnsafe},
      {"cat f 2>&1", kUnsafe},
      {"cat f 2>/dev/null", kUnsafe},
      {"echo x >> log", kUnsafe},
      {"echo 'a > b'", kSafe},
      {"echo \"a > b\"", kSafe},
      {"echo $(date)", kUnsafe},
      {"echo \"$(date)\"", kUnsafe},  // double quotes do not protect
      {"echo `date`", kUnsafe},
      {"echo '$(date)'", kSafe},
      {"diff <(ls a) <(ls b)", kUnsafe},
      {"ls && rm x", kUnsafe},
      {"rm -rf build", kUnsafe},
      {"npm test", kUnsafe},
      {"FOO=bar ls", kSafe},
      {"FOO=bar", kSafe},
      {"/bin/ls -l", kSafe},
      {"sed -n p f", kSafe},
      {"sed -i s/a/b/ f", kUnsafe},
      {"sed --in-place=.bak s/a/b/ f", kUnsafe},
      {"find . -name x", kSafe},
      {"find . -delete", kUnsafe},
      {"base64 f", kSafe},
      {"base64 -o out f", kUnsafe},
      {"echo 'a;b'", kUnsafe},  // the cut ignores quotes; b' names no known command
      {"git status", kSafe},
      {"git -C sub log", kSafe},
      {"git -c core.pager=cat diff", kSafe},
      {"git --no-pager log", kSafe},
      {"git branch", kSafe},
      {"git stash list", kSafe},
      {"git config --get user.name", kSafe},
      {"git remote -v", kSafe},
      {"git push", kUnsafe},
      {"git branch -D old", kUnsafe},
      {"git tag -f rel", kUnsafe},
      {"git stash pop", kUnsafe},
      {"git config --global user.name x", kUnsafe},
      {"git remote add o u", kUnsafe},
      {"/usr/bin/git push", kUnsafe},
      {"GIT_DIR=x git status", kSafe},
      // Further consequences of the rules.
      {"sed -ibak s/a/b/ f", kSafe},      // a flag only matches alone or before "="
      {"\t ls \n", kSafe},                // trimmed
      {"\xC2\xA0ls\xE3\x80\x80", kSafe},  // Unicode blanks trimmed too
      {"ls;", kSafe},
      {"ls; ", kSafe},
      {"ls &", kSafe},  // a single "&" cuts nothing
      {"ls & rm x", kSafe},
      {"ls\nrm x", kUnsafe},         // a line break cuts nothing: "ls\nrm" is one word
      {"cat < in.txt", kSafe},       // input redirection does not count
      {"echo a\\>b", kSafe},         // escaped ">"
      {"echo \\$(date)", kSafe},     // escaped "$"
      {"echo \"a\\\"> b\"", kSafe},  // escaped quote keeps the ">" quoted
      {"echo \"it's\" > f", kUnsafe},
      {"echo \">(x)\"", kUnsafe},  // process substitution ignores double quotes
      {"env rm -rf /", kSafe},     // judged by its own name only
      {"-rf=x", kUnsafe},          // starts with "-": not an assignment
      {"./rm", kUnsafe},
      {"/", kUnsafe},
      {"LS", kUnsafe},  // case-sensitive
      {"find . -exec=rm", kUnsafe},
      {"git", kSafe},
      {"git --version", kSafe},
      {"git -C", kSafe},
      {"git -C status push", kUnsafe},  // "status" is the value of -C
      {"git --git-dir=x push", kUnsafe},
      {"git stash", kSafe},
      {"git reflog expire --all", kUnsafe},
      {"git branch --set-upstream-to=origin/main", kUnsafe},
      {"git checkout -b x", kUnsafe},
      {"git log && git push", kUnsafe},
      {"'git' \"status\"", kSafe},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ClassifyCommand(c.line), c.level) << "command line: [" << c.line << "]";
  }
}

TEST(ClassifyCommandTest, SplitOnOperators) {
  using Pieces = std::vector<std::string_view>;
  struct Case {
    std::string_view line;
    Pieces pieces;
  } cases[] = {
      {"a && b || c | d ; e", {"a ", " b ", " c ", " d ", " e"}},
      {"a |||b", {"a ", "b"}},
      {"a&&&b", {"a", "&b"}},
      {"ls;", {"ls"}},
      {"ls; ", {"ls", " "}},  // the last piece is kept even when blank
      {" ; ls", {" ls"}},
      {"a & b\nc", {"a & b\nc"}},
      {"echo 'a;b'", {"echo 'a", "b'"}},
      {"", {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(splitOnOperators(c.line), c.pieces) << "line: [" << c.line << "]";
  }
}

TEST(ClassifyCommandTest, Tokenize) {
  using Words = std::vector<std::string>;
  struct Case {
    std::string_view piece;
    Words words;
  } cases[] = {
      {"echo  'a b'\t\"c d\"", {"echo", "a b", "c d"}},
      {"a\\ b", {"a b"}},
      {"'' \"\"", {}},
      {"\"a\\\"b\\n\"", {"a\"bn"}},  // inside double quotes a backslash escapes any byte
      {"'a\\b'", {"a\\b"}},          // inside single quotes it is an ordinary byte
      {"a\nb\tc", {"a\nb", "c"}},
      {"'unclosed word", {"unclosed word"}},
      {"trailing\\", {"trailing"}},
      {"x='a b'c", {"x=a bc"}},
      {"\xC3\xA9t\xC3\xA9", {"\xC3\xA9t\xC3\xA9"}},
  };
  std::vector<std::string> words = {"left over"};
  for (const Case& c : cases) {
    tokenize(c.piece, &words);
    EXPECT_EQ(words, c.words) << "piece: [" << c.piece << "]";
  }
}

}  // namespace
}  // namespace pavik::tools
