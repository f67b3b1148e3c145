/*
 * Builds the inline description editor and keeps its parts in step. The field writes into the
 * caller's controller, the session watches that text for saving and drafts, and the preview
 * renders the controller's storage text. Changes of the session, the AI status and the field's
 * focus all end in refresh(), which syncs buttons, banner and toolbars. The session has to exist
 * before the widgets that are built on it, and the field and toolbar have to go before it. The
 * field's height is its own until the grip is dragged, then `manualHeight_` rules.
 */
#include "app/widgets/description/description_editor.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "app/editor/description_edit_ops.h"
#include "app/nav/nav_tracking.h"
#include "app/ui/plain_label.h"
#include "app/ui/theme.h"
#include "app/widgets/app_snackbar.h"
#include "app/widgets/banners.h"
#include "app/widgets/description/description_chrome.h"
#include "app/widgets/description/line_numbers.h"
#include "app/widgets/description/session_controls.h"
#include "app/widgets/markdown/description_preview.h"
#include "app/widgets/mention/mention_text_field.h"
#include "app/widgets/status_island.h"

namespace vostrel::app {

namespace {

// The small grey grip at the text area's bottom right; a vertical drag resizes the field.
class DragHandle final : public QWidget {
 public:
  DragHandle(DescriptionEditor& editor, QWidget* parent) : QWidget(parent), editor_(editor) {
    setObjectName(QStringLiteral("descriptionDragHandle"));
    setFixedSize(18, 12);
    setCursor(Qt::SizeVerCursor);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor::fromRgba(theme::kGrey500), 1.2));
    p.drawLine(QPointF(3, 4.5), QPointF(15, 4.5));
    p.drawLine(QPointF(6, 8.5), QPointF(12, 8.5));
  }
  void mousePressEvent(QMouseEvent* e) override {
    if (e->button() != Qt::LeftButton) return;
    // Global coordinates, because the handle itself moves as the field grows and a local y would
    // shift with it. Each move sends only the step since the last one: pressed at 500 and moved to
    // 510, then 513, gives 10 and then 3.
    last_ = e->globalPosition().y();
    editor_.beginDrag();
  }
  void mouseMoveEvent(QMouseEvent* e) override {
    // A move event names no single button, so the held ones are checked.
    if (!(e->buttons() & Qt::LeftButton)) return;
    const double y = e->globalPosition().y();
    editor_.dragBy(y - last_);
    last_ = y;
  }

 private:
  DescriptionEditor& editor_;
  double last_ = 0;
};

}  // namespace

