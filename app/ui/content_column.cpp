/*
 * Keeps content at a readable width with a layout that holds a single item: the item gets the
 * whole space up to the maximum width and a centred band beyond it. The size queries clamp to the
 * same maximum as setGeometry(), so the height asked for fits the width the item ends up with.
 */
#include "app/ui/content_column.h"

#include <QPalette>
#include <QWidget>

#include <algorithm>
#include <utility>

namespace vostrel::app {

QRect contentColumn(const QRect& area, int maxWidth) {
  if (area.width() <= maxWidth) return area;
  // For an area 1000 wide starting at 0 and a maximum of 800, left is 200 / 2 = 100. An odd spare
  // pixel falls on the right.
  const int left = area.left() + (area.width() - maxWidth) / 2;
  return QRect(left, area.top(), maxWidth, area.height());
}

ContentColumnLayout::ContentColumnLayout(QWidget* parent, int maxWidth) : QLayout(parent), maxWidth_(maxWidth) {
  setContentsMargins(0, 0, 0, 0);
}

// A layout owns its items but not the widgets in them, so the content widget stays with its
// parent.
ContentColumnLayout::~ContentColumnLayout() { delete item_; }

void ContentColumnLayout::addItem(QLayoutItem* item) {
  // One column, one item: a second replaces the first rather than overlapping it.
  delete item_;
  item_ = item;
}

QLayoutItem* ContentColumnLayout::itemAt(int index) const { return index == 0 ? item_ : nullptr; }

QLayoutItem* ContentColumnLayout::takeAt(int index) {
  if (index != 0 || !item_) return nullptr;
  // Clearing the field hands the item to the caller; otherwise the destructor would delete it a
  // second time.
  return std::exchange(item_, nullptr);
}

QSize ContentColumnLayout::sizeHint() const {
  if (!item_) return {};
  const QSize hint = item_->sizeHint();
  return {std::min(hint.width(), maxWidth_), hint.height()};
}

QSize ContentColumnLayout::minimumSize() const { return item_ ? item_->minimumSize() : QSize(); }

Qt::Orientations ContentColumnLayout::expandingDirections() const {
  // The frame takes the width it is given even when its content would not.
  return Qt::Horizontal | (item_ ? item_->expandingDirections() & Qt::Vertical : Qt::Orientations());
}

bool ContentColumnLayout::hasHeightForWidth() const { return item_ && item_->hasHeightForWidth(); }

int ContentColumnLayout::heightForWidth(int width) const {
  // With 1200 offered and a maximum of 800, text wraps at 800, so a height measured at 1200 could
  // be too small.
  return item_ ? item_->heightForWidth(std::min(width, maxWidth_)) : -1;
}

void ContentColumnLayout::setGeometry(const QRect& rect) {
  QLayout::setGeometry(rect);
  if (item_) item_->setGeometry(contentColumn(contentsRect(), maxWidth_));
}

QWidget* inContentColumn(QWidget* content, QWidget* parent, ColumnGutter gutter) {
  auto* frame = new QWidget(parent);
  frame->setObjectName("contentColumn");
  if (gutter == ColumnGutter::base) {
    frame->setBackgroundRole(QPalette::Base);
    frame->setAutoFillBackground(true);
  }
  auto* layout = new ContentColumnLayout(frame);
  layout->addWidget(content);
  return frame;
}

}  // namespace vostrel::app
