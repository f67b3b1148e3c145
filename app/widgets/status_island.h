#pragma once

#include <QColor>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

#include "app/state/state.h"
#include "app/status/status_island_controller.h"

class QLabel;

// The views of a status island controller: the badge with its spinner, the finished marks, the
// pair of a page's island with the sync status, and the slot over the core-call indicator.
namespace vostrel::app {

struct StatusIslandStyle {
  QColor base;
  std::optional<QColor> pulseTo;
  QColor glyph;
  QColor success;

  static StatusIslandStyle standard();
  static StatusIslandStyle sync();
  static StatusIslandStyle assistant();
};

// The badge colour at a given tick: a pulse every 8 ticks, in opacity or between two colours.
QColor runningColor(const StatusIslandStyle& style, int elapsedTicks);
// The spinner frame at a given tick, one turn a second.
QString spinnerFrame(int elapsedTicks);

class StatusIsland final : public QWidget {
  Q_OBJECT
 public:
  StatusIsland(StatusIslandController& controller, StatusIslandStyle style, bool showElapsed, bool showSuccess,
               QWidget* parent = nullptr);

  // Whether the island shows anything in its controller's present state.
  bool drawing() const;
  // What the island shows, for tests and accessibility: "", the glyph or the mark.
  QString shownText() const;
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return sizeHint(); }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void refresh();

  QPointer<StatusIslandController> controller_;
  StatusIslandStyle style_;
  bool showElapsed_;
  bool showSuccess_;
};

// What the sync status slot watches: the sync switch, the sync rounds' controller and the number
// of tasks the server blocks; opening the sync detail screen is the host's business.
struct SyncStatusFeed {
  Observable<bool>* enabled = nullptr;
  StatusIslandController* controller = nullptr;
  Observable<int>* blocked = nullptr;
  std::function<void()> openDetail;
};

class SyncStatusSlot final : public QWidget {
  Q_OBJECT
 public:
  explicit SyncStatusSlot(SyncStatusFeed feed, QWidget* parent = nullptr);
  // Hidden but alive while a neighbouring island spins.
  void setSuppressed(bool suppressed);

 protected:
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  void onSwitch();
  void refresh();

  SyncStatusFeed feed_;
  StatusIsland* island_;
  QWidget* badge_;
  QLabel* count_;
  bool suppressed_ = false;
};

// A page's own island beside the sync status; the slot hides while both would spin.
class StatusIslandPair final : public QWidget {
  Q_OBJECT
 public:
  StatusIslandPair(StatusIslandController& controller, StatusIslandStyle style, bool showElapsed, bool showSuccess,
                   SyncStatusFeed feed, QWidget* parent = nullptr);
  StatusIsland* island() const { return island_; }
  SyncStatusSlot* slot() const { return slot_; }

 private:
  void refresh();

  StatusIsland* island_;
  SyncStatusSlot* slot_;
  QPointer<StatusIslandController> local_;
  QPointer<StatusIslandController> sync_;
};

// The core-call indicator's island beside the sync status, for title rows.
StatusIslandPair* makeStatusIslandSlot(StatusIslandController& activity, SyncStatusFeed feed,
                                       QWidget* parent = nullptr);

}  // namespace vostrel::app
