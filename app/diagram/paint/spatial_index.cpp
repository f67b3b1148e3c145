/*
 * Files boxes under the grid cells they touch and returns, in ascending order, the ids of those
 * meeting an area. An id is the box's insertion index and also indexes seen_. A query is const yet
 * writes stamp_ and seen_, so two must not run at once on one index.
 */
#include "app/diagram/paint/spatial_index.h"

#include <algorithm>
#include <cmath>

namespace vostrel::app::diagram {
namespace {

constexpr qint64 kMaxCellsPerBox = 4096;

}  // namespace

int SpatialIndex::insert(const QRectF& raw) {
  const QRectF box = raw.normalized();
  const int id = int(boxes_.size());
  boxes_.push_back(box);
  seen_.push_back(0);
  const qint64 c0 = qint64(std::floor(box.left() / cell_)), c1 = qint64(std::floor(box.right() / cell_));
  const qint64 r0 = qint64(std::floor(box.top() / cell_)), r1 = qint64(std::floor(box.bottom() / cell_));
  // A box over too many cells goes on a list that each query tests in full, which bounds the cost
  // of an insert.
  if ((c1 - c0 + 1) * (r1 - r0 + 1) > kMaxCellsPerBox) {
    oversized_.push_back(id);
    return id;
  }
  for (qint64 c = c0; c <= c1; ++c)
    for (qint64 r = r0; r <= r1; ++r) cells_[key(c, r)].push_back(id);
  return id;
}

std::vector<int> SpatialIndex::query(const QRectF& area) const {
  std::vector<int> found;
  // A new stamp makes old marks stale without clearing them. On wrapping to 0, the value of unseen
  // boxes, the marks are reset.
  if (++stamp_ == 0) {
    std::fill(seen_.begin(), seen_.end(), 0);
    stamp_ = 1;
  }
  auto take = [&](int id) {
    if (seen_[size_t(id)] == stamp_) return;
    seen_[size_t(id)] = stamp_;
    const QRectF& b = boxes_[size_t(id)];
    // Closed boxes: a line of zero width still meets what it touches.
    if (b.left() <= area.right() && b.right() >= area.left() && b.top() <= area.bottom() && b.bottom() >= area.top())
      found.push_back(id);
  };
  const qint64 c0 = qint64(std::floor(area.left() / cell_)), c1 = qint64(std::floor(area.right() / cell_));
  const qint64 r0 = qint64(std::floor(area.top() / cell_)), r1 = qint64(std::floor(area.bottom() / cell_));
  // When the area spans more cells than are filled, visiting the filled ones is cheaper.
  if ((c1 - c0 + 1) * (r1 - r0 + 1) > qint64(cells_.size())) {
    for (const auto& ids : cells_)
      for (int id : ids) take(id);
  } else {
    for (qint64 c = c0; c <= c1; ++c)
      for (qint64 r = r0; r <= r1; ++r)
        if (auto it = cells_.constFind(key(c, r)); it != cells_.constEnd())
          for (int id : *it) take(id);
  }
  for (int id : oversized_) take(id);
  std::sort(found.begin(), found.end());
  return found;
}

}  // namespace vostrel::app::diagram
