// Display numbers ("#N") are unique within a root. The allocator hands out the
// smallest run of free numbers of a root, reading through the caller's
// transaction so the caller can write the numbers in the same one.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/ctx.h"
#include "core/base/error.h"
#include "core/repository/sqlite/db/db.h"

namespace vostrel::sqlite {

// An inclusive run of numbers.
struct DisplayRange {
  int64_t Start = 0;
  int64_t End = 0;
  [[nodiscard]] int64_t Len() const { return End - Start + 1; }
  friend bool operator==(const DisplayRange&, const DisplayRange&) = default;
};

class DisplayAllocator {
 public:
  virtual ~DisplayAllocator() = default;
  // The first run of n numbers of the root that no tree row holds (deleted
  // tasks' numbers stay taken). Writes nothing.
  [[nodiscard]] virtual base::Result<DisplayRange> Allocate(const base::Ctx& ctx, Executor& tx,
                                                            std::string_view rootUUID, int64_t n) = 0;
};

// The smallest free run; holds no state.
class minFreeAllocator final : public DisplayAllocator {
 public:
  base::Result<DisplayRange> Allocate(const base::Ctx& ctx, Executor& tx, std::string_view rootUUID,
                                      int64_t n) override;
};

// Moves tree rows into another root inside the caller's transaction, each
// with a fresh number of that root in the order given: a row keeping the
// number of its old root would repeat one the new root already holds. Depths
// and parents are the caller's. Rows already in the root are left alone.
[[nodiscard]] base::Status moveRowsToRootTx(const base::Ctx& ctx, Executor& tx, DisplayAllocator& alloc,
                                            std::string_view newRoot, const std::vector<std::string>& uuids);

}  // namespace vostrel::sqlite
