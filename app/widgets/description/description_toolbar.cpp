/*
 * Builds the row of buttons from one static table and a settings struct. setSettings is the single
 * way in: it swaps the signal connections, stores the settings and calls rebuild, which throws
 * away the current widgets and makes new ones. A change in the AI status triggers a full rebuild,
 * because the AI button's enabled state depends on it, while a change in the undo history only
 * flips two enabled flags through refreshHistory. Clicks go out through the callbacks or to the
 * undo controller. The settings hold plain pointers to both controllers, so these must outlive the
 * toolbar or be replaced through setSettings first.
 */
#include "app/widgets/description/description_toolbar.h"

#include <QAbstractButton>
#include <QPainter>
#include <QPainterPath>

#include "app/services/description_undo.h"
#include "app/status/status_island_controller.h"
#include "app/widgets/flow_layout.h"
#include "app/widgets/status_island.h"

namespace vostrel::app {

namespace {

constexpr int kGap = 6;
constexpr int kButtonHeight = 30;
constexpr int kButtonPaddingX = 10;
constexpr int kButtonRadius = 6;
constexpr int kLabelPixels = 13;
// Colours are written 0xAARRGGBB with full alpha, and are painted through QColor::fromRgba, which
// keeps the alpha byte.
constexpr QRgb kEnabledText = 0xFF333333;
constexpr QRgb kEnabledFill = 0xFFFFFFFF;
constexpr QRgb kEnabledBorder = 0xFFDDDDDD;
constexpr QRgb kDisabledText = 0xFFBDBDBD;
constexpr QRgb kDisabledFill = 0xFFF5F5F5;
constexpr QRgb kDisabledBorder = 0xFFEEEEEE;
constexpr QRgb kDeleteText = 0xFFE53935;
constexpr QRgb kDeleteBorder = 0xFFFFCDD2;
constexpr QRgb kAiFrom = 0xFF7C4DFF;
constexpr QRgb kAiTo = 0xFF536DFE;
constexpr QRgb kAiDisabled = 0xFFBDBDBD;

// One framed button of the toolbar; a disabled one does nothing.
class ToolbarButton final : public QAbstractButton {
 public:
  enum class Look { plain, danger, ai };
  ToolbarButton(const QString& name, const QString& label, const QString& tooltip, Look look, QWidget* parent)
      : QAbstractButton(parent), look_(look) {
    setObjectName(name);
    setText(label);
    setToolTip(tooltip);
    // A click must not take keyboard focus from the text field: commonEditSettings derives
    // formatEnabled from that focus, so a button that took it could switch itself off.
    setFocusPolicy(Qt::NoFocus);
    setCursor(Qt::PointingHandCursor);
    QFont f = font();
    f.setPixelSize(kLabelPixels);
    f.setBold(true);
    setFont(f);
  }
  // The width follows the bold 13-pixel font set in the constructor: a label 20 pixels wide gives
  // 20 + 2 * 10 = 40 by 30.
  QSize sizeHint() const override {
    return {QFontMetrics(font()).horizontalAdvance(text()) + 2 * kButtonPaddingX, kButtonHeight};
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath box;
    // The half-pixel inset puts the centre of the 1-pixel border on pixel centres; on the bare
    // rectangle the antialiased line would smear over two pixels and lose its outer half to
    // clipping.
    box.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), kButtonRadius, kButtonRadius);
    const bool on = isEnabled();
    if (look_ == Look::ai) {
      if (on) {
        QLinearGradient g(0, 0, width(), 0);
        g.setColorAt(0, QColor::fromRgba(kAiFrom));
        g.setColorAt(1, QColor::fromRgba(kAiTo));
        p.fillPath(box, g);
      } else {
        p.fillPath(box, QColor::fromRgba(kAiDisabled));
      }
      p.setPen(Qt::white);
    } else {
      p.fillPath(box, QColor::fromRgba(on ? kEnabledFill : kDisabledFill));
      // Disabled is tested before the look, so a disabled delete button is grey like the others
      // and shows red only while it can be used.
      const QRgb border = !on ? kDisabledBorder : look_ == Look::danger ? kDeleteBorder : kEnabledBorder;
      p.strokePath(box, QPen(QColor::fromRgba(border), 1));
      p.setPen(QColor::fromRgba(!on ? kDisabledText : look_ == Look::danger ? kDeleteText : kEnabledText));
    }
    p.drawText(rect(), Qt::AlignCenter, text());
  }

