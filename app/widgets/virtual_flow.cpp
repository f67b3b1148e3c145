/*
 * Places items in rows of equal height and keeps widgets just for those near the visible part of
 * the nearest scroll area. Placement is plain arithmetic over the item count or the item widths,
 * cached for one width at a time. Scrolling, resizing, moving, showing and new items all end in
 * refresh, which drops the widgets out of range, then reuses or makes the missing ones. With a key
 * function, refresh fills shown_ and keys_ in step, and setItems relies on that to tell whether
 * the old widgets can be reused.
 */
#include "app/widgets/virtual_flow.h"

#include <QAbstractScrollArea>
#include <QEvent>
#include <QScrollBar>

#include <algorithm>

namespace vostrel::app {

namespace {
// Before the first layout there is no width or view yet: a phone's.
constexpr int kFallbackWidth = 358;
constexpr int kFallbackViewHeight = 800;
}  // namespace

VirtualFlow::VirtualFlow(VirtualFlowOptions options, QWidget* parent) : QWidget(parent), options_(options) {
  // The number of rows depends on where items wrap, so the height follows the width and a layout
  // may not stretch it.
  QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Fixed);
  policy.setHeightForWidth(true);
  setSizePolicy(policy);
}

void VirtualFlow::setItems(int count, std::function<int(int)> widthOf, std::function<QWidget*(int)> make,
                           std::function<QString(int)> keyOf) {
  // Equal sizes mean each shown widget has its key, so all can wait in spare_ for refresh to claim
  // them. Widgets made without keys cannot be matched and go at once.
  if (keyOf && keys_.size() == shown_.size()) {
    for (const auto& [index, w] : shown_) spare_.insert(keys_[index], w);
    shown_.clear();
    keys_.clear();
  } else {
    clearShown();
  }
  count_ = std::max(count, 0);
  make_ = std::move(make);
  keyOf_ = std::move(keyOf);
  widths_.clear();
  if (options_.columns <= 0) {
    widths_.reserve(static_cast<size_t>(count_));
    for (int i = 0; i < count_; ++i) widths_.push_back(widthOf ? widthOf(i) : 0);
  }
  // Forces placedAt to compute again: at an unchanged width it would otherwise return the places
  // of the previous items.
  placedWidth_ = -1;
  updateGeometry();
  refresh();
  // What no item in view took goes.
  for (QWidget* w : std::as_const(spare_)) drop(w);
  spare_.clear();
}

std::vector<VirtualFlow::Place> VirtualFlow::placeAt(int width) const {
  std::vector<Place> out(static_cast<size_t>(count_));
  if (options_.columns > 0) {
    const int cols = options_.columns;
    // With 360 px, 3 columns and gaps of 8, a cell is (360 - 16) / 3 = 114; the columns start at
    // 0, 122 and 244, and the last is 116 wide.
    const int cell = std::max(1, (width - options_.hGap * (cols - 1)) / cols);
    for (int i = 0; i < count_; ++i) {
      const int col = i % cols;
      // The last column takes what rounding left over.
      const int w = col == cols - 1 ? width - (cell + options_.hGap) * (cols - 1) : cell;
      out[static_cast<size_t>(i)] = {col * (cell + options_.hGap), i / cols, std::max(w, 1)};
    }
    return out;
  }
  int x = 0, row = 0;
  for (int i = 0; i < count_; ++i) {
    // An item wider than the row is cut to it. At width 100 with gaps of 8, items of 60 and 40 do
    // not share a row: the second would start at 68 and end at 108.
    const int w = std::min(widths_[static_cast<size_t>(i)], width);
    if (x > 0 && x + w > width) {
      ++row;
      x = 0;
    }
    out[static_cast<size_t>(i)] = {x, row, w};
    x += w + options_.hGap;
  }
  return out;
}

int VirtualFlow::heightOfRows(int rows) const {
  return rows <= 0 ? 0 : rows * options_.rowHeight + (rows - 1) * options_.vGap;
}

const std::vector<VirtualFlow::Place>& VirtualFlow::placedAt(int width) const {
  if (width != placedWidth_) {
    places_ = placeAt(width);
    placedWidth_ = width;
  }
  return places_;
}

int VirtualFlow::heightForWidth(int width) const {
  if (count_ == 0) return 0;
  // Rounds up without placing anything: 7 items in 3 columns give 9 / 3 = 3 rows.
  if (options_.columns > 0) return heightOfRows((count_ + options_.columns - 1) / options_.columns);
  return heightOfRows(placedAt(width).back().row + 1);
}

int VirtualFlow::rowCutBy(int y) const {
  // Undoes heightOfRows: 3 rows of 28 with gaps of 8 are 100 high, and 108 / 36 = 3. There y = 40
  // cuts the row at 36, while 30 lies in a gap and 36 only touches an edge, so both give -1.
  const int rows = (heightForWidth(layoutWidth()) + options_.vGap) / (options_.rowHeight + options_.vGap);
  if (y <= 0 || rows <= 0) return -1;
  const int pitch = options_.rowHeight + options_.vGap;
  const int row = y / pitch;
  const int top = row * pitch;
  return row < rows && y > top && y < top + options_.rowHeight ? top : -1;
}

