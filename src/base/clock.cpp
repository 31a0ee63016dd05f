/*
 * Formats seconds since the epoch as UTC text using the reentrant gmtime_r; NowUtc applies it to
 * the current time.
 */
#include "base/clock.h"

#include <cstdio>

namespace pavik {

std::string FormatUtc(time_t t) {
  struct tm tm;
  gmtime_r(&t, &tm);
  char buf[80];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02dZ", tm.tm_year + 1900, tm.tm_mon + 1,
                tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
  return buf;
}

std::string NowUtc() { return FormatUtc(time(nullptr)); }

}  // namespace pavik