 private:
  Look look_;
};

}  // namespace

// Row order is display order, and a row's index also becomes part of its button's object name, so
// inserting a row renames the format buttons after it. The insertText of the numbering and AI rows
// never reaches onTap, since rebuild gives those two types callbacks of their own.
const std::vector<ToolbarButtonDef>& toolbarButtonDefs() {
  using T = ToolbarButtonType;
  static const std::vector<ToolbarButtonDef> defs{
      {QStringLiteral("H₁"), QStringLiteral("# "), T::lineStart, QStringLiteral("一级标题")},
      {QStringLiteral("H₂"), QStringLiteral("## "), T::lineStart, QStringLiteral("二级标题")},
      {QStringLiteral("编号"), QString(), T::headingNumber, QStringLiteral("全文标题编号（H1–H3）")},
      {QStringLiteral("`"), QStringLiteral("`"), T::inlineWrap, QStringLiteral("行内代码")},
      {QStringLiteral("~~~"), QStringLiteral("~~"), T::inlineWrap, QStringLiteral("中划线")},
      {QStringLiteral("```"), QStringLiteral("```\n"), T::lineStart, QStringLiteral("代码块")},
      {QStringLiteral("❝"), QStringLiteral("> "), T::lineStart, QStringLiteral("引用")},
      {QStringLiteral("•"), QStringLiteral("- "), T::bulletList, QStringLiteral("无序列表")},
      {QStringLiteral("1."), QStringLiteral("1. "), T::orderedList, QStringLiteral("有序列表")},
      {QStringLiteral("✨ AI"), QStringLiteral("__AI_POLISH__"), T::aiAction,
       QStringLiteral("AI 润色（整段重排，先预览再应用）")},
  };
  return defs;
}

DescriptionToolbar::DescriptionToolbar(DescriptionToolbarSettings settings, QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("descriptionToolbar"));
  // The layout has to exist before setSettings runs, because rebuild uses layout() without a null
  // check.
  new FlowLayout(kGap, kGap, this);
  setSettings(std::move(settings));
}

// The old connections are cut before the settings are replaced, so a former controller can no
// longer trigger a refresh. On the first call both connections are empty and disconnecting them
// does nothing.
void DescriptionToolbar::setSettings(DescriptionToolbarSettings settings) {
  disconnect(undoConnection_);
  disconnect(aiConnection_);
  settings_ = std::move(settings);
  if (settings_.undoController)
    undoConnection_ = connect(settings_.undoController, &DescriptionUndoController::changed, this,
                              &DescriptionToolbar::refreshHistory);
  if (settings_.aiStatusController)
    aiConnection_ =
        connect(settings_.aiStatusController, &StatusIslandController::changed, this, &DescriptionToolbar::rebuild);
  rebuild();
}

// Every state other than idle counts as running, and without a status controller the answer is
// false.
bool DescriptionToolbar::aiRunning() const {
  return settings_.aiStatusController && settings_.aiStatusController->state() != StatusIslandState::idle;
}

// Returns null for a button the current settings leave out; refreshHistory relies on that.
QAbstractButton* DescriptionToolbar::button(const QString& name) const {
  return findChild<QAbstractButton*>(name);
}

