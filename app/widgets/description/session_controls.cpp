/*
 * Provides the parts that description editors with an edit session share: the save and cancel
 * buttons, the draft recovery banner and a base set of toolbar settings. The session holds the
 * state, and the two sync methods bring the widgets in line with it, so they have to be called
 * again whenever it changes.
 */
#include "app/widgets/description/session_controls.h"

#include <QColor>
#include <QGraphicsOpacityEffect>
#include <QPointer>
#include <QVBoxLayout>

#include "app/editor/description_edit_ops.h"
#include "app/ui/theme.h"
#include "app/widgets/banners.h"
#include "app/widgets/description/description_chrome.h"

namespace vostrel::app {

// While a save runs, both buttons stay in place but are disabled.
void SaveCancelPair::sync(bool shown, const DescriptionSession& session) const {
  cancel->setVisible(shown);
  save->setVisible(shown);
  cancel->setEnabled(!session.saving());
  save->setEnabled(!session.saving());
}

SaveCancelPair saveCancelPair(DescriptionSession& session, const QString& prefix, QWidget* parent) {
  SaveCancelPair pair;
  pair.cancel = new FramedTextButton(QStringLiteral("✗"), QColor::fromRgba(theme::kDanger), parent);
  pair.cancel->setObjectName(prefix + QStringLiteral("-cancel"));
  pair.cancel->setToolTip(QStringLiteral("恢复上次保存的内容"));
  pair.save = new FramedTextButton(QStringLiteral("✓"), QColor::fromRgba(theme::kSuccess), parent);
  pair.save->setObjectName(prefix + QStringLiteral("-save"));
  pair.save->setToolTip(QStringLiteral("保存"));
  // The guarded pointer turns a click into nothing once the session is gone, as the buttons belong
  // to the parent and may outlive it.
  QPointer<DescriptionSession> s(&session);
  QObject::connect(pair.cancel, &QAbstractButton::clicked, pair.cancel, [s] {
    if (s && !s->saving()) s->restore();
  });
  QObject::connect(pair.save, &QAbstractButton::clicked, pair.save, [s] {
    if (s) (void)s->save();
  });
  return pair;
}

// banner_ records whether the banner is up, so widgets change only when the session's answer
// differs from it and repeated calls cost nothing. The page must have a QVBoxLayout, because its
// layout is cast without a check, and a pending draft must exist whenever the banner is due.
void DraftBannerSlot::sync(DescriptionSession& session, Timers* timers, QWidget* page, QWidget* covered) {
  const bool banner = session.showDraftBanner();
  if (banner && !banner_) {
    const TaskDraft& d = *session.pendingDraft();
    DraftRecoveryOptions o;
    o.savedAt = d.savedAt();
    o.draftText = QString::fromStdString(d.description);
    QPointer<DescriptionSession> s(&session);
    o.onLoad = [s] {
      if (s) s->loadDraft();
    };
    o.onDiscard = [s] {
      if (s) s->discardDraft();
    };
    o.timers = timers;
    banner_ = new DraftRecoveryBanner(std::move(o), page);
    static_cast<QVBoxLayout*>(page->layout())->insertWidget(0, banner_);
    // The covered widget owns the effect. Clearing it with null further down deletes it and
    // restores full opacity.
    auto* dim = new QGraphicsOpacityEffect(covered);
    dim->setOpacity(0.4);
    covered->setGraphicsEffect(dim);
    shield_ = new PointerShield(covered, page);
    shield_->show();
  } else if (!banner && banner_) {
    // The banner may be closing from a click on one of its own buttons, so it is hidden now and
    // deleted later. Clearing the pointer at once lets the next sync build a new one.
    banner_->hide();
    banner_->deleteLater();
    banner_ = nullptr;
    covered->setGraphicsEffect(nullptr);
    delete shield_;
    shield_ = nullptr;
  }
}

// The caller completes these settings: onTap and onNumberHeadings are left empty, so format
// buttons do nothing and the numbering button is absent until they are set.
DescriptionToolbarSettings commonEditSettings(AutoNumberController& controller, bool fieldFocused,
                                              const DescriptionSession& session) {
  DescriptionToolbarSettings s;
  // Text of only spaces and line breaks counts as empty.
  const bool hasText = !QStringView(controller.text()).trimmed().isEmpty();
  s.formatEnabled = fieldFocused;
  s.canPolish = hasText;
  s.showFormatButtons = true;
  s.showAiButton = false;
  s.showUndoRedo = true;
  s.canNumberHeadings = hasText;
  s.undoController = session.undo();
  // The callbacks keep a plain pointer, so the controller must outlive every copy of these
  // settings.
  AutoNumberController* c = &controller;
  s.onSelectLines = [c] { DescriptionEditOps::selectLines(*c); };
  s.onDeleteLines = [c] { DescriptionEditOps::deleteLines(*c); };
  return s;
}

}  // namespace vostrel::app
