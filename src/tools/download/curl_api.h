// The libcurl entry points of the download, looked up in the shared library
// the first time a download or a URL parse needs them.
//
// The server links no HTTP client: libcurl and the TLS, compression and
// authentication libraries it pulls in would be mapped and relocated at
// every start and hold several megabytes of every idle server's memory, for
// a tool that most sessions never call.
#ifndef PAVIK_TOOLS_DOWNLOAD_CURL_API_H_
#define PAVIK_TOOLS_DOWNLOAD_CURL_API_H_

#include <curl/curl.h>

#include "base/status.h"

namespace pavik::tools {

// Pointers to the library's functions of the same names (curl_easy_init and
// so on); all are set once the table is handed out.
struct CurlApi {
  decltype(&::curl_easy_init) easy_init;
  decltype(&::curl_easy_setopt) easy_setopt;
  decltype(&::curl_easy_perform) easy_perform;
  decltype(&::curl_easy_cleanup) easy_cleanup;
  decltype(&::curl_easy_strerror) easy_strerror;
  decltype(&::curl_url) url;
  decltype(&::curl_url_cleanup) url_cleanup;
  decltype(&::curl_url_set) url_set;
  decltype(&::curl_url_get) url_get;
  decltype(&::curl_url_strerror) url_strerror;
  decltype(&::curl_free) free;
};

// The table, after loading the library and running its global
// initialisation on the first call. Later calls return the same table, or
// the same failure ("HTTP client library unavailable: " and the loader's or
// the library's reason); the library stays loaded until the process ends.
//
// Thread-safe. The global initialisation of libcurl must not run beside
// other threads that use the library or the TLS library; the server calls
// this from its one dispatcher thread, where no thread of an earlier request
// is still running.
Result<const CurlApi*> Curl();

}  // namespace pavik::tools

#endif  // PAVIK_TOOLS_DOWNLOAD_CURL_API_H_
