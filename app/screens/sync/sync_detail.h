#pragma once

#include <QWidget>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/state/sync_client.h"
#include "app/sync/progress_store.h"
#include "app/widgets/banners.h"
#include "app/widgets/status_island.h"

class QLabel;
class QProgressBar;
class QPushButton;
class QVBoxLayout;
class QScrollArea;
class QListWidget;

// "同步详情": what the sync engine does now, or what its last loop did.
namespace vostrel::app {

struct SyncDetailRow {
  bool download = false;
  std::string title;
  // "#12", or empty.
  std::string number;
  bool operator==(const SyncDetailRow&) const = default;
};

// Every text of the page for one moment; built from the store, the seed status, the blocked
// count and the island's pause, so tests read it without widgets.
struct SyncDetailView {
  std::string header;
  bool paused = false;
  std::optional<std::string> global;
  // The progress block: its lines in order, and the bar (none: no bar; -1: indeterminate).
  std::vector<std::string> progressLines;
  std::optional<double> bar;
  bool failed = false;
  std::optional<std::string> error;
  std::optional<std::string> comments;
  std::optional<std::string> blocked;
  std::optional<std::string> blockedHint;
  std::vector<SyncDetailRow> rows;
  // "等待下一批", "另 3 条未显示".
  std::optional<std::string> rowsNote;
  std::optional<std::string> heartbeat;
  // Time column ("" when unknown) and line.
  std::vector<std::pair<std::string, std::string>> log;
};

SyncDetailView buildSyncDetailView(const SyncProgressSnapshot& s, const SeedStatus& seed, int blocked, bool paused,
                                   std::int64_t nowMs);

class SyncDetailScreen final : public QWidget {
  Q_OBJECT
 public:
  struct Deps {
    Observable<SeedStatus>* seed = nullptr;
    Observable<int>* blocked = nullptr;
    // The island's controller: redraws while it ticks; only its pause is read.
    QObject* island = nullptr;
    std::function<bool()> paused;
    std::function<bool()> syncEnabled;
    std::function<Future<SyncRunSummary>()> retry;
    std::function<std::int64_t()> nowMs;
  };
  explicit SyncDetailScreen(Deps deps, QWidget* parent = nullptr);
  const SyncDetailView& view() const { return view_; }

 public slots:
  // Shows the sources' present state; only what changed is touched.
  void redraw();

 private:
  QLabel* addLabel(const char* key, int size, bool muted = false);

  Deps deps_;
  SyncDetailView view_;
  QVBoxLayout* body_ = nullptr;
  QWidget* content_ = nullptr;
  QLabel* header_ = nullptr;
  QLabel* paused_ = nullptr;
  QLabel* global_ = nullptr;
  QWidget* progress_ = nullptr;
  std::vector<QLabel*> progressLines_;
  QProgressBar* bar_ = nullptr;
  QLabel* error_ = nullptr;
  QPushButton* retry_ = nullptr;
  QLabel* comments_ = nullptr;
  QLabel* blocked_ = nullptr;
  QLabel* blockedHint_ = nullptr;
  QWidget* rows_ = nullptr;
  QScrollArea* rowsBox_ = nullptr;
  QLabel* rowsNote_ = nullptr;
  QLabel* heartbeat_ = nullptr;
  QScrollArea* logBox_ = nullptr;
  QWidget* log_ = nullptr;
};

// The sync status slot's feed over the process-wide sync client; its island opens "同步详情"
// on the navigator `host` sits in. Empty before the client exists.
SyncStatusFeed makeSyncStatusFeed(QWidget* host);
// The first-upload banner's feed over the sync client, on these timers.
SeedFeed makeSeedFeed(Timers& timers);

class ScreenRegistry;
// The page over the process-wide sync client; null before the client exists.
QWidget* makeSyncDetailScreen();
// Pushes the page on the navigator `from` sits in.
void openSyncDetail(QWidget* from);
class CoreService;
// The sync screens' named routes.
void registerSyncScreens(ScreenRegistry& screens, CoreService& core);
// Pushes "设备" on the navigator `from` sits in.
void openClientDevices(QWidget* from, CoreService& core);

}  // namespace vostrel::app
