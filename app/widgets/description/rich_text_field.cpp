/*
 * Wraps the inline description editor for a form and adds a full-screen button and AI polish to
 * it. The constructor translates the field's options into the editor's options, and both extra
 * buttons lead back to openFullscreen and polish. The text lives in the caller's controller, which
 * the inline editor works on directly; the full-screen editor gets a copy as storage text and its
 * result is loaded back. The baseline, draft key and save callback are passed to both editors.
 */
#include "app/widgets/description/rich_text_field.h"

#include <QPainter>
#include <QVBoxLayout>

#include "app/ui/icons.h"
#include "app/ui/theme.h"
#include "app/widgets/description/description_context.h"
#include "app/widgets/description/description_editor.h"

namespace vostrel::app {

namespace {
// The grey full-screen icon, 18 pixels.
class FullscreenIconButton final : public QAbstractButton {
 public:
  explicit FullscreenIconButton(QWidget* parent) : QAbstractButton(parent) {
    setObjectName(QStringLiteral("richTextFullscreen"));
    setToolTip(QStringLiteral("全屏编辑"));
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::NoFocus);
    setFixedSize(24, 24);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Centres the 18-pixel icon in the 24-pixel button, leaving (24 - 18) / 2 = 3 pixels on each
    // side.
    const QRectF box((width() - 18) / 2.0, (height() - 18) / 2.0, 18, 18);
    icons::paint(p, icons::Icon::openInFull, box, QColor::fromRgba(underMouse() ? theme::kTextSecondary : theme::kGrey500));
  }
};
}  // namespace

// The initialisers depend on the member order in the class: context_ reads options_ and aiStatus_
// takes its timers from context_, so moving these members would read them before they are set.
RichTextField::RichTextField(AutoNumberController& controller, RichTextFieldOptions options, QWidget* parent)
    : QWidget(parent),
      controller_(controller),
      options_(std::move(options)),
      context_(&descriptionContextOr(options_.context)),
      aiStatus_(*context_->timers) {
  setObjectName(QStringLiteral("richTextField"));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  DescriptionEditorOptions o;
  o.label = options_.label;
  o.hintText = options_.hintText;
  o.initialTab = 0;
  o.showTabs = true;
  o.showInlineSave = true;
  o.baseline = options_.baseline;
  o.draftKey = options_.draftKey;
  o.onSave = options_.onSave;
  o.tabNavControl = options_.tabNavControl;
  o.context = context_;
  if (options_.showFullscreenButton) {
    fullscreen_ = new FullscreenIconButton(this);
    connect(fullscreen_, &QAbstractButton::clicked, this, [this] { (void)openFullscreen(); });
    o.trailing = fullscreen_;
  }
  // Without this option the editor gets neither the callback nor the status controller.
  if (options_.enableAiPolish) {
    o.onAiPolish = [this] { (void)polish(); };
    o.aiStatusController = &aiStatus_;
  }
  editor_ = new DescriptionEditor(controller_, std::move(o), this);
  column->addWidget(editor_);
}

// Qt deletes child widgets in the QWidget destructor, which runs after this class's members are
// gone. Leaving the editor to it would let the editor outlive aiStatus_, which it points to.
RichTextField::~RichTextField() {
  // The editor holds the island and the controller's listeners: it goes first.
  delete editor_;
  editor_ = nullptr;
  aiStatus_.dispose();
}

Future<Unit> RichTextField::openFullscreen() {
  // A second call while the editor is open does nothing, and its future is complete at once
  // instead of waiting for the editor to close.
  if (opening_) return Future<Unit>::done(ok());
  opening_ = true;
  if (options_.onOpenFullscreen) options_.onOpenFullscreen();
  FullscreenDescriptionExtras extras;
  extras.baseline = options_.baseline;
  extras.draftKey = options_.draftKey;
  extras.onSave = options_.onSave;
  extras.context = context_;
  const NavPage& page = options_.fullscreenNavPage ? *options_.fullscreenNavPage : NavPages::fullscreenDescription;
  // The field may be destroyed while the full-screen editor is open. The callback then skips the
  // field but still resolves the promise.
  QPointer<RichTextField> self(this);
  Promise<Unit> done;
  openFullscreenDescription(this, controller_.toStorageText(), page, false, std::move(extras))
      .then([self, done](const Result<std::optional<QString>>& text) {
        if (self) {
          self->opening_ = false;
          // Saved or not, the field holds what the full-screen editor held.
          if (text && *text) {
            self->controller_.loadStorage(**text);
            emit self->fullscreenClosed();
          }
        }
        // Resolved on failure too, so the future tells that the editor closed, not how.
        done.resolve(Unit{});
      });
  return done.future();
}

Future<Unit> RichTextField::polish() {
  if (!context_->polish.polish) return Future<Unit>::done(ok());
  QPointer<RichTextField> self(this);
  // The change is applied first so that the repaint shows it; only the repaint depends on the
  // field still being there.
  EditorRefresh refresh = [self](const std::function<void()>& change) {
    change();
    if (self) self->update();
  };
  return runAiPolish(this, controller_, options_.logTag, refresh, aiStatus_, options_.polishLabel, context_->polish,
                     aiPolishSheet());
}

}  // namespace vostrel::app
