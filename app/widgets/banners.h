#pragma once

#include <QDateTime>
#include <QWidget>

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "app/state/state.h"
#include "app/state/sync_client.h"
#include "app/support/future.h"
#include "app/support/timers.h"

class QLabel;
class QProgressBar;
class QPushButton;
class QVBoxLayout;

// The first-upload banner of the tasks screen and the description editors' draft banner.
namespace vostrel::app {

// What the banner needs of the sync client; its issue fills it.
struct SeedFeed {
  Observable<SeedStatus>* status = nullptr;
  // Never fails: failures come back in the summary.
  std::function<Future<SeedSummary>()> seedAll;
  // "原因 3，原因 1": the rejected counts by reason.
  std::function<std::string(const std::map<std::string, std::int64_t>&)> rejectedDetail;
  Timers* timers = nullptr;
};

// The progress sample the estimate rests on: the last increase of `done` and the one before.
class SeedProgressSampler {
 public:
  void observe(const SeedStatus& status, std::int64_t nowMs);
  std::optional<std::chrono::milliseconds> remaining(const SeedStatus& status) const;
  std::int64_t lastDelta() const { return lastDelta_; }

 private:
  std::optional<std::int64_t> sampleAt_;
  std::int64_t sampleDone_ = -1;
  std::int64_t lastIntervalMs_ = 0;
  std::int64_t lastDelta_ = 0;
};

class SeedBanner final : public QWidget {
  Q_OBJECT
 public:
  explicit SeedBanner(SeedFeed feed, QWidget* parent = nullptr);
  ~SeedBanner() override;

  // The seed action of the banner's buttons.
  Future<Unit> startSeed();
  QString headline() const;
  QString estimateLine() const;
  QProgressBar* bar() const { return bar_; }
  QPushButton* button() const { return button_; }

 private:
  void onStatus();
  void render();

  SeedFeed feed_;
  SeedProgressSampler sampler_;
  QLabel* text_;
  QLabel* estimate_;
  QLabel* detail_;
  QProgressBar* bar_;
  QPushButton* button_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// "上次草稿保存于 MM-dd HH:mm" with load, discard and a preview; it opens with a 280 ms slide.
struct DraftRecoveryOptions {
  QDateTime savedAt;
  QString draftText;
  std::function<void()> onLoad;
  std::function<void()> onDiscard;
  Timers* timers = nullptr;
  // The description renderer of the preview; the description preview (diagrams on) when empty.
  std::function<QWidget*(const QString& text)> renderDescription;
};

class DraftRecoveryBanner final : public QWidget {
  Q_OBJECT
 public:
  explicit DraftRecoveryBanner(DraftRecoveryOptions options, QWidget* parent = nullptr);
  ~DraftRecoveryBanner() override;

  QString savedText() const;
  // The open animation's progress through its ease-out curve, 0 → 1.
  double expansion() const { return expansion_; }
  Future<Unit> openPreview();
  QSize sizeHint() const override;

 private:
  void tick();

  DraftRecoveryOptions options_;
  QWidget* box_;
  std::int64_t startedAt_ = 0;
  double expansion_ = 1;
  std::unique_ptr<TimerHandle> ticker_;
};

}  // namespace vostrel::app