DescriptionEditor::DescriptionEditor(AutoNumberController& controller, DescriptionEditorOptions options,
                                     QWidget* parent)
    : QWidget(parent), controller_(controller), options_(std::move(options)) {
  setObjectName(QStringLiteral("descriptionEditor"));
  // Kept as a plain pointer for the editor's whole life, so the context must outlive the editor.
  context_ = &descriptionContextOr(options_.context);
  DescriptionSessionSpec spec;
  spec.logTag = "[DescEditor]";
  spec.baseline = options_.baseline;
  spec.draftKey = options_.draftKey;
  spec.onSave = options_.onSave;
  spec.draftCalls = context_->draftCalls;
  // A context without a fetch call cannot bring drafts back, so the session is given no draft key.
  if (!spec.draftCalls.fetch) spec.draftKey.reset();
  session_ = std::make_unique<DescriptionSession>(controller_, std::move(spec), *context_->timers);
  // Any value but 1 opens the edit tab: 5 becomes 0.
  tabIndex_ = options_.initialTab == 1 ? 1 : 0;

  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(theme::kSpaceXS);
  auto* header = new QWidget(this);
  buildHeader(header);
  column->addWidget(header);

  box_ = new FramedBox(this);
  auto* boxColumn = new QVBoxLayout(box_);
  // Room for the focus ring, so the field never paints over it.
  boxColumn->setContentsMargins(theme::kFocusRingWidth, theme::kFocusRingWidth, theme::kFocusRingWidth,
                                theme::kFocusRingWidth);
  boxColumn->setSpacing(0);
  body_ = new QWidget(box_);
  body_->setObjectName(QStringLiteral("descriptionBody"));
  auto* bodyColumn = new QVBoxLayout(body_);
  bodyColumn->setContentsMargins(0, 0, 0, 0);
  tabs_ = new QStackedWidget(body_);
  bodyColumn->addWidget(tabs_);
  boxColumn->addWidget(body_);
  column->addWidget(box_);
  buildEditTab();
  buildPreviewTab();
  // Needs the toggle, the preview and both tabs, so it follows all three builders.
  showTab();

  // Connected after the build, because refresh() uses the field and the toolbar without a null
  // check.
  connect(session_.get(), &DescriptionSession::changed, this, &DescriptionEditor::refresh);
  // A request into the field is dropped while the preview is shown, since the field is hidden
  // then. A request to leave clears only the field's own focus, never that of another widget.
  connect(session_.get(), &DescriptionSession::focusRequested, this, [this](bool intoField) {
    if (intoField) {
      if (tabIndex_ == 0) field_->setFocus(Qt::OtherFocusReason);
    } else if (field_->hasFocus()) {
      field_->clearFocus();
    }
  });
  if (options_.aiStatusController)
    connect(options_.aiStatusController, &StatusIslandController::changed, this, &DescriptionEditor::refresh);
  // The preview shows the text as it is now: a polish accepted from it, or a cancel, changes it.
  connect(&controller_, &MentionEditingController::changed, this, [this] {
    // While the edit tab is shown nothing is rendered; showTab() loads the text on the switch.
    if (!closing_ && tabIndex_ == 1) preview_->setStorageText(controller_.toStorageText());
  });
  (void)session_->start(field_);
  // Sets the first state even if the session's start signals no change.
  refresh();
}

DescriptionEditor::~DescriptionEditor() {
  // Set first: deleting the children below still sends focus and resize events through
  // eventFilter(), which must not touch widgets that are half gone.
  closing_ = true;
  // The field and the toolbar go before the session whose undo history they hold; the
  // session's close still sends the draft its timer owed.
  session_->close();
  // The overlay was built on the field, so it goes before the box that owns the field.
  overlay_.reset();
  // Deleted by hand because QWidget's destructor would delete the children only after the members,
  // the session among them, are gone. The null that follows makes a late refresh() return at once.
  delete box_;
  box_ = nullptr;
  session_.reset();
}

void DescriptionEditor::buildHeader(QWidget* header) {
  auto* row = new QHBoxLayout(header);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(theme::kSpaceS);
  label_ = plainLabel(options_.label, header);
  label_->setObjectName(QStringLiteral("descriptionLabel"));
  theme::setTextRole(label_, theme::TextRole::secondary);
  label_->setVisible(!options_.label.isEmpty());
  row->addWidget(label_);
  island_ = new StatusIsland(session_->draftStatus(), StatusIslandStyle::standard(), false, true, header);
  island_->setObjectName(QStringLiteral("descriptionDraftIsland"));
  row->addWidget(island_);
  row->addStretch(1);
  saveCancel_ = saveCancelPair(*session_, QStringLiteral("inline"), header);
  row->addWidget(saveCancel_.cancel);
  row->addWidget(saveCancel_.save);
  toggle_ = new FramedTextButton(QString(), QColor::fromRgba(theme::kPrimaryText), header);
  toggle_->setObjectName(QStringLiteral("descriptionTabToggle"));
  toggle_->setVisible(options_.showTabs);
  connect(toggle_, &QAbstractButton::clicked, this, &DescriptionEditor::toggleTab);
  row->addWidget(toggle_);
  if (options_.trailing) {
    // The header becomes the owner, so the widget is deleted with the editor and the caller must
    // not keep it longer.
    options_.trailing->setParent(header);
    row->addWidget(options_.trailing);
  }
}

