#pragma once

#include <QPointer>
#include <QStringList>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/state/settings_store.h"
#include "app/support/timers.h"


// One line of usage tips rotating every 5 s, with page dots and a close button that snoozes
// the banner (and every banner under the same key) for a day, a week or a month.
namespace vostrel::app {

QStringList defaultTips();
inline constexpr const char* kTipSnoozeKey = "tip_banner_snooze_until";

struct TipBannerOptions {
  std::optional<QStringList> tips;
  std::optional<std::string> snoozeKey;
  SettingsStore::Reader read;
  SettingsStore::Writer write;
  Timers* timers = nullptr;
  // Unix milliseconds of the wall clock; tests pass their own.
  std::function<std::int64_t()> wallNowMs;
  // The first tip shown; random when unset.
  std::optional<int> startIndex;
};

// The first tip of every banner that names none: a random one, unless a still render fixed it.
void setDefaultFirstTip(std::optional<int> index);
// Whether banners move on to their next tip by themselves; a still render turns it off.
void setTipRotation(bool on);

class TipBanner final : public QWidget {
  Q_OBJECT
 public:
  explicit TipBanner(TipBannerOptions options, QWidget* parent = nullptr);
  ~TipBanner() override;

  bool bannerVisible() const { return visible_; }
  int currentIndex() const { return index_; }
  bool rotating() const { return timer_ != nullptr; }
  // The close action: asks for how long and snoozes.
  void closeBanner();
  // Snoozes for `seconds` as a choice in the dialog would.
  void snooze(std::int64_t seconds);
  QSize sizeHint() const override;

 protected:
  void mouseReleaseEvent(QMouseEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  void check();
  void becomeVisible();
  void rotate();
  void advance();
  void render();

  TipBannerOptions options_;
  QStringList tips_;
  std::string key_;
  int index_ = 0;
  bool visible_ = false;
  QWidget* text_;
  QWidget* dots_;
  QWidget* close_;
  std::unique_ptr<TimerHandle> timer_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace vostrel::app
