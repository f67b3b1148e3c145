/*
 * Remembers, per list, the sort keys found just before offsets already read, so that a later page
 * can start from the nearest one. Lookups and additions share one mutex, and both drop every list
 * once the caller's change stamp differs from the stored one. ListName builds the key under which
 * a list is kept.
 */
#include "core/repository/sqlite/db/page_anchors.h"

#include <cstdlib>
#include <iterator>
#include <utility>

namespace vostrel::sqlite {

std::optional<PageAnchors::Anchor> PageAnchors::nearest(const std::string& list, int64_t offset,
                                                         const Db::ChangeStamp& stamp) {
  std::lock_guard lk(mu_);
  if (stamp_ != stamp) {
    lists_.clear();
    stamp_ = stamp;
    return std::nullopt;
  }
  auto it = lists_.find(list);
  if (it == lists_.end() || offset <= 0) return std::nullopt;
  // upper_bound finds the first anchor beyond the offset, so the one before it fits: with anchors
  // 50 and 100, offset 100 gives 100 and offset 99 gives 50.
  auto at = it->second.upper_bound(offset);
  if (at == it->second.begin()) return std::nullopt;
  --at;
  return Anchor{at->first, at->second};
}

void PageAnchors::keep(const std::string& list, const Db::ChangeStamp& stamp, int64_t offset,
                       std::vector<Value> keys) {
  if (offset <= 0) return;
  std::lock_guard lk(mu_);
  if (stamp_ != stamp) {
    lists_.clear();
    stamp_ = stamp;
  }
  auto it = lists_.find(list);
  if (it == lists_.end()) {
    // A seventeenth list empties the whole map instead of evicting one entry.
    if (lists_.size() >= kLists) lists_.clear();
    it = lists_.emplace(list, std::map<int64_t, std::vector<Value>>{}).first;
  }
  auto& anchors = it->second;
  anchors.insert_or_assign(offset, std::move(keys));
  if (anchors.size() <= kPerList) return;
  // The anchor farthest from this page goes: reading goes on near where it is.
  auto first = anchors.begin();
  auto last = std::prev(anchors.end());
  anchors.erase(std::llabs(first->first - offset) >= std::llabs(last->first - offset) ? first : last);
}

void PageAnchors::clear() {
  std::lock_guard lk(mu_);
  lists_.clear();
  stamp_.reset();
}

std::string ListName(std::string_view sql, const std::vector<Value>& values) {
  std::string out(sql);
  for (const Value& v : values) {
    const std::string text = DebugText(v);
    out += '\x1f';
    out += GoTypeName(v);
    out += ':';
    // The length keeps a text that contains the separator from passing for two values.
    out += std::to_string(text.size());
    out += ':';
    out += text;
  }
  return out;
}

}  // namespace vostrel::sqlite
