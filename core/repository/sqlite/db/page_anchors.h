// Where the pages of long lists began, so that the next page, or the same
// page read again, continues from the row before it instead of walking every
// row ahead of its offset. Each list is named by its statement and values;
// what is kept holds while the database's change stamp stands.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/repository/sqlite/db/db.h"
#include "core/repository/sqlite/db/value.h"

namespace vostrel::sqlite {

class PageAnchors {
 public:
  struct Anchor {
    int64_t offset = 0;
    std::vector<Value> keys;  // the sort keys of the row just before `offset`
  };

  // The kept anchor nearest at or before `offset` (above 0) of the list, as of `stamp`.
  [[nodiscard]] std::optional<Anchor> nearest(const std::string& list, int64_t offset, const Db::ChangeStamp& stamp);
  // Keeps that the row before `offset` has `keys`, read under `stamp`.
  void keep(const std::string& list, const Db::ChangeStamp& stamp, int64_t offset, std::vector<Value> keys);
  // Forgets every list.
  void clear();

 private:
  // Lists kept at most, and anchors per list: a screen pages a few lists,
  // and a list keeps the ends of the pages read in it.
  static constexpr size_t kLists = 16;
  static constexpr size_t kPerList = 128;

  std::mutex mu_;
  std::optional<Db::ChangeStamp> stamp_;
  std::map<std::string, std::map<int64_t, std::vector<Value>>> lists_;
};

// The name of a list: its statement text and bound values, each value with
// its type, so that two lists share anchors only when they read the same rows
// in the same order.
[[nodiscard]] std::string ListName(std::string_view sql, const std::vector<Value>& values);

}  // namespace vostrel::sqlite
