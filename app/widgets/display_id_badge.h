#pragma once

#include <QColor>
#include <QMargins>
#include <QObject>
#include <QString>
#include <QWidget>

#include <array>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "app/state/sync_client.h"
#include "app/support/timers.h"

// The one view of a task's display number: "#N" on green, on red when given offline or while
// sync is off, grey without a number, a spinner while the cloud's number is due.
namespace vostrel::app {

// Red while sync is off or for an offline number, else green.
QRgb displayIdCapsuleColor(bool syncEnabled, bool offline);

inline constexpr std::array<const char*, 10> kBadgeSpinnerFrames{"⠋", "⠙", "⠹", "⠸", "⠼",
                                                                 "⠴", "⠦", "⠧", "⠇", "⠏"};

struct DisplayIdBadgeInputs {
  std::string taskUuid;
  std::optional<std::int64_t> displayId;
  bool didOffline = false;
  bool watchCloud = true;
};

// The badge's state apart from its drawing, so painted cards share it: the effective number, the
// spinner and its ticker. Emits `changed` when what it shows changed.
class DisplayIdBadgeModel final : public QObject {
  Q_OBJECT
 public:
  // `numbers` and `sync` may be null (nothing is watched; sync counts as off).
  DisplayIdBadgeModel(CloudNumberWatch* numbers, const SyncClient* sync, Timers* timers, QObject* parent = nullptr);
  ~DisplayIdBadgeModel() override;

  void setInputs(DisplayIdBadgeInputs inputs);
  const DisplayIdBadgeInputs& inputs() const { return inputs_; }

  std::optional<std::int64_t> effectiveNumber() const;
  bool effectiveOffline() const;
  bool waiting() const;
  QString text() const;
  QRgb background() const;
  QString accessibleLabel() const;
  int frame() const { return frame_; }
  bool ticking() const { return ticker_ != nullptr; }

 signals:
  void changed();

 private:
  void syncTicker();
  void tick();

  CloudNumberWatch* numbers_;
  const SyncClient* sync_;
  Timers* timers_;
  DisplayIdBadgeInputs inputs_;
  int frame_ = 0;
  std::unique_ptr<TimerHandle> ticker_;
  QMetaObject::Connection revision_;
};

struct BadgeLook {
  QMargins padding{6, 3, 6, 3};
  int radius = 3;
  int fontSize = 10;
  bool underline = true;
  // In a list, the badge stands in a column of badgeColumnWidth, so the titles after it start at
  // one x whatever the number's length.
  bool column = false;
};

// Paints a badge of `model` with its top left at `topLeft`; its size is badgeSize.
QSizeF badgeSize(const QString& text, const BadgeLook& look);
// The width of a badge column: a five-digit number's badge; a longer number widens its own row only.
double badgeColumnWidth(const BadgeLook& look);
// What a badge of `text` takes in a row: its own width, or the column's when that is wider.
double badgeSlotWidth(const QString& text, const BadgeLook& look);
void paintBadge(class QPainter& p, QPointF topLeft, const QString& text, QRgb background, const BadgeLook& look);

class DisplayIdBadge final : public QWidget {
  Q_OBJECT
 public:
  DisplayIdBadge(DisplayIdBadgeInputs inputs, CloudNumberWatch* numbers, const SyncClient* sync, Timers* timers,
                 BadgeLook look = {}, QWidget* parent = nullptr);
  void setInputs(DisplayIdBadgeInputs inputs);
  DisplayIdBadgeModel& model() { return *model_; }
  QString text() const { return model_->text(); }
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return sizeHint(); }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  DisplayIdBadgeModel* model_;
  BadgeLook look_;
};

}  // namespace vostrel::app