// Builds the field, its grip and the toolbar below. The session must exist already, as the undo
// scope and the toolbar settings take from it.
void DescriptionEditor::buildEditTab() {
  editTab_ = new QWidget(tabs_);
  auto* column = new QVBoxLayout(editTab_);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  textArea_ = new QWidget(editTab_);
  auto* areaColumn = new QVBoxLayout(textArea_);
  areaColumn->setContentsMargins(theme::kSpaceXS, theme::kSpaceXS, theme::kSpaceXS, theme::kSpaceXS);
  MentionTextFieldOptions fo;
  fo.minLines = 2;
  fo.maxLines = 12;
  // The field's own undo is off, so that the session's history, tied to the field through
  // DescriptionUndoScope, is the one in use.
  fo.widgetUndo = false;
  fo.placeholder = options_.hintText;
  field_ = new MentionTextField(controller_, fo, textArea_);
  field_->setFrameShape(QFrame::NoFrame);
  theme::setBareField(field_);
  field_->setManualHeight(std::nullopt);  // sized again without the frame
  field_->setObjectName(QStringLiteral("descriptionField"));
  if (auto* undo = session_->undo()) new DescriptionUndoScope(*undo, *field_);
  // Reports focus changes, on which the toolbar's settings depend.
  field_->installEventFilter(this);
  areaColumn->addWidget(field_);
  // With neither source there is nothing to suggest; `overlay_` then stays null, and so does
  // mentionOverlay().
  if (context_->mentions.teammates || context_->mentions.recentTasks)
    overlay_ = std::make_unique<MentionSuggestionOverlay>(*field_, context_->mentions);
  // Left out of the layout on purpose: it floats over the field's corner, and eventFilter() places
  // it at each resize of the text area.
  handle_ = new DragHandle(*this, textArea_);
  textArea_->installEventFilter(this);
  column->addWidget(textArea_);
  column->addWidget(thinRule(editTab_));
  toolbar_ = new DescriptionToolbar(editSettings(), editTab_);
  column->addWidget(toolbar_);
  tabs_->addWidget(editTab_);
}

void DescriptionEditor::buildPreviewTab() {
  previewTab_ = new QWidget(tabs_);
  auto* column = new QVBoxLayout(previewTab_);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  DescriptionPreviewOptions po;
  po.selectable = true;
  po.renderMermaid = true;
  // The callbacks are handed to another object, so they hold a pointer that turns null once the
  // editor is gone.
  QPointer<DescriptionEditor> self(this);
  po.onTapTask = [self](const QString& uuid) {
    if (self && self->context_->getTask) (void)openTaskRef(self, uuid.toStdString(), self->context_->getTask);
  };
  po.onTapMember = [self](const QString& uuid) {
    if (self && self->context_->openMember) self->context_->openMember(self, uuid.toStdString());
  };
  // Starts empty; showTab() and the controller's `changed` signal fill it.
  preview_ = new DescriptionPreviewBody(QString(), std::move(po), previewTab_);
  preview_->setObjectName(QStringLiteral("descriptionPreview"));
  column->addWidget(preview_);
  if (options_.onAiPolish) {
    column->addWidget(thinRule(previewTab_));
    previewToolbar_ = new DescriptionToolbar(previewSettings(), previewTab_);
    previewToolbar_->setObjectName(QStringLiteral("descriptionPreviewToolbar"));
    column->addWidget(previewToolbar_);
  }
  // Takes up spare height, so the toolbar stays right below the text.
  column->addStretch(1);
  tabs_->addWidget(previewTab_);
}

// A snapshot: the toolbar learns of later changes only when refresh() hands it a new one. The
// const_cast is needed because the callbacks change the editor.
DescriptionToolbarSettings DescriptionEditor::editSettings() const {
  DescriptionToolbarSettings s = commonEditSettings(controller_, field_ && field_->hasFocus(), *session_);
  QPointer<DescriptionEditor> self(const_cast<DescriptionEditor*>(this));
  s.onNumberHeadings = [self] {
    if (self) self->numberHeadings();
  };
  s.onTap = [self](const ToolbarButtonDef& def) {
    if (self) self->onToolbarTap(def);
  };
  return s;
}

