#pragma once

#include <QLayout>
#include <QRect>
#include <QSize>

class QWidget;

namespace vostrel::app {

// The widest a page's content runs on a desktop window: rows, cards and bubbles stretched from
// edge to edge of a wide window are hard to follow, so past this width they stand centred.
inline constexpr int kContentMaxWidth = 800;

// The part of `area` a page's content takes: all of it while it is narrow, else a band of
// `maxWidth` in its middle.
QRect contentColumn(const QRect& area, int maxWidth = kContentMaxWidth);

// Lays out one item in the content column of the space it gets; heights pass through.
class ContentColumnLayout final : public QLayout {
 public:
  explicit ContentColumnLayout(QWidget* parent = nullptr, int maxWidth = kContentMaxWidth);
  ~ContentColumnLayout() override;

  void addItem(QLayoutItem* item) override;
  QLayoutItem* itemAt(int index) const override;
  QLayoutItem* takeAt(int index) override;
  int count() const override { return item_ ? 1 : 0; }
  QSize sizeHint() const override;
  QSize minimumSize() const override;
  Qt::Orientations expandingDirections() const override;
  bool hasHeightForWidth() const override;
  int heightForWidth(int width) const override;
  void setGeometry(const QRect& rect) override;

 private:
  QLayoutItem* item_ = nullptr;
  int maxWidth_;
};

// What the frame shows beside the column: the page's own background, or the base colour of a
// list whose white surface should still run from edge to edge.
enum class ColumnGutter { page, base };

// A frame named "contentColumn" that holds `content` in its content column; the frame itself
// takes all the width it is given.
QWidget* inContentColumn(QWidget* content, QWidget* parent = nullptr, ColumnGutter gutter = ColumnGutter::page);

}  // namespace vostrel::app
