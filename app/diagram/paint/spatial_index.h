#pragma once

#include <QHash>
#include <QRectF>

#include <vector>

namespace vostrel::app::diagram {

// Boxes of a drawing in a uniform grid, so a repaint asks only for what meets the exposed area.
class SpatialIndex {
 public:
  explicit SpatialIndex(double cell = 256.0) : cell_(cell) {}

  // Ids are the positions of insertion, 0 upward.
  int insert(const QRectF& box);
  // The ids whose boxes meet `area`, in insertion order.
  std::vector<int> query(const QRectF& area) const;
  const QRectF& box(int id) const { return boxes_[size_t(id)]; }
  int size() const { return int(boxes_.size()); }

 private:
  static quint64 key(qint64 column, qint64 row) { return (quint64(quint32(column)) << 32) | quint32(row); }

  double cell_;
  std::vector<QRectF> boxes_;
  QHash<quint64, std::vector<int>> cells_;
  std::vector<int> oversized_;  // boxes over too many cells: met by every query that meets their box
  mutable std::vector<unsigned> seen_;
  mutable unsigned stamp_ = 0;
};

}  // namespace vostrel::app::diagram