DescriptionToolbarSettings DescriptionEditor::previewSettings() const {
  DescriptionToolbarSettings s;
  const bool idle = !options_.aiStatusController || options_.aiStatusController->state() == StatusIslandState::idle;
  s.formatEnabled = true;
  // Blank text cannot be polished: two spaces and a newline trim to nothing. A polish already
  // under way blocks a second one; without a status controller the AI counts as idle.
  s.canPolish = !QStringView(controller_.text()).trimmed().isEmpty() && idle;
  s.showFormatButtons = false;
  s.showAiButton = true;
  s.showUndoRedo = false;
  s.canNumberHeadings = true;
  s.onTap = [](const ToolbarButtonDef&) {};
  s.onAiPolish = options_.onAiPolish;
  s.aiStatusController = options_.aiStatusController;
  return s;
}

// Except for the AI action, the cases change the controller's text, so they act on the caller's
// text directly. There is no default, so a compiler that warns about unhandled enum values points
// here when a type is added.
void DescriptionEditor::onToolbarTap(const ToolbarButtonDef& def) {
  switch (def.type) {
    case ToolbarButtonType::aiAction:
      if (options_.onAiPolish) options_.onAiPolish();
      break;
    case ToolbarButtonType::orderedList: DescriptionEditOps::renumberOrderedList(controller_); break;
    case ToolbarButtonType::bulletList: DescriptionEditOps::normalizeBulletList(controller_); break;
    case ToolbarButtonType::lineStart: DescriptionEditOps::insertLineStart(controller_, def.insertText); break;
    case ToolbarButtonType::headingNumber: numberHeadings(); break;
    case ToolbarButtonType::inlineWrap: DescriptionEditOps::insertInline(controller_, def.insertText); break;
  }
}

void DescriptionEditor::numberHeadings() {
  if (!DescriptionEditOps::numberHeadings(controller_)) showAppSnackBar(this, QStringLiteral("正文里没有 H1–H3 标题"));
}

// Asks about visibility relative to the editor, so the answer is right even while the editor or
// its window is not on screen.
QAbstractButton* DescriptionEditor::saveButton() const {
  return saveCancel_.save->isVisibleTo(const_cast<DescriptionEditor*>(this)) ? saveCancel_.save : nullptr;
}

QAbstractButton* DescriptionEditor::cancelButton() const {
  return saveCancel_.cancel->isVisibleTo(const_cast<DescriptionEditor*>(this)) ? saveCancel_.cancel : nullptr;
}

QAbstractButton* DescriptionEditor::tabToggle() const {
  return options_.showTabs ? toggle_ : nullptr;
}

// The index changes first, as showTab() and refresh() read it. The height is measured last, when
// the edit tab is current again.
void DescriptionEditor::toggleTab() {
  if (options_.tabNavControl) NavTracking::tap(*options_.tabNavControl);
  tabIndex_ = tabIndex_ == 1 ? 0 : 1;
  showTab();
  refresh();
  if (tabIndex_ == 0) measureMinHeight();
}

void DescriptionEditor::showTab() {
  if (tabIndex_ == 1) {
    // Loaded before the page is switched, so the preview never appears with old text.
    preview_->setStorageText(controller_.toStorageText());
    tabs_->setCurrentWidget(previewTab_);
  } else {
    tabs_->setCurrentWidget(editTab_);
  }
  // The stack is as tall as the tab it shows.
  editTab_->setSizePolicy(QSizePolicy::Preferred, tabIndex_ == 0 ? QSizePolicy::Preferred : QSizePolicy::Ignored);
  // A stacked widget asks for the largest of its pages; a page whose vertical policy is Ignored
  // counts as zero high. Without this a long preview would stretch the edit tab.
  previewTab_->setSizePolicy(QSizePolicy::Preferred, tabIndex_ == 1 ? QSizePolicy::Preferred : QSizePolicy::Ignored);
  tabs_->adjustSize();
  // Names the tab a click leads to, not the one shown.
  toggle_->setText(tabIndex_ == 1 ? QStringLiteral("编辑") : QStringLiteral("预览"));
  toggle_->updateGeometry();
}

