#pragma once

#include <QAbstractListModel>
#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <vector>

#include "app/models/usage_logs.h"
#include "app/support/user_facing_message.h"
#include "app/services/copy_texts.h"
#include "app/state/state.h"
#include "app/state/sync_client.h"
#include "app/status/status_island_controller.h"
#include "app/support/time_format.h"
#include "app/widgets/long_press_countdown.h"

// The frame every statistics screen is built from, apart from its widgets: the range and its
// window, the fetched tab's reloads and the paged list's keyset pages.
namespace vostrel::app {

inline constexpr StatsRange kStatsRanges[] = {StatsRange::today, StatsRange::days7, StatsRange::days30,
                                              StatsRange::months3};

struct StatsWindow {
  std::int64_t since = 0;
  std::int64_t until = 0;  // exclusive
  bool operator==(const StatsWindow&) const = default;
};

// What a screen's tabs share: the range, its window on the clock, the island and the ring of a
// long press in progress.
class StatsFrameState final : public QObject {
  Q_OBJECT
 public:
  using Clock = std::function<QDateTime()>;
  StatsFrameState(Timers& timers, Clock now = {}, Observable<LifecycleState>* lifecycle = nullptr,
                  QObject* parent = nullptr);
  ~StatsFrameState() override;

  StatsRange range() const { return range_; }
  // Another range recomputes the window; the same one changes nothing.
  void setRange(StatsRange range);
  const StatsWindow& window() const { return window_; }
  // The window again from the clock (a pull to refresh, a return to the foreground).
  void refreshWindow();
  QDateTime now() const { return now_(); }
  Timers& timers() { return timers_; }
  StatusIslandController& island() { return *island_; }
  Observable<QPointer<CountdownController>>& countdown() { return countdown_; }
  // Raised after a clear: both tabs start afresh.
  int generation() const { return generation_; }
  void bumpGeneration();

 signals:
  void windowChanged();
  void generationChanged();

 private:
  Timers& timers_;
  Clock now_;
  StatsRange range_ = StatsRange::days7;
  StatsWindow window_;
  std::unique_ptr<StatusIslandController> island_;
  Observable<QPointer<CountdownController>> countdown_;
  int generation_ = 0;
};

class StatsTabBase : public QObject {
  Q_OBJECT
 public:
  using QObject::QObject;
 signals:
  void changed();
};

// One core call per window and one view of its answer; an answer of an older load is dropped.
template <class T>
class StatsFetchedTab final : public StatsTabBase {
 public:
  using Fetch = std::function<Future<T>(const StatsWindow&)>;
  StatsFetchedTab(StatsFrameState& frame, Fetch fetch, QObject* parent = nullptr)
      : StatsTabBase(parent), frame_(frame), fetch_(std::move(fetch)) {
    connect(&frame_, &StatsFrameState::windowChanged, this, [this] { reload(true); });
  }

  const std::optional<T>& value() const { return value_; }
  const std::optional<QString>& error() const { return error_; }
  int reloads() const { return reloads_; }
  // True while the newest load has not answered.
  bool loading() const { return answered_ != reloads_; }

  void reload(bool driveIsland = true) {
    const int mine = ++reloads_;
    if (driveIsland) frame_.island().startForwardTimer();
    QPointer<StatsTabBase> self(this);
    fetch_(frame_.window()).then([this, self, mine](const Result<T>& r) {
      if (!self || mine != reloads_) return;
      answered_ = mine;
      if (r) {
        value_ = *r;
        error_.reset();
      } else {
        error_ = QString::fromStdString(userText(r.error()));
      }
      settle(r.has_value());
      emit changed();
    });
  }

 private:
  void settle(bool success) {
    StatusIslandController& island = frame_.island();
    if (island.state() != StatusIslandState::running) return;
    if (success) {
      island.complete();
    } else {
      island.fail();
    }
  }

  StatsFrameState& frame_;
  Fetch fetch_;
  std::optional<T> value_;
  std::optional<QString> error_;
  int reloads_ = 0;
  int answered_ = 0;
};

class PagedListModelBase : public QAbstractListModel {
  Q_OBJECT
 public:
  static constexpr int kPageSize = 50;
  using QAbstractListModel::QAbstractListModel;

