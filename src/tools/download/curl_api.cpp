/*
 * Loads libcurl at run time: it tries each known library name, binds every entry point into a
 * CurlApi table, then runs the library's global initialisation. Curl() keeps the outcome in a
 * function-local static, so loading happens once and every later call sees the same table or the
 * same failure text.
 */
#include "tools/download/curl_api.h"

#include <dlfcn.h>

#include <string>

namespace pavik::tools {
namespace {

// The names the library's major version 4 is installed under.
constexpr const char* kLibraryNames[] = {"libcurl.so.4", "libcurl.4.dylib", "libcurl.dylib"};

// Returns the handle of the first name that opens; if none does, `why` holds the first loader
// error, because a later one never overwrites a non-empty reason.
void* openLibrary(std::string* why) {
  for (const char* name : kLibraryNames) {
    if (void* lib = dlopen(name, RTLD_NOW | RTLD_LOCAL)) return lib;
    const char* err = dlerror();
    if (why->empty() && err != nullptr) *why = err;
  }
  return nullptr;
}

// Stops at the first missing symbol; the && chain in bindAll then leaves later entries unset, and
// the non-empty failure keeps the table from being handed out.
template <typename Fn>
bool bind(void* lib, const char* name, Fn* out, std::string* why) {
  void* sym = dlsym(lib, name);
  if (sym == nullptr) {
    *why = std::string("missing ") + name;
    return false;
  }
  *out = reinterpret_cast<Fn>(sym);
  return true;
}

bool bindAll(void* lib, CurlApi* api, std::string* why) {
  return bind(lib, "curl_easy_init", &api->easy_init, why) &&
         bind(lib, "curl_easy_setopt", &api->easy_setopt, why) &&
         bind(lib, "curl_easy_perform", &api->easy_perform, why) &&
         bind(lib, "curl_easy_cleanup", &api->easy_cleanup, why) &&
         bind(lib, "curl_easy_strerror", &api->easy_strerror, why) &&
         bind(lib, "curl_url", &api->url, why) &&
         bind(lib, "curl_url_cleanup", &api->url_cleanup, why) &&
         bind(lib, "curl_url_set", &api->url_set, why) &&
         bind(lib, "curl_url_get", &api->url_get, why) &&
         bind(lib, "curl_url_strerror", &api->url_strerror, why) &&
         bind(lib, "curl_free", &api->free, why);
}

struct Loaded {
  CurlApi api{};
  std::string failure;  // empty when `api` is usable
};

Loaded load() {
  Loaded l;
  void* lib = openLibrary(&l.failure);
  if (lib == nullptr) return l;
  // Drops the errors noted for names that failed before one opened.
  l.failure.clear();
  decltype(&::curl_global_init) globalInit = nullptr;
  if (!bindAll(lib, &l.api, &l.failure) ||
      !bind(lib, "curl_global_init", &globalInit, &l.failure)) {
    return l;
  }
  if (const CURLcode rc = globalInit(CURL_GLOBAL_DEFAULT); rc != CURLE_OK) {
    l.failure = l.api.easy_strerror(rc);
  }
  return l;
}

}  // namespace

Result<const CurlApi*> Curl() {
  static const Loaded loaded = load();
  if (!loaded.failure.empty()) {
    return Status::Error("HTTP client library unavailable: " + loaded.failure);
  }
  return &loaded.api;
}

}  // namespace pavik::tools