QSize VirtualFlow::sizeHint() const {
  const int w = layoutWidth();
  return {w, heightForWidth(w)};
}

QSize VirtualFlow::minimumSizeHint() const {
  return {0, heightForWidth(layoutWidth())};
}

int VirtualFlow::layoutWidth() const {
  // A widget nobody has sized yet still reports Qt's default width, so width() counts only once
  // WA_Resized is set.
  if (width() > 0 && testAttribute(Qt::WA_Resized)) return width();
  if (area_) return area_->viewport()->width();
  return kFallbackWidth;
}

void VirtualFlow::findScrollArea() {
  if (area_) return;
  for (QWidget* w = parentWidget(); w; w = w->parentWidget()) {
    if (auto* area = qobject_cast<QAbstractScrollArea*>(w)) {
      area_ = area;
      // If this widget sits deeper inside the scrolled content, scrolling moves an ancestor and
      // moveEvent stays silent; the scroll bar still reports it.
      connect(area->verticalScrollBar(), &QScrollBar::valueChanged, this, &VirtualFlow::refresh);
      area->viewport()->installEventFilter(this);
      return;
    }
  }
}

void VirtualFlow::drop(QWidget* w) {
  // Deletion waits for the event loop; hiding takes the widget off the screen now.
  w->hide();
  w->deleteLater();
}

void VirtualFlow::clearShown() {
  for (auto& [index, w] : shown_) drop(w);
  shown_.clear();
  keys_.clear();
}

void VirtualFlow::refresh() {
  findScrollArea();
  const auto& places = placedAt(layoutWidth());
  // The rows in view, in this widget's own coordinates, with one more either side.
  int top = 0, bottom = kFallbackViewHeight;
  if (area_) {
    QWidget* view = area_->viewport();
    // mapFrom needs an ancestor, hence the check. Scrolled 500 px past this widget's top, the view
    // starts at 500 here.
    top = view->isAncestorOf(this) ? mapFrom(view, QPoint(0, 0)).y() : 0;
    bottom = top + (view->height() > 0 ? view->height() : kFallbackViewHeight);
  }
  const int pitch = options_.rowHeight + options_.vGap;
  // With a pitch of 36 and a view from 500 to 1300, rows 12 to 37 are kept: 13 - 1 and 36 + 1.
  const int firstRow = std::max(0, top / pitch - 1);
  const int lastRow = std::max(0, bottom / pitch + 1);
  // Rows only grow with the index, so the items in view are one run.
  auto rowLess = [](const Place& p, int row) { return p.row < row; };
  const auto from = std::lower_bound(places.begin(), places.end(), firstRow, rowLess) - places.begin();
  const auto to = std::lower_bound(places.begin(), places.end(), lastRow + 1, rowLess) - places.begin();
  for (auto it = shown_.begin(); it != shown_.end();) {
    if (it->first < from || it->first >= to) {
      drop(it->second);
      keys_.erase(it->first);
      it = shown_.erase(it);
    } else {
      ++it;
    }
  }
  for (auto i = static_cast<int>(from); i < static_cast<int>(to); ++i) {
    QWidget*& w = shown_[i];
    if (!w) {
      QString key;
      if (keyOf_) {
        key = keyOf_(i);
        if (auto kept = spare_.find(key); kept != spare_.end()) {
          w = *kept;
          // Taken out so that a second item with the same key cannot claim the same widget.
          spare_.erase(kept);
        }
      }
      if (!w) w = make_ ? make_(i) : nullptr;
      if (!w) {
        // The lookup above inserted an empty entry; removing it keeps null widgets out of shown_
        // and its size equal to that of keys_.
        shown_.erase(i);
        continue;
      }
      if (w->parentWidget() != this) w->setParent(this);
      if (keyOf_) keys_[i] = std::move(key);
    }
    const Place& p = places[static_cast<size_t>(i)];
    w->setGeometry(p.x, p.row * pitch, p.width, options_.rowHeight);
    w->show();
  }
}

void VirtualFlow::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  refresh();
}

void VirtualFlow::moveEvent(QMoveEvent* event) {
  QWidget::moveEvent(event);
  refresh();
}

void VirtualFlow::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  refresh();
}

bool VirtualFlow::eventFilter(QObject* watched, QEvent* event) {
  // A taller view uncovers rows without moving or resizing this widget. The event is only observed
  // and still reaches the viewport.
  if (area_ && watched == area_->viewport() && event->type() == QEvent::Resize) refresh();
  return QWidget::eventFilter(watched, event);
}

}  // namespace vostrel::app
