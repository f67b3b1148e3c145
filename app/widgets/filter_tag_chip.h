#pragma once

#include <QAbstractButton>
#include <QWidget>

#include <functional>

#include "app/models/filter_state.h"
#include "app/support/timers.h"

class QHBoxLayout;

// The chips under the tasks header: one capsule per active condition, the count badge, the
// filter button and the ribbon that names the current drill-down level.
namespace vostrel::app {

class CountdownController;

// The label in blue on a light blue capsule; `trailing` (taken over) follows in a paler circle.
class FilterTagChip final : public QWidget {
  Q_OBJECT
 public:
  FilterTagChip(QString label, QWidget* trailing = nullptr, QWidget* parent = nullptr);
  const QString& label() const { return label_; }
  std::function<void()> onTap;
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return sizeHint(); }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  QString label_;
  QWidget* trailing_;
  QPoint pressAt_;
};

// The chip's trailing mark: a small circle with a close cross or an arrow.
class FilterChipMark final : public QAbstractButton {
 public:
  enum class Kind { close, arrow };
  FilterChipMark(Kind kind, QString arrow = {}, QWidget* parent = nullptr);
  QSize sizeHint() const override { return {18, 18}; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  Kind kind_;
  QString arrow_;
};

// Count badge, then one chip per active condition of `filter`, the sort chip last.
class ActiveFilterTags final : public QWidget {
  Q_OBJECT
 public:
  struct Inputs {
    FilterState filter;
    std::function<void(const FilterState&)> onChanged;
    std::function<void()> onTap;
    std::int64_t count = 0;
  };
  explicit ActiveFilterTags(Inputs inputs, QWidget* parent = nullptr);
  void setInputs(Inputs inputs);
  QList<FilterTagChip*> chips() const;
  // As wide as all chips on one line; a narrower host wraps them through height-for-width.
  QSize sizeHint() const override;

 private:
  void render();
  Inputs inputs_;
};

class FilterButton final : public QAbstractButton {
 public:
  explicit FilterButton(std::function<void()> onTap, QWidget* parent = nullptr);
  QSize sizeHint() const override { return {32, 32}; }

 protected:
  void paintEvent(QPaintEvent* event) override;
};

// A title of more than 15 user-perceived characters: the first 15 and "...".
QString shortenRibbonTitle(const QString& title);

struct ParentFilterChipInputs {
  std::string parentUUID;
  std::int64_t displayId = 0;
  QString title;
  std::function<void()> onClose;
  std::function<void()> onTapId;
  std::function<void()> onTap;
  std::function<void()> onCloseLongPress;
  std::function<void(bool held, CountdownController& countdown)> onClosePressChanged;
  bool isLoading = false;
  bool showClose = true;
  double progress = 0;
};

class ParentFilterChip final : public QWidget {
  Q_OBJECT
 public:
  ParentFilterChip(ParentFilterChipInputs inputs, Timers& timers, QWidget* parent = nullptr);
  const ParentFilterChipInputs& inputs() const { return inputs_; }
  QString shownTitle() const;
  QString percentText() const;
  // Where green ends, in the ribbon's own pixels.
  double splitX() const;
  QWidget* badge() const { return badge_; }
  QWidget* closeControl() const { return close_; }
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  QRectF ribbonRect() const;
  ParentFilterChipInputs inputs_;
  QWidget* badge_;
  QWidget* close_ = nullptr;
  QWidget* spinner_ = nullptr;
};

}  // namespace vostrel::app