void DescriptionEditor::refresh() {
  // The box is null while the editor is being destroyed, and nothing below may be touched then.
  if (!box_) return;
  saveCancel_.sync(options_.showInlineSave && session_->isDirty(), *session_);
  draft_.sync(*session_, context_->timers, box_, body_);

  // Views, not trimmed copies: this runs on every change, and a long text would be copied each time.
  const Flags flags{field_->hasFocus(), !QStringView(controller_.text()).trimmed().isEmpty(),
                    !options_.aiStatusController ||
                        options_.aiStatusController->state() == StatusIslandState::idle};
  // The toolbars get new settings only when a flag flips: the first letter in an empty text does
  // it, the second does not. The first call always passes, as `shownFlags_` is still empty. Other
  // state read by editSettings() or previewSettings() is handed on only at such a flip, so what
  // the toolbars must follow from here belongs in Flags.
  if (shownFlags_ != flags) {
    shownFlags_ = flags;
    toolbar_->setSettings(editSettings());
    if (previewToolbar_) previewToolbar_->setSettings(previewSettings());
  }
}

// Only watches: returning false lets the field and the text area handle their events as usual.
bool DescriptionEditor::eventFilter(QObject* watched, QEvent* event) {
  if (closing_) return false;
  if (watched == field_ && (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut)) {
    // Later: focus also moves while the window is taken down, when no button may be made.
    QMetaObject::invokeMethod(this, &DescriptionEditor::refresh, Qt::QueuedConnection);
  } else if (watched == textArea_ && event->type() == QEvent::Resize) {
    // Two pixels off the corner: in a 400 by 100 text area the 18 by 12 handle sits at (380, 86).
    handle_->move(textArea_->width() - handle_->width() - 2, textArea_->height() - handle_->height() - 2);
    handle_->raise();
  }
  return false;
}

void DescriptionEditor::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // Only the first showing measures; a later hide and show leaves the minimum alone.
  if (measured_) return;
  measured_ = true;
  measureMinHeight();
}

// Takes the field's present height as the floor for dragging. The preview tab is skipped, since
// the field is hidden there, and a height of 0 keeps the former value, at first kStartMinHeight.
void DescriptionEditor::measureMinHeight() {
  if (tabIndex_ != 0) return;
  const int h = field_->height();
  if (h > 0) minHeight_ = h;
}

int DescriptionEditor::dragLimit() const {
  // Read anew at each step, so the limit follows the window's size.
  return window()->height() / 2;
}

// Starts from the height on screen. If the text has grown the field to 120 over a minimum of 44, a
// step of 10 gives 130; without this it would jump to 54.
void DescriptionEditor::beginDrag() {
  if (manualHeight_) return;
  const int h = field_->height();
  if (h > 0) manualHeight_ = h;
}

// With a minimum of 44, a manual height of 100 and a window 800 high, a step of 350 stops at 400,
// one of 10.6 gives 111, and one of -60 falls below the minimum and drops the manual height. The
// next step then counts from the minimum.
void DescriptionEditor::dragBy(double dy) {
  const double next = manualHeight_.value_or(minHeight_) + dy;
  const int limit = dragLimit();
  if (next <= minHeight_) {
    manualHeight_.reset();
  } else if (next > limit) {
    manualHeight_ = limit;
  } else {
    manualHeight_ = int(std::lround(next));
  }
  applyHeight();
}

void DescriptionEditor::applyHeight() {
  // An empty value gives the sizing back to the field.
  field_->setManualHeight(manualHeight_);
}

void DescriptionEditor::log(const std::string& line) const {
  freshLogger().info("[DescEditor] " + line);
}

}  // namespace vostrel::app
