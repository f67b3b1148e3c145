#pragma once

#include <QWidget>

#include <functional>

#include "app/models/task_results.h"
#include "app/screens/task_edit/edit_task_state.h"

class QLabel;
class QToolButton;

// The date row of the task edit screen with its lock button, and the panel that names the
// predecessors whose due dates lie after the start.
namespace vostrel::app {

class RowBox;
class StatusIslandController;

struct DateRowColors {
  QRgb background;
  QRgb border;
  QRgb icon;
  QRgb text;
};
// The row's colours for what it shows.
DateRowColors dateRowColors(const DateRowLook& look);
// The lock button's accessibility label.
QString lockButtonLabel(bool anySet, bool locked);

class DateFieldRow final : public QWidget {
  Q_OBJECT
 public:
  DateFieldRow(StatusIslandController& island, std::function<void()> onTap, std::function<void()> onConflict,
               std::function<void()> onLock, QWidget* parent = nullptr);
  void setLook(const DateRowLook& look);
  QToolButton* lockButton() const { return lock_; }
  QToolButton* conflictButton() const { return conflict_; }
  QLabel* text() const { return text_; }
  RowBox* box() const { return box_; }

 private:
  RowBox* box_;
  QWidget* icon_;
  QWidget* chip_;
  QLabel* text_;
  QToolButton* conflict_;
  QToolButton* lock_;
  std::function<void()> onLock_;
  bool anySet_ = false;
};

class DateConflictPanel final : public QWidget {
  Q_OBJECT
 public:
  DateConflictPanel(const StartDateConflict& conflict, std::function<void()> onCancel, std::function<void()> onRepair,
                    bool repairAllowed, QWidget* parent = nullptr);

 protected:
  void paintEvent(QPaintEvent* event) override;
};

}  // namespace vostrel::app
