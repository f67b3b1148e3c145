#pragma once

#include <QColor>
#include <QWidget>

#include <functional>
#include <string>
#include <string_view>

#include "app/ui/icons.h"

class QHBoxLayout;
class QLabel;
class QScrollArea;
class QVBoxLayout;

// The bordered row box every edit screen's row sits in.
namespace vostrel::app {

class RowBox final : public QWidget {
  Q_OBJECT
 public:
  explicit RowBox(QWidget* parent = nullptr);
  QHBoxLayout* row() const { return row_; }
  void setColors(QColor background, QColor border);
  QColor background() const { return background_; }
  QColor border() const { return border_; }
  // A click on the box that no child took.
  void setOnTap(std::function<void()> onTap);
  // At least a row's height, also for the pick target that wraps it and asks the hints.
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  QHBoxLayout* row_;
  QColor background_;
  QColor border_;
  std::function<void()> onTap_;
};

// A row's leading line icon in `color` (the secondary text colour when invalid); it paints in its
// palette's text colour, so a row may recolour it later.
QWidget* rowIcon(icons::Icon icon, QWidget* parent, QColor color = {});

// The first row of an entity's edit page: a tag icon, the grey "UUID" chip and the id as selectable
// text on one line.
RowBox* uuidRow(const std::string& uuid, QWidget* parent);

// An edit page's title wrapped as its pick-mode target (label "页标题"), so pick mode copies it.
QWidget* pickPageTitle(std::string_view controlId, const struct NavPage* page, QWidget* title);

// The page every edit screen stands on: its background, and the column that holds the bar and
// then the scrolled body.
QVBoxLayout* editPageColumn(QWidget* screen);

// The scrolled body of an edit screen, its rows `spacing` apart.
struct EditBody {
  QScrollArea* scroll = nullptr;
  QWidget* body = nullptr;
  QVBoxLayout* column = nullptr;
  // Ends the rows and puts the body, its missed picks absorbed, under the bar in `page`.
  void finish(QVBoxLayout* page) const;
};
EditBody editBody(QWidget* screen, int spacing);

}  // namespace vostrel::app
