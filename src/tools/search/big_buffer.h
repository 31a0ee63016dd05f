// Growth of large output buffers.
//
// A search can produce tens of megabytes of output. On some virtual
// machines the first touch of every 4 KiB page costs a fault that is two
// orders of magnitude dearer than copying the page, so large buffers grow in
// big steps and ask the system for huge pages where it offers them.
#ifndef PAVIK_TOOLS_SEARCH_BIG_BUFFER_H_
#define PAVIK_TOOLS_SEARCH_BIG_BUFFER_H_

#include <cstddef>
#include <string>

namespace pavik::tools {

// Advises the system to back [p, p + n) with huge pages (no effect where
// that is not supported, or on the parts of the range that are not aligned).
void AdviseHugePages(void* p, size_t n);

// First reservation of an output buffer: address space only, the system
// supplies memory as it is written, so a small output costs little.
inline constexpr size_t kFirstOutputReserve = size_t{32} << 20;

// Grows `s` (in big steps, never by copying small amounts repeatedly).
void GrowRoom(std::string& s, size_t extra);

// Ensures room for `extra` more bytes in `s` without a reallocation.
inline void ReserveRoom(std::string& s, size_t extra) {
  if (s.capacity() - s.size() < extra) GrowRoom(s, extra);
}

}  // namespace pavik::tools

#endif  // PAVIK_TOOLS_SEARCH_BIG_BUFFER_H_
