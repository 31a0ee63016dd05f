/*
 * Tests the URL, naming, deadline and status-text steps of download_update with case tables, and
 * checks that the libcurl table loads once with every entry bound. The https parse cases need the
 * library itself, since parseURL hands those URLs to libcurl.
 */
#include "tools/download/download.h"

#include <string>

#include "gtest/gtest.h"
#include "tools/download/curl_api.h"

namespace pavik::tools {
namespace {

// Records a failure instead of aborting and returns an empty ParsedURL, so the case loop goes on
// to the next entry.
ParsedURL mustParse(std::string_view text) {
  Result<ParsedURL> u = parseURL(text);
  EXPECT_TRUE(u.ok()) << text << ": " << u.message();
  return u.ok() ? *u : ParsedURL{};
}

// A digit first ("1https") or a "/" before any ":" makes the text schemeless; only the scheme is
// compared, and non-https schemes never load libcurl.
TEST(ParseURL, SchemeIsLowerCasedAndEmptyWithoutOne) {
  struct Case {
    const char* text;
    const char* scheme;
  } cases[] = {
      {"https://example.com/a.dmg", "https"},
      {"HTTPS://example.com/a.dmg", "https"},
      {"http://example.com/a.dmg", "http"},
      {"ftp://example.com/a.dmg", "ftp"},
      {"mailto:someone@example.com", "mailto"},
      {"example.com/a.dmg", ""},
      {"//example.com/a.dmg", ""},
      {"1https://example.com", ""},
      {"/just/a/path", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(mustParse(c.text).scheme, c.scheme) << c.text;
}

TEST(ParseURL, Faults) {
  struct Case {
    const char* text;
    const char* message;
  } cases[] = {
      {":no-scheme", "missing protocol scheme"},
      {"https://example.com/a\nb", "invalid control character in URL"},
      {"https://exa mple.com/", nullptr},
      {"https://example.com:99999/", nullptr},
      {"https://[::1/", nullptr},
  };
  // Only the first two messages come from this code (schemeOf and the control-character check);
  // the others are libcurl's texts, so for them only a non-empty message is required.
  for (const Case& c : cases) {
    Result<ParsedURL> u = parseURL(c.text);
    ASSERT_FALSE(u.ok()) << c.text;
    if (c.message != nullptr) {
      EXPECT_EQ(u.message(), c.message) << c.text;
    }
    EXPECT_FALSE(u.message().empty()) << c.text;
  }
}

// The "%2520" stays in `url`, but the path is decoded once, to "%20"; the second decoding is left
// to filenameFromURL.
TEST(ParseURL, HttpsKeepsUrlAndDecodedPath) {
  ParsedURL u = mustParse("https://example.com/dir/app%2520x.dmg?q=1#frag");
  EXPECT_EQ(u.path, "/dir/app%20x.dmg");
  EXPECT_EQ(u.url.rfind("https://example.com/dir/app%2520x.dmg", 0), 0u) << u.url;
}

TEST(FilenameFromURL, DerivesTheLastPieceWithADot) {
  struct Case {
    const char* url;
    const char* name;
  } cases[] = {
      {"https://h/releases/app-2.0/download", "app-2.0"},
      {"https://h/", "download"},
      {"https://h", "download"},
      {"https://h/a/b/c", "download"},
      {"https://h/app%2520x.dmg", "app x.dmg"},      // encoded twice
      {"https://h/app%20x.dmg", "app x.dmg"},        // encoded once
      {"https://h/a%2Fb.zip", "b.zip"},              // an encoded "/" splits
      {"https://h/v1.2/%20%20/", "v1.2"},            // white-space-only piece skipped
      {"https://h/%20pkg.tar.gz%20", "pkg.tar.gz"},  // trimmed
      {"https://h/app+1.dmg", "app+1.dmg"},          // "+" stays
      {"https://h/bad%zz.dmg", "bad%zz.dmg"},        // no valid escape: kept
      {"https://h/50%25%zz.dmg", "50%%zz.dmg"},      // second decoding fails: first kept
      {"https://h/x.dmg?name=y.zip#z.pkg", "x.dmg"},
      {"https://h/files/?f=a.zip", "download"},
  };
  // Traced: "/50%25%zz.dmg" becomes "/50%%zz.dmg" in parseURL; the strict second pass meets "%%z"
  // and fails, so the once-decoded path is split instead.
  for (const Case& c : cases) EXPECT_EQ(filenameFromURL(mustParse(c.url)), c.name) << c.url;
}

TEST(SaveName, StaysInsideTheDirectory) {
  const ParsedURL u = mustParse("https://h/pkg/App-1.0.dmg");
  struct Case {
    const char* filename;
    const char* name;
  } cases[] = {
      {"", "App-1.0.dmg"},       {"x.dmg", "x.dmg"}, {"../../x.sh", "x.sh"}, {"a/b/", "b"},
      {"/etc/passwd", "passwd"}, {".", "download"},  {"..", "download"},     {"../..", "download"},
      {"/", "download"},         {"//", "download"},
  };
  for (const Case& c : cases) EXPECT_EQ(saveName(c.filename, u), c.name) << c.filename;
  // The path decodes to "/a/..", and filenameFromURL returns ".." because it contains a dot; it is
  // saveName's check that turns it into "download".
  EXPECT_EQ(saveName("", mustParse("https://h/a/%2E%2E")), "download");
}

// INT64_MIN and INT64_MAX show the clamp takes any value; zero and negatives count as too short,
// not as absent.
TEST(DownloadDeadline, DefaultAndBounds) {
  struct Case {
    std::optional<int64_t> given;
    int64_t ms;
  } cases[] = {
      {std::nullopt, 120000}, {1, 5000},           {0, 5000},         {-7, 5000},
      {4999, 5000},           {5000, 5000},        {30000, 30000},    {600000, 600000},
      {600001, 600000},       {INT64_MAX, 600000}, {INT64_MIN, 5000},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(downloadDeadline(c.given).count(), c.ms) << c.given.value_or(-1);
  }
}

TEST(StatusText, ReasonFromLineElseStandardPhrase) {
  EXPECT_EQ(statusText(404, "Not Found"), "404 Not Found");
  EXPECT_EQ(statusText(404, ""), "404 Not Found");
  EXPECT_EQ(statusText(200, "Fine By Me"), "200 Fine By Me");
  EXPECT_EQ(statusText(206, ""), "206 Partial Content");
  EXPECT_EQ(statusText(503, ""), "503 Service Unavailable");
  // 599 has no standard phrase, so only the code is left.
  EXPECT_EQ(statusText(599, ""), "599");
}

// The library is loaded once and every entry point the download calls is
// bound; a table with a hole would crash on the first download instead.
TEST(CurlApi, LoadsOnceWithEveryEntryPoint) {
  Result<const CurlApi*> first = Curl();
  ASSERT_TRUE(first.ok()) << first.message();
  const CurlApi& api = **first;
  const void* entries[] = {
      reinterpret_cast<const void*>(api.easy_init),
      reinterpret_cast<const void*>(api.easy_setopt),
      reinterpret_cast<const void*>(api.easy_perform),
      reinterpret_cast<const void*>(api.easy_cleanup),
      reinterpret_cast<const void*>(api.easy_strerror),
      reinterpret_cast<const void*>(api.url),
      reinterpret_cast<const void*>(api.url_cleanup),
      reinterpret_cast<const void*>(api.url_set),
      reinterpret_cast<const void*>(api.url_get),
      reinterpret_cast<const void*>(api.url_strerror),
      reinterpret_cast<const void*>(api.free),
  };
  for (const void* entry : entries) EXPECT_NE(entry, nullptr);
  Result<const CurlApi*> again = Curl();
  ASSERT_TRUE(again.ok());
  // The same pointer, not just equal contents: both calls hand out the one static table.
  EXPECT_EQ(*again, *first);
  // Calling through the table shows the bound symbol is the library's function.
  EXPECT_STREQ(api.easy_strerror(CURLE_OK), "No error");
}

}  // namespace
}  // namespace pavik::tools
