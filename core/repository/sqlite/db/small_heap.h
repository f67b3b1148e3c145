// A heap of SQLite's own for its small blocks. SQLite as the system ships it
// is built without its lookaside cache, so every small object it makes (the
// parsed schema, each statement's parse tree and program) costs a call into
// the C library's allocator and another to free it: some six thousand of
// each per command of the tool. Here a small block is taken from a free list
// of its size class, or else cut from a chunk; a freed one goes back on its
// list. Large blocks go to the C library as before. Chunks are kept for the
// life of the process.
#pragma once

#include <cstddef>

namespace vostrel::sqlite {

// Hands SQLite's allocations to the small-block heap. Only possible before
// SQLite's first use: false when SQLite refused it (it was in use already).
bool UseSmallBlockHeap();

// The heap's own entry points, as SQLite calls them (tests drive them directly).
namespace small_heap {
void* Allocate(int bytes);
void Release(void* p);
void* Resize(void* p, int bytes);
// The usable size of a block from Allocate or Resize.
int SizeOf(void* p);
// The usable size Allocate gives for a request of `bytes`.
int RoundUp(int bytes);
// The largest request served from the size classes; larger go to the C library.
inline constexpr size_t kLargestSmall = 1016;
}  // namespace small_heap

}  // namespace vostrel::sqlite
