#include "tools/search/big_buffer.h"

#include <sys/mman.h>

#include <cstdint>

namespace pavik::tools {

void AdviseHugePages(void* p, size_t n) {
#if defined(MADV_HUGEPAGE)
  constexpr uintptr_t kHuge = uintptr_t{2} << 20;
  if (n < 2 * kHuge) return;
  const uintptr_t begin = (reinterpret_cast<uintptr_t>(p) + kHuge - 1) & ~(kHuge - 1);
  const uintptr_t end = (reinterpret_cast<uintptr_t>(p) + n) & ~(kHuge - 1);
  if (end > begin) madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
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
