/*
 * Advises huge pages for the whole 2 MB blocks inside a buffer, then faults in its whole 4 KB
 * pages.
 */
#include "core/base/pages.h"

#include <sys/mman.h>

#include <cstdint>

namespace vostrel::base {

void PrepareLargeBuffer(void* data, size_t bytes) {
  constexpr uintptr_t kPage = 4096, kHuge = uintptr_t{2} << 20;
  if (!data || bytes < 2 * kHuge) return;
  const auto at = reinterpret_cast<uintptr_t>(data);
  const uintptr_t end = at + bytes;
  // The start rounds up and the end down, so memory next to the buffer is left out.
  const uintptr_t hugeFrom = (at + kHuge - 1) & ~(kHuge - 1), hugeTo = end & ~(kHuge - 1);
  if (hugeTo > hugeFrom) (void)::madvise(reinterpret_cast<void*>(hugeFrom), hugeTo - hugeFrom, MADV_HUGEPAGE);
#ifdef MADV_POPULATE_WRITE
  // Comes after the huge-page advice, which must precede the faults to shape them.
  const uintptr_t from = (at + kPage - 1) & ~(kPage - 1), to = end & ~(kPage - 1);
  if (to > from) (void)::madvise(reinterpret_cast<void*>(from), to - from, MADV_POPULATE_WRITE);
#endif
}

}  // namespace vostrel::base
