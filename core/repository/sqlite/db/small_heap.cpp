/*
 * Serves SQLite's small requests from free lists kept per slot size and passes the rest to the C
 * library. A block's header word tells Release, Resize and SizeOf which of the two it came from
 * and how long it is, so no lookup table is needed. The free lists and the current chunk form one
 * state shared by all threads, changed only under the heap's spin lock; blocks of the C library
 * are allocated and freed without it.
 */
#include "core/repository/sqlite/db/small_heap.h"

#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <thread>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#define VOSTREL_POISON(p, n) ASAN_POISON_MEMORY_REGION(p, n)
#define VOSTREL_UNPOISON(p, n) ASAN_UNPOISON_MEMORY_REGION(p, n)
#else
#define VOSTREL_POISON(p, n) ((void)(p), (void)(n))
#define VOSTREL_UNPOISON(p, n) ((void)(p), (void)(n))
#endif

namespace vostrel::sqlite {

namespace small_heap {

namespace {

// Every block is preceded by a word holding its usable size; a block of the
// C library's has the low bit set. Slots are multiples of 16 bytes, so the
// blocks are 8-byte aligned, as SQLite requires.
constexpr size_t kHeader = 8;
constexpr size_t kGrain = 16;
// (1016 + 8) / 16 gives 64 classes, the last with slots of 1024 bytes. The smallest request
// already lands in class 1, so entry 0 of the free array stays empty and the array needs kClasses
// + 1 entries.
constexpr size_t kClasses = (kLargestSmall + kHeader) / kGrain;
constexpr size_t kChunk = 64 << 10;
constexpr uint64_t kLarge = 1;

struct Heap {
  std::atomic_flag busy = ATOMIC_FLAG_INIT;
  void* free[kClasses + 1] = {};
  char* next = nullptr;
  char* end = nullptr;
  void* chunks = nullptr;  // the newest chunk; each begins with a link to the one before
};

// Constant initialisation makes the heap usable even from other static initialisers, whatever
// their order.
constinit Heap gHeap;

Heap& heap() {
  return gHeap;
}

// Spins, yielding the processor, until the flag is clear. The lock is not recursive: a second
// Locked in the same thread would wait forever, which is why Resize takes none itself and leaves
// locking to Allocate and Release.
struct Locked {
  explicit Locked(Heap& h) : h(h) {
    while (h.busy.test_and_set(std::memory_order_acquire)) std::this_thread::yield();
  }
  ~Locked() { h.busy.clear(std::memory_order_release); }
  Heap& h;
};

// Whole grains needed for the request and its header: 24 bytes give class 2 (32-byte slot, 24
// usable), 25 bytes give class 3 (48-byte slot, 40 usable).
size_t classOf(size_t bytes) {
  return (bytes + kHeader + kGrain - 1) / kGrain;
}

uint64_t& headerOf(void* p) {
  return *reinterpret_cast<uint64_t*>(static_cast<char*>(p) - kHeader);
}

void* large(size_t bytes) {
  // A multiple of 8 leaves the low bit free for kLarge.
  const size_t usable = (bytes + 7) & ~size_t{7};
  auto* base = static_cast<char*>(std::malloc(usable + kHeader));
  if (!base) return nullptr;
  *reinterpret_cast<uint64_t*>(base) = usable | kLarge;
  return base + kHeader;
}

// A new chunk to cut slots from; what was left of the last one is dropped
// (less than one slot of the size asked for).
bool refill(Heap& h) {
  auto* chunk = static_cast<char*>(std::malloc(kChunk));
  if (!chunk) return false;
  *reinterpret_cast<void**>(chunk) = h.chunks;
  h.chunks = chunk;
  // The link to the older chunk sits in the first grain, so slots start one grain in.
  h.next = chunk + kGrain;
  h.end = chunk + kChunk;
  VOSTREL_POISON(h.next, static_cast<size_t>(h.end - h.next));
  return true;
}

}  // namespace

void* Allocate(int bytes) {
  const size_t n = bytes > 0 ? static_cast<size_t>(bytes) : 1;
  if (n > kLargestSmall) return large(n);
  const size_t k = classOf(n);
  const size_t usable = k * kGrain - kHeader;
  Heap& h = heap();
  Locked lock(h);
  // A free block keeps the link to the next one in its own first bytes, so that word has to be
  // unpoisoned before it is read.
  if (void* p = h.free[k]) {
    VOSTREL_UNPOISON(p, sizeof(void*));
    h.free[k] = *static_cast<void**>(p);
    VOSTREL_UNPOISON(p, usable);
    return p;
  }
  // On the first call both pointers are null, the room left is 0 and a chunk is fetched.
  if (static_cast<size_t>(h.end - h.next) < k * kGrain && !refill(h)) return nullptr;
  char* slot = h.next;
  h.next += k * kGrain;
  VOSTREL_UNPOISON(slot, k * kGrain);
  *reinterpret_cast<uint64_t*>(slot) = usable;
  return slot + kHeader;
}

void Release(void* p) {
  if (!p) return;
  const uint64_t header = headerOf(p);
  if (header & kLarge) {
    std::free(static_cast<char*>(p) - kHeader);
    return;
  }
  const size_t k = (header + kHeader) / kGrain;
  Heap& h = heap();
  Locked lock(h);
  *static_cast<void**>(p) = h.free[k];
  h.free[k] = p;
  // Follows the write of the link, which lies inside the poisoned range. The header word before p
  // stays readable.
  VOSTREL_POISON(p, header);
}

int SizeOf(void* p) {
  if (!p) return 0;
  return static_cast<int>(headerOf(p) & ~kLarge);
}

// Has to agree with Allocate: for 100 bytes both give class 7 and 104 usable bytes.
int RoundUp(int bytes) {
  const size_t n = bytes > 0 ? static_cast<size_t>(bytes) : 1;
  if (n > kLargestSmall) return static_cast<int>((n + 7) & ~size_t{7});
  return static_cast<int>(classOf(n) * kGrain - kHeader);
}

void* Resize(void* p, int bytes) {
  if (!p) return Allocate(bytes);
  const uint64_t header = headerOf(p);
  const size_t n = bytes > 0 ? static_cast<size_t>(bytes) : 1;
  if (header & kLarge) {
    if (n > kLargestSmall) {
      const size_t usable = (n + 7) & ~size_t{7};
      auto* base = static_cast<char*>(std::realloc(static_cast<char*>(p) - kHeader, usable + kHeader));
      if (!base) return nullptr;
      *reinterpret_cast<uint64_t*>(base) = usable | kLarge;
      return base + kHeader;
    }
  } else if (n <= kLargestSmall && classOf(n) == (header + kHeader) / kGrain) {
    return p;
  }
  // The block changes class or crosses the size limit, so it is copied, at most up to the smaller
  // of the two sizes. When no new block can be had, p stays valid and unchanged.
  void* q = Allocate(bytes);
  if (!q) return nullptr;
  std::memcpy(q, p, std::min<size_t>(header & ~kLarge, n));
  Release(p);
  return q;
}

}  // namespace small_heap

namespace {

// Nothing to set up, as the heap is ready from constant initialisation; the shutdown below
// likewise leaves it as it is.
int heapInit(void*) {
  return SQLITE_OK;
}
void heapShutdown(void*) {}

}  // namespace

bool UseSmallBlockHeap() {
  static const sqlite3_mem_methods methods = {small_heap::Allocate, small_heap::Release,
                                              small_heap::Resize,   small_heap::SizeOf,
                                              small_heap::RoundUp,  heapInit,
                                              heapShutdown,         nullptr};
  return sqlite3_config(SQLITE_CONFIG_MALLOC, &methods) == SQLITE_OK;
}

}  // namespace vostrel::sqlite
