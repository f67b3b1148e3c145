#pragma once

#include <QMultiHash>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <map>
#include <vector>

class QAbstractScrollArea;

// Items laid out in rows of one height, left to right, wrapping at the width: equal columns
// (cards) or each item as wide as it says (chips). Inside a scroll area only the items in
// view, and a row either side, exist as widgets; the others are positions, so a list of
// thousands costs what the screen shows. Widgets that leave the view, or those whose items
// changed, are hidden and deleted later, so an item may replace itself from its own tap.
namespace vostrel::app {

struct VirtualFlowOptions {
  int rowHeight = 28;
  int hGap = 8;
  int vGap = 8;
  int columns = 0;  // above 0: that many equal columns; else each item's own width
};

class VirtualFlow final : public QWidget {
  Q_OBJECT
 public:
  // `widthOf` (item → width) is used without columns; `make` (item → widget) builds one in view.
  VirtualFlow(VirtualFlowOptions options, QWidget* parent = nullptr);

  // With `keyOf` (item → what its widget shows), a widget shown before is kept for an item of
  // the same key, wherever it now stands: a change makes only the widgets of new or changed items.
  void setItems(int count, std::function<int(int)> widthOf, std::function<QWidget*(int)> make,
                std::function<QString(int)> keyOf = nullptr);
  int count() const { return count_; }
  // The widgets that exist now, by item.
  const std::map<int, QWidget*>& shown() const { return shown_; }

  // The top of the row that the line at `y` (in this widget's own pixels) cuts through, or -1
  // when the line falls between rows or past them.
  int rowCutBy(int y) const;

  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void moveEvent(QMoveEvent* event) override;
  void showEvent(QShowEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  struct Place {
    int x = 0, row = 0, width = 0;
  };
  std::vector<Place> placeAt(int width) const;
  const std::vector<Place>& placedAt(int width) const;
  int heightOfRows(int rows) const;
  int layoutWidth() const;
  void findScrollArea();
  void refresh();
  void clearShown();
  void drop(QWidget* w);

  VirtualFlowOptions options_;
  int count_ = 0;
  std::vector<int> widths_;
  std::function<QWidget*(int)> make_;
  std::function<QString(int)> keyOf_;
  // Placements of the last width asked for; layouts ask for the height many times a pass.
  mutable std::vector<Place> places_;
  mutable int placedWidth_ = -1;
  std::map<int, QWidget*> shown_;
  std::map<int, QString> keys_;
  // The widgets of the items before the last change, by key, until an item takes them.
  QMultiHash<QString, QWidget*> spare_;
  QPointer<QAbstractScrollArea> area_;
};

}  // namespace vostrel::app
