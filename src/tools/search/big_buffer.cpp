/*
 * Gives huge-page advice for buffers and grows output strings in big steps.
 */
#include "tools/search/big_buffer.h"

#include <sys/mman.h>

#include <cstdint>

namespace pavik::tools {

void AdviseHugePages(void* p, size_t n) {
#if defined(MADV_HUGEPAGE)
  constexpr uintptr_t kHuge = uintptr_t{2} << 20;
  if (n < 2 * kHuge) return;
  // Offsets from p rather than integers turned back into pointers.
  const uintptr_t addr = reinterpret_cast<uintptr_t>(p);
  // begin rounds up and end rounds down to 2 MiB boundaries: with p at 1 MiB and n of 5 MiB, the 4
  // MiB from 2 MiB to 6 MiB is advised.
  const uintptr_t begin = (addr + kHuge - 1) & ~(kHuge - 1);
  const uintptr_t end = (addr + n) & ~(kHuge - 1);
  if (end > begin) madvise(static_cast<char*>(p) + (begin - addr), end - begin, MADV_HUGEPAGE);
#else
  (void)p;
  (void)n;
#endif
}

void GrowRoom(std::string& s, size_t extra) {
  size_t want = s.capacity() < kFirstOutputReserve ? kFirstOutputReserve : s.capacity() * 2;
  if (want < s.size() + extra) want = s.size() + extra;
  s.reserve(want);
  AdviseHugePages(s.data(), s.capacity());
}

}  // namespace pavik::tools
