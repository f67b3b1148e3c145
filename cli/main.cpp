#include <malloc.h>
#include <sys/mman.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "cli/runtime.h"
#include "core/base/build_stamp.h"
#include "core/repository/sqlite/db/small_heap.h"

namespace {

// A command's heap (SQLite's schema and page cache, the command tree, the rows
// it shows) is some hundreds of KB, touched page by page: under a hypervisor
// each first touch of a 4 KB page costs several microseconds, hundreds of them
// a good part of a short command. The heap's next 2 MB is offered to the kernel
// as one huge page instead (used only where transparent huge pages are on for
// regions that ask for them); the part of the heap below that boundary is taken
// by a block that is never touched. It runs before the static constructors,
// which take the first heap blocks. Not under the address sanitizer: its
// allocator is not the C library's heap.
#if !defined(__SANITIZE_ADDRESS__)
void* heldBelowBoundary = nullptr;  // held for the life of the process

__attribute__((constructor(101))) void offerHugeHeap() {
  constexpr uintptr_t kHuge = uintptr_t{2} << 20;
  // One arena: the log writer's thread would map and touch an arena of its own.
  mallopt(M_ARENA_MAX, 1);
  // Keep the region in the heap: large blocks from it, and no trimming of it.
  mallopt(M_TRIM_THRESHOLD, 8 << 20);
  mallopt(M_MMAP_THRESHOLD, 6 << 20);
  void* probe = std::malloc(4 << 20);
  if (!probe) return;
  // The blocks must stay real calls: the compiler would drop an unused one.
  asm volatile("" : : "r"(probe) : "memory");
  const auto at = reinterpret_cast<uintptr_t>(probe);
  const uintptr_t boundary = (at + 64 + kHuge - 1) & ~(kHuge - 1);
  std::free(probe);
  // From the start of the free top of the heap up to just below the boundary.
  heldBelowBoundary = std::malloc(boundary - at - 32);
  asm volatile("" : : "r"(heldBelowBoundary) : "memory");
  (void)::madvise(reinterpret_cast<void*>(boundary), kHuge, MADV_HUGEPAGE);
  mallopt(M_MMAP_THRESHOLD, 128 << 10);
}
#endif

}  // namespace

int main(int argc, char** argv) {
  (void)vostrel::sqlite::UseSmallBlockHeap();
  vostrel::cli::Runtime rt = vostrel::cli::ProcessRuntime();
  // The desktop application's installer compares the version it prints.
  const vostrel::base::BuildStamp& stamp = vostrel::base::buildStamp();
  rt.version = stamp.version;
  rt.commit = stamp.revision;
  rt.buildTime = stamp.timeUtc;
  rt.serverSync = true;
  return vostrel::cli::Run(std::vector<std::string>(argv + 1, argv + argc), rt);
}
