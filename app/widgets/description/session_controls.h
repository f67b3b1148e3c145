#pragma once

#include <QString>
#include <QWidget>

#include "app/editor/auto_number_controller.h"
#include "app/services/description_session.h"
#include "app/support/timers.h"
#include "app/widgets/description/description_toolbar.h"

// What both description editors hang on their session: the "✗" and "✓" pair, the draft recovery
// banner over a dimmed editing area, and the edit toolbar's common settings.
namespace vostrel::app {

class DraftRecoveryBanner;
class FramedTextButton;

// "✗" brings the last save back unless a save is running; "✓" saves. Named "<prefix>-cancel"
// and "<prefix>-save".
struct SaveCancelPair {
  FramedTextButton* cancel = nullptr;
  FramedTextButton* save = nullptr;
  // Shown while `shown`; pressable unless a save is running.
  void sync(bool shown, const DescriptionSession& session) const;
};
SaveCancelPair saveCancelPair(DescriptionSession& session, const QString& prefix, QWidget* parent);

// The draft recovery banner, first in `page`'s column while the session offers a draft, with
// `covered` dimmed and the pointer kept out of it; all taken down when the offer ends.
class DraftBannerSlot {
 public:
  void sync(DescriptionSession& session, Timers* timers, QWidget* page, QWidget* covered);
  DraftRecoveryBanner* banner() const { return banner_; }

 private:
  DraftRecoveryBanner* banner_ = nullptr;
  QWidget* shield_ = nullptr;
};

// The edit toolbar's settings over the text and its undo; the editor adds its own taps.
DescriptionToolbarSettings commonEditSettings(AutoNumberController& controller, bool fieldFocused,
                                              const DescriptionSession& session);

}  // namespace vostrel::app
