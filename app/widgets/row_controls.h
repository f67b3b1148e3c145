#pragma once

#include <QColor>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

#include "app/support/timers.h"

class QLabel;

// The small controls of the edit screens' rows: the coloured label in front of a row, the title's
// length against the core's limit, and the save-or-cancel bar under a modified row.
namespace vostrel::app {

class FieldLabelChip final : public QWidget {
  Q_OBJECT
 public:
  FieldLabelChip(const QString& label, QColor color, QWidget* parent = nullptr);
  const QString& label() const { return label_; }
  QColor color() const { return color_; }
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return sizeHint(); }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QString label_;
  QColor color_;
};

// "12/25": hidden while the limit is not known or the text is blank, red above the limit.
class TitleLengthCounter final : public QWidget {
  Q_OBJECT
 public:
  explicit TitleLengthCounter(std::function<std::optional<int>()> limit, QWidget* parent = nullptr);
  void setText(const QString& text);
  // The text shown, empty while hidden.
  QString shownText() const;
  bool over() const;

 private:
  std::function<std::optional<int>()> limit_;
  QLabel* label_;
  QString text_;
};

// "内容已修改" with "取消" and "保存"; both always enabled.
class InlineSaveBar final : public QWidget {
  Q_OBJECT
 public:
  InlineSaveBar(const QString& message, std::function<void()> onCancel, std::function<void()> onSave,
                QWidget* parent = nullptr);

 protected:
  void paintEvent(QPaintEvent* event) override;
};

// Holds one child and opens or closes it by stepping its height over 250 ms on `timers`; without
// timers it jumps.
class HeightReveal final : public QWidget {
  Q_OBJECT
 public:
  static constexpr std::int64_t kDurationMs = 250;
  HeightReveal(QWidget* child, Timers* timers, QWidget* parent = nullptr);
  void setOpen(bool open);
  bool isOpen() const { return open_; }
  QWidget* child() const { return child_; }
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 private:
  void step();
  int fullHeight() const;

  QWidget* child_;
  Timers* timers_;
  bool open_ = false;
  double fraction_ = 0.0;
  std::int64_t startedMs_ = 0;
  double from_ = 0.0;
  std::unique_ptr<TimerHandle> ticker_;
};

}  // namespace vostrel::app