void DescriptionToolbar::rebuild() {
  QLayout* flow = layout();
  while (QLayoutItem* item = flow->takeAt(0)) {
    // A button may be rebuilding the toolbar from its own click: it goes later, out of sight.
    if (QWidget* w = item->widget()) {
      w->hide();
      // Detaching takes the old button out of the toolbar's children at once. Until its deferred
      // deletion it would otherwise still be found by button(), which could return it in place of
      // the new one of the same name.
      w->setParent(nullptr);
      w->deleteLater();
    }
    // takeAt hands the layout item over to the caller, and deleting it leaves its widget alone.
    delete item;
  }
  const auto& s = settings_;
  // Each button keeps its own copy of the callback, so a click that replaces settings_ does not
  // destroy the function it is running in. An empty callback leaves a button that can be clicked
  // without effect.
  auto add = [&](ToolbarButton* b, bool enabled, std::function<void()> onClick) {
    b->setEnabled(enabled);
    connect(b, &QAbstractButton::clicked, this, [onClick = std::move(onClick)] {
      if (onClick) onClick();
    });
    flow->addWidget(b);
    // Shown at once: a toolbar rebuilt while on screen would otherwise wait a turn of the loop
    // with no buttons and no height.
    b->show();
  };
  const auto& defs = toolbarButtonDefs();
  for (std::size_t i = 0; i < defs.size(); ++i) {
    const ToolbarButtonDef& d = defs[i];
    // The AI row is handled before the showFormatButtons test, so it can appear while the format
    // buttons are hidden.
    if (d.type == ToolbarButtonType::aiAction) {
      if (!s.showAiButton) continue;
      auto* ai = new ToolbarButton(QStringLiteral("toolbar-ai"), d.label, d.tooltip, ToolbarButton::Look::ai, this);
      add(ai, s.canPolish && !aiRunning(), s.onAiPolish);
      // The status island sits right after the AI button and is made anew with it on each rebuild.
      if (s.aiStatusController) {
        auto* island = new StatusIsland(*s.aiStatusController, StatusIslandStyle::assistant(), true, true, this);
        flow->addWidget(island);
        island->show();
      }
      continue;
    }
    if (!s.showFormatButtons) continue;
    if (d.type == ToolbarButtonType::headingNumber) {
      // The callback decides whether the numbering button exists; canNumberHeadings only decides
      // whether it is enabled.
      if (!s.onNumberHeadings) continue;
      add(new ToolbarButton(QStringLiteral("toolbar-number-headings"), d.label, d.tooltip, ToolbarButton::Look::plain,
                            this),
          s.canNumberHeadings, s.onNumberHeadings);
      continue;
    }
    // The number is the row in the whole table, not a count of format buttons: H₁ is
    // toolbar-format-0 and the inline code button toolbar-format-3, while no button is named
    // toolbar-format-2 because that row is the numbering one.
    add(new ToolbarButton(QStringLiteral("toolbar-format-%1").arg(i), d.label, d.tooltip, ToolbarButton::Look::plain,
                          this),
        s.formatEnabled, [onTap = s.onTap, d] {
          if (onTap) onTap(d);
        });
  }
  if (s.showUndoRedo && s.undoController) {
    DescriptionUndoController* undo = s.undoController;
    add(new ToolbarButton(QStringLiteral("toolbar-undo"), QStringLiteral("↶"), QStringLiteral("撤销"),
                          ToolbarButton::Look::plain, this),
        undo->canUndo(), [undo] { undo->undo(); });
    add(new ToolbarButton(QStringLiteral("toolbar-redo"), QStringLiteral("↷"), QStringLiteral("重做"),
                          ToolbarButton::Look::plain, this),
        undo->canRedo(), [undo] { undo->redo(); });
  }
  // Both callbacks are needed for either button to appear. The pair ignores showFormatButtons but
  // shares formatEnabled with the format buttons.
  if (s.onSelectLines && s.onDeleteLines) {
    add(new ToolbarButton(QStringLiteral("toolbar-select-line"), QStringLiteral("选行"), QStringLiteral("选择整行"),
                          ToolbarButton::Look::plain, this),
        s.formatEnabled, s.onSelectLines);
    add(new ToolbarButton(QStringLiteral("toolbar-delete-line"), QStringLiteral("删行"),
                          QStringLiteral("删除整行（可撤销）"), ToolbarButton::Look::danger, this),
        s.formatEnabled, s.onDeleteLines);
  }
  // The new set of buttons may wrap into a different number of rows, so the parent layout is told
  // to ask for the size again.
  updateGeometry();
}

// The undo controller needs no null check here: the two buttons are built only when it is set, and
// buttons of earlier settings are no longer children.
void DescriptionToolbar::refreshHistory() {
  if (auto* undo = button(QStringLiteral("toolbar-undo"))) undo->setEnabled(settings_.undoController->canUndo());
  if (auto* redo = button(QStringLiteral("toolbar-redo"))) redo->setEnabled(settings_.undoController->canRedo());
}

}  // namespace vostrel::app
