#pragma once
// A disk that fills: a VFS over SQLite's default one whose writes fail with SQLITE_FULL once a
// budget of bytes is spent. Opened by name ("file:<path>?vfs=vostrel-fill"), or made the
// default for a scope so that every connection a routine opens on its own writes through it.

#include <sqlite3.h>

#include <atomic>
#include <climits>
#include <cstdint>

namespace vostrel::testing {

// Bytes that may still be written; INT64_MAX: no limit.
inline std::atomic<int64_t> gFillBudget{INT64_MAX};
// Bytes written through the VFS since the count was last set to 0.
inline std::atomic<int64_t> gFillWritten{0};

namespace fill_detail {

inline sqlite3_vfs* gReal = nullptr;

struct FillFile {
  sqlite3_file base;
  sqlite3_file* real;
};
inline sqlite3_file* R(sqlite3_file* f) {
  return reinterpret_cast<FillFile*>(f)->real;
}

inline int fClose(sqlite3_file* f) {
  return R(f)->pMethods->xClose(R(f));
}
inline int fRead(sqlite3_file* f, void* b, int n, sqlite3_int64 o) {
  return R(f)->pMethods->xRead(R(f), b, n, o);
}
inline int fWrite(sqlite3_file* f, const void* b, int n, sqlite3_int64 o) {
  if (gFillBudget.fetch_sub(n) < n) {
    gFillBudget = 0;
    return SQLITE_FULL;
  }
  gFillWritten += n;
  return R(f)->pMethods->xWrite(R(f), b, n, o);
}
inline int fTruncate(sqlite3_file* f, sqlite3_int64 s) {
  return R(f)->pMethods->xTruncate(R(f), s);
}
inline int fSync(sqlite3_file* f, int flags) {
  return R(f)->pMethods->xSync(R(f), flags);
}
inline int fSize(sqlite3_file* f, sqlite3_int64* s) {
  return R(f)->pMethods->xFileSize(R(f), s);
}
inline int fLock(sqlite3_file* f, int l) {
  return R(f)->pMethods->xLock(R(f), l);
}
inline int fUnlock(sqlite3_file* f, int l) {
  return R(f)->pMethods->xUnlock(R(f), l);
}
inline int fReserved(sqlite3_file* f, int* o) {
  return R(f)->pMethods->xCheckReservedLock(R(f), o);
}
inline int fControl(sqlite3_file* f, int op, void* a) {
  return R(f)->pMethods->xFileControl(R(f), op, a);
}
inline int fSector(sqlite3_file* f) {
  return R(f)->pMethods->xSectorSize(R(f));
}
inline int fDevice(sqlite3_file* f) {
  return R(f)->pMethods->xDeviceCharacteristics(R(f));
}
inline int fShmMap(sqlite3_file* f, int i, int s, int e, void volatile** p) {
  return R(f)->pMethods->xShmMap(R(f), i, s, e, p);
}
inline int fShmLock(sqlite3_file* f, int o, int n, int fl) {
  return R(f)->pMethods->xShmLock(R(f), o, n, fl);
}
inline void fShmBarrier(sqlite3_file* f) {
  R(f)->pMethods->xShmBarrier(R(f));
}
inline int fShmUnmap(sqlite3_file* f, int d) {
  return R(f)->pMethods->xShmUnmap(R(f), d);
}

inline const sqlite3_io_methods kFillMethods = {2,        fClose,      fRead,     fWrite,   fTruncate, fSync,   fSize,
                                                fLock,    fUnlock,     fReserved, fControl, fSector,   fDevice, fShmMap,
                                                fShmLock, fShmBarrier, fShmUnmap, nullptr,  nullptr};

inline int fOpen(sqlite3_vfs*, const char* name, sqlite3_file* f, int flags, int* out) {
  auto* ff = reinterpret_cast<FillFile*>(f);
  ff->real = reinterpret_cast<sqlite3_file*>(ff + 1);
  const int rc = gReal->xOpen(gReal, name, ff->real, flags, out);
  f->pMethods = ff->real->pMethods ? &kFillMethods : nullptr;
  return rc;
}

}  // namespace fill_detail

inline sqlite3_vfs* FillVfs() {
  using namespace fill_detail;
  static sqlite3_vfs* vfs = [] {
    gReal = sqlite3_vfs_find(nullptr);
    auto* v = new sqlite3_vfs(*gReal);
    v->zName = "vostrel-fill";
    v->szOsFile = static_cast<int>(sizeof(FillFile)) + gReal->szOsFile;
    v->xOpen = fOpen;
    v->xDelete = [](sqlite3_vfs*, const char* n, int s) { return gReal->xDelete(gReal, n, s); };
    v->xAccess = [](sqlite3_vfs*, const char* n, int f, int* o) { return gReal->xAccess(gReal, n, f, o); };
    v->xFullPathname = [](sqlite3_vfs*, const char* n, int s, char* o) { return gReal->xFullPathname(gReal, n, s, o); };
    sqlite3_vfs_register(v, 0);
    return v;
  }();
  return vfs;
}

// While it lives, every connection opened without a named VFS writes through the filling one.
class FillByDefault {
 public:
  FillByDefault() { sqlite3_vfs_register(FillVfs(), 1); }
  ~FillByDefault() {
    gFillBudget = INT64_MAX;
    sqlite3_vfs_register(fill_detail::gReal, 1);
  }
  FillByDefault(const FillByDefault&) = delete;
  FillByDefault& operator=(const FillByDefault&) = delete;
};

}  // namespace vostrel::testing
