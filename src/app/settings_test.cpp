/*
 * Table tests for the settings selectors and for log value quoting; a failing level case prints
 * its first argument and its environment value.
 */
#include "app/settings.h"

#include <gtest/gtest.h>

#include "log/logger.h"

namespace pavik::app {
namespace {

using Args = std::vector<std::string>;

TEST(SettingsTest, LogLevelSelection) {
  struct Case {
    Args args;
    const char* env;
    int want;
  };
  // Only an exact lower-cased word counts, so "verbose", " debug" and "--log-level=debug" give
  // info. The last case finds "debug" even though its "--log-level" follows "--workspace-root".
  const Case cases[] = {
      {{}, nullptr, log::kInfo},
      {{"--log-level", "DEBUG"}, nullptr, log::kDebug},
      {{"--log-level", "verbose"}, nullptr, log::kInfo},
      {{"--log-level", " debug"}, nullptr, log::kInfo},
      {{"--log-level", "Warning"}, nullptr, log::kWarn},
      {{"--log-level", "error"}, "debug", log::kError},
      {{"--log-level"}, "debug", log::kInfo},  // a dangling flag hides the variable
      {{}, "warning", log::kWarn},
      {{}, "", log::kInfo},
      {{"--log-level=debug"}, nullptr, log::kInfo},
      {{"--workspace-root", "--log-level", "debug"}, nullptr, log::kDebug},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(selectLogLevel(c.args, c.env), c.want)
        << (c.args.empty() ? "" : c.args[0]) << " env=" << (c.env ? c.env : "unset");
  }
}

TEST(SettingsTest, WorkspaceRootSelection) {
  struct Case {
    Args args;
    const char* env;
    std::string want;
  };
  // The flag wins even when its value is empty, and a dangling or "=" form falls to the variable.
  // The next argument is taken verbatim, even another flag, and a repeated flag keeps its first
  // value.
  const Case cases[] = {
      {{"--workspace-root", "rel/dir"}, "/env", "rel/dir"},
      {{"--workspace-root", ""}, "/env", ""},
      {{"--workspace-root"}, "/env", "/env"},
      {{"--workspace-root=/x"}, "/env", "/env"},
      {{"--workspace-root", "--log-level", "debug"}, nullptr, "--log-level"},
      {{"--workspace-root", "/a", "--workspace-root", "/b"}, nullptr, "/a"},
  };
  for (const auto& c : cases) {
    auto r = resolveWorkspaceRoot(c.args, c.env);
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(*r, c.want);
  }
  // With no flag and an empty variable the working directory is used, so the result starts with
  // "/".
  auto cwd = resolveWorkspaceRoot({}, "");
  ASSERT_TRUE(cwd.ok());
  EXPECT_EQ(cwd->front(), '/');
}

TEST(LoggerTest, ValueQuoting) {
  // Empty values and those holding spaces, "=", quotes, control or invalid bytes, or brackets come
  // back quoted and escaped; valid multibyte UTF-8 stays plain.
  const std::pair<std::string, std::string> cases[] = {
      {"plain", "plain"},
      {"", "\"\""},
      {"two words", "\"two words\""},
      {"a=b", "\"a=b\""},
      {"say \"hi\"", "\"say \\\"hi\\\"\""},
      {"tab\there", "\"tab\\there\""},
      {"\x01", "\"\\x01\""},
      {"caf\xC3\xA9", "caf\xC3\xA9"},
      {"bad\xFF", "\"bad\\xff\""},
      {"[A B]", "\"[A B]\""},
  };
  for (const auto& [in, want] : cases) {
    std::string out;
    log::AppendLogValue(out, in);
    EXPECT_EQ(out, want);
  }
}

}  // namespace
}  // namespace pavik::app
