// Wall-clock formatting shared by the tools and the logger.
#ifndef PAVIK_BASE_CLOCK_H_
#define PAVIK_BASE_CLOCK_H_

#include <ctime>
#include <string>

namespace pavik {

// RFC 3339 in UTC to whole seconds, e.g. "2026-12-15T07:09:39Z".
std::string FormatUtc(time_t t);
// The current time formatted by FormatUtc.
std::string NowUtc();

}  // namespace pavik

#endif  // PAVIK_BASE_CLOCK_H_
