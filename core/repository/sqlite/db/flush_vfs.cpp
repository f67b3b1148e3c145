/*
 * Puts a layer between SQLite and an existing file layer that forwards the file calls and lets
 * xSync report success without flushing a write-ahead log that has nothing new to keep.
 * SparingFlushesOver registers the layer; opens through it reach xOpen, which has the real file
 * opened in the memory right behind a File record and hands SQLite kMethods. xWrite and xTruncate
 * mark the record as written. xSync reads that mark and, after a real flush of a log, resets it
 * and remembers the log's size and time.
 */
#include "core/repository/sqlite/db/flush_vfs.h"

#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <mutex>

namespace vostrel::sqlite {

namespace {

// A log's header; its frames follow.
constexpr sqlite3_int64 kLogHeaderBytes = 32;

// The wrapped layer is passed as the first argument of its own functions, so that it sees its own
// pAppData and not the one that points here.
sqlite3_vfs* Base(sqlite3_vfs* vfs) {
  return static_cast<sqlite3_vfs*>(vfs->pAppData);
}

// `base` must stay the first member, since SQLite's sqlite3_file pointer is cast to this type. The
// alignment keeps sizeof a multiple of 8, so the real handle that starts right after the record is
// aligned too.
struct alignas(8) File {
  sqlite3_file base;
  sqlite3_file* real;
  const char* name;  // SQLite keeps it valid until the close
  bool log;
  bool written;  // written or cut through this handle since its last flush
  // False until a flush has succeeded and the stat after it worked; until then afterFlush means
  // nothing.
  bool flushed;
  struct stat afterFlush;  // the log as its last flush left it
};

File* Of(sqlite3_file* f) {
  return reinterpret_cast<File*>(f);
}
sqlite3_file* R(sqlite3_file* f) {
  return Of(f)->real;
}

// Catches writes made through other handles, which leave `written` unset here. Size alone would
// not do, because SQLite reuses a log from its start after a fold and can leave its length as it
// was.
bool UnchangedSinceFlush(const File& f) {
  struct stat now {};
  return f.name && ::stat(f.name, &now) == 0 && now.st_size == f.afterFlush.st_size &&
         now.st_mtim.tv_sec == f.afterFlush.st_mtim.tv_sec && now.st_mtim.tv_nsec == f.afterFlush.st_mtim.tv_nsec;
}

// Nothing is freed: SQLite owns the memory that holds both the record and the real handle.
int xClose(sqlite3_file* f) {
  return R(f)->pMethods->xClose(R(f));
}
int xRead(sqlite3_file* f, void* b, int n, sqlite3_int64 o) {
  return R(f)->pMethods->xRead(R(f), b, n, o);
}
int xWrite(sqlite3_file* f, const void* b, int n, sqlite3_int64 o) {
  // Set before the write, so a write that fails half-way also forces the next flush.
  Of(f)->written = true;
  return R(f)->pMethods->xWrite(R(f), b, n, o);
}
int xTruncate(sqlite3_file* f, sqlite3_int64 s) {
  Of(f)->written = true;
  return R(f)->pMethods->xTruncate(R(f), s);
}
int xSync(sqlite3_file* f, int flags) {
  File& file = *Of(f);
  if (file.log) {
    sqlite3_int64 size = 0;
    // With 4096-byte pages, a log of 32 bytes is skipped and one with a single frame (32 + 24 +
    // 4096 = 4152) goes on. If the size can't be read, the flush goes ahead.
    if (R(f)->pMethods->xFileSize(R(f), &size) == SQLITE_OK && size <= kLogHeaderBytes) return SQLITE_OK;
    if (file.flushed && !file.written && UnchangedSinceFlush(file)) return SQLITE_OK;
  }
  const int rc = R(f)->pMethods->xSync(R(f), flags);
  // A failed flush leaves `written` as it was, so the next call does not take the log for flushed.
  if (rc == SQLITE_OK && file.log) {
    file.written = false;
    file.flushed = file.name && ::stat(file.name, &file.afterFlush) == 0;
  }
  return rc;
}
int xFileSize(sqlite3_file* f, sqlite3_int64* s) {
  return R(f)->pMethods->xFileSize(R(f), s);
}
int xLock(sqlite3_file* f, int l) {
  return R(f)->pMethods->xLock(R(f), l);
}
int xUnlock(sqlite3_file* f, int l) {
  return R(f)->pMethods->xUnlock(R(f), l);
}
int xCheckReservedLock(sqlite3_file* f, int* o) {
  return R(f)->pMethods->xCheckReservedLock(R(f), o);
}
int xFileControl(sqlite3_file* f, int op, void* a) {
  return R(f)->pMethods->xFileControl(R(f), op, a);
}
int xSectorSize(sqlite3_file* f) {
  return R(f)->pMethods->xSectorSize(R(f));
}
int xDeviceCharacteristics(sqlite3_file* f) {
  return R(f)->pMethods->xDeviceCharacteristics(R(f));
}
int xShmMap(sqlite3_file* f, int i, int s, int e, void volatile** p) {
  return R(f)->pMethods->xShmMap(R(f), i, s, e, p);
}
int xShmLock(sqlite3_file* f, int o, int n, int fl) {
  return R(f)->pMethods->xShmLock(R(f), o, n, fl);
}
void xShmBarrier(sqlite3_file* f) {
  R(f)->pMethods->xShmBarrier(R(f));
}
int xShmUnmap(sqlite3_file* f, int d) {
  return R(f)->pMethods->xShmUnmap(R(f), d);
}
int xFetch(sqlite3_file* f, sqlite3_int64 o, int n, void** p) {
  // kMethods announces version 3 whatever the real file supports. A null page with SQLITE_OK makes
  // SQLite fall back to xRead.
  if (R(f)->pMethods->iVersion < 3) {
    *p = nullptr;
    return SQLITE_OK;
  }
  return R(f)->pMethods->xFetch(R(f), o, n, p);
}
int xUnfetch(sqlite3_file* f, sqlite3_int64 o, void* p) {
  if (R(f)->pMethods->iVersion < 3) return SQLITE_OK;
  return R(f)->pMethods->xUnfetch(R(f), o, p);
}

const sqlite3_io_methods kMethods = {3,        xClose,      xRead,     xWrite,  xTruncate,
                                     xSync,    xFileSize,   xLock,     xUnlock, xCheckReservedLock,
                                     xFileControl, xSectorSize, xDeviceCharacteristics, xShmMap, xShmLock,
                                     xShmBarrier, xShmUnmap, xFetch, xUnfetch};

int xOpen(sqlite3_vfs* vfs, const char* name, sqlite3_file* f, int flags, int* outFlags) {
  sqlite3_vfs* base = Base(vfs);
  File* file = Of(f);
  file->real = reinterpret_cast<sqlite3_file*>(file + 1);
  file->name = name;
  file->log = (flags & SQLITE_OPEN_WAL) != 0;
  file->written = false;
  file->flushed = false;
  // Opened to be created, the log's first flush would flush its folder too.
  int open = flags;
  if (file->log && name && (flags & SQLITE_OPEN_CREATE) && ::access(name, F_OK) == 0) open &= ~SQLITE_OPEN_CREATE;
  int rc = base->xOpen(base, name, file->real, open, outFlags);
  // Removed in between: made anew, with its folder flushed.
  if (rc != SQLITE_OK && open != flags) {
    // SQLite's contract asks for a close whenever pMethods is set, even after a failed open; the
    // handle is then cleared for the second try.
    if (file->real->pMethods) file->real->pMethods->xClose(file->real);
    file->real->pMethods = nullptr;
    rc = base->xOpen(base, name, file->real, flags, outFlags);
  }
  // Mirrors the real handle, as SQLite calls xClose after a failed open only if pMethods is set.
  f->pMethods = file->real->pMethods ? &kMethods : nullptr;
  return rc;
}

int xDelete(sqlite3_vfs* vfs, const char* name, int syncDir) {
  return Base(vfs)->xDelete(Base(vfs), name, syncDir);
}
int xAccess(sqlite3_vfs* vfs, const char* name, int flags, int* out) {
  return Base(vfs)->xAccess(Base(vfs), name, flags, out);
}
int xFullPathname(sqlite3_vfs* vfs, const char* name, int n, char* out) {
  return Base(vfs)->xFullPathname(Base(vfs), name, n, out);
}

}  // namespace

sqlite3_vfs* SparingFlushesOver(sqlite3_vfs* base, const char* name, bool makeDefault) {
  if (!base) return nullptr;
  // Kept for the process's life, as SQLite keeps a registered layer.
  auto* vfs = new sqlite3_vfs(*base);
  // The pointer is kept, not the text, so `name` must live as long as the process.
  vfs->zName = name;
  // SQLite allocates this many bytes per open file: the record, then the base's own handle.
  vfs->szOsFile = static_cast<int>(sizeof(File)) + base->szOsFile;
  vfs->pNext = nullptr;
  vfs->pAppData = base;
  vfs->xOpen = xOpen;
  vfs->xDelete = xDelete;
  vfs->xAccess = xAccess;
  vfs->xFullPathname = xFullPathname;
  sqlite3_vfs_register(vfs, makeDefault ? 1 : 0);
  return vfs;
}

void UseSparingFlushes() {
  static std::once_flag once;
  // Running this twice would find this layer as the default and wrap it in itself.
  std::call_once(once, [] { (void)SparingFlushesOver(sqlite3_vfs_find(nullptr), "vostrel-sparing", true); });
}

}  // namespace vostrel::sqlite
