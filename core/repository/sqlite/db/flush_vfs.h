// The platform's SQLite file layer with the flushes that protect nothing left out. A command of
// the tool writes one transaction and folds the log into the file before it ends; SQLite alone
// would flush the folder (the log is opened as if it might be new), the log's header (before
// frames that are written over an empty log), the commit, the log again (before the fold, with
// nothing written to it since the commit's flush) and the file. Left out here:
//   - the folder, when the log was already there: no new name in it needs to reach the disk;
//   - a log that holds nothing but its header: no frame to keep, and none older that a lost
//     header could let be taken for a new one;
//   - a log that nothing has written to since its last flush, through this handle or (by its
//     size and modification time) by another program: what it holds is on the disk already.
// The commit's flush and the file's flush after a fold stay, so every acknowledged write is on
// the disk and the file is whole without its log.
#pragma once

#include <sqlite3.h>

namespace vostrel::sqlite {

// The layer over `base`, registered under `name` (as the default when asked).
sqlite3_vfs* SparingFlushesOver(sqlite3_vfs* base, const char* name, bool makeDefault);

// Makes it the default file layer of the process (once; later calls do nothing). Connections
// opened before keep the layer they were opened with.
void UseSparingFlushes();

}  // namespace vostrel::sqlite