  bool hasMore() const { return hasMore_; }
  bool loading() const { return loading_; }
  bool loaded() const { return loaded_; }
  bool stale() const { return stale_; }
  const std::optional<QString>& error() const { return error_; }
  virtual int itemCount() const = 0;
  // A footer row follows the items while more exist or a page failed.
  bool footerShown() const { return itemCount() > 0 && (hasMore_ || error_); }
  int rowCount(const QModelIndex& parent = {}) const override {
    return parent.isValid() ? 0 : itemCount() + (footerShown() ? 1 : 0);
  }
  QVariant data(const QModelIndex&, int) const override { return {}; }

  virtual void loadMore() = 0;
  virtual void reset(bool driveIsland) = 0;

 signals:
  void stateChanged();

 protected:
  bool hasMore_ = true;
  bool loading_ = false;
  bool loaded_ = false;
  bool stale_ = false;
  std::optional<QString> error_;
  int generation_ = 0;
};

// A keyset-paged list of one window, 50 rows a page, newest first. A reset keeps the old rows,
// marked stale, until the first page of the new window replaces them.
template <class T>
class PagedListModel final : public PagedListModelBase {
 public:
  using FetchPage = std::function<Future<LogPage<T>>(const PageCursor&, int limit, const StatsWindow&)>;
  using CursorOf = std::function<PageCursor(const T&)>;

  PagedListModel(StatsFrameState& frame, FetchPage fetch, CursorOf cursorOf, QObject* parent = nullptr)
      : PagedListModelBase(parent), frame_(frame), fetch_(std::move(fetch)), cursorOf_(std::move(cursorOf)) {
    connect(&frame_, &StatsFrameState::windowChanged, this, [this] { reset(true); });
  }

  const std::vector<T>& items() const { return items_; }
  int itemCount() const override { return static_cast<int>(items_.size()); }
  // Sent with every page; the first page after a reset settles the island.
  PageCursor nextCursor() const {
    return stale_ || items_.empty() ? PageCursor{} : cursorOf_(items_.back());
  }

  void start() {
    frame_.island().startForwardTimer();
    settlesNext_ = true;
    loadMore();
  }

  void loadMore() override {
    if (loading_ || !hasMore_) return;
    const int gen = generation_;
    const bool settles = std::exchange(settlesNext_, false) || stale_;
    loading_ = true;
    error_.reset();
    emit stateChanged();
    QPointer<PagedListModelBase> self(this);
    fetch_(nextCursor(), kPageSize, frame_.window()).then([this, self, gen, settles](const Result<LogPage<T>>& r) {
      if (!self || gen != generation_) return;
      beginResetModel();
      loading_ = false;
      loaded_ = true;
      if (r) {
        if (stale_) {
          items_.clear();
          stale_ = false;
        }
        items_.insert(items_.end(), r->rows.begin(), r->rows.end());
        hasMore_ = r->hasMore;
      } else {
        error_ = QString::fromStdString(userText(r.error()));
      }
      endResetModel();
      StatusIslandController& island = frame_.island();
      if (settles && island.state() == StatusIslandState::running) {
        if (r) {
          island.complete();
        } else {
          island.fail();
        }
      }
      emit stateChanged();
    });
  }

  void reset(bool driveIsland) override {
    ++generation_;
    if (driveIsland) frame_.island().startForwardTimer();
    beginResetModel();
    stale_ = !items_.empty();
    hasMore_ = true;
    loaded_ = false;
    error_.reset();
    loading_ = false;
    endResetModel();
    settlesNext_ = driveIsland;
    loadMore();
  }

 private:
  StatsFrameState& frame_;
  FetchPage fetch_;
  CursorOf cursorOf_;
  std::vector<T> items_;
  bool settlesNext_ = false;
};

inline CopyWindow copyWindowOf(const StatsWindow& w) {
  return {w.since, w.until};
}

}  // namespace vostrel::app
