/*
 * Shows one description full screen, as an editor or as a rendered preview, and hands the storage
 * text back when left. The controller holds the text, and the session built on it deals with the
 * baseline, drafts, undo and saving. Session and AI status changes lead to refresh(), which brings
 * buttons and toolbars up to date, while text changes lead to followText(), which renders the
 * preview again. showMode() applies a switch of page or of line numbers. While the screen is
 * hidden a preview is only marked as pending, then built on show or when its widgets are asked
 * for.
 */
#include "app/screens/description/fullscreen_description_screen.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include "app/channel/plugins.h"
#include "app/editor/description_edit_ops.h"
#include "app/editor/mention_text.h"
#include "app/support/markdown_blocks.h"
#include "app/ui/navigator.h"
#include "app/ui/plain_label.h"
#include "app/ui/theme.h"
#include "app/widgets/app_snackbar.h"
#include "app/widgets/banners.h"
#include "app/widgets/description/description_chrome.h"
#include "app/widgets/description/description_context.h"
#include "app/widgets/description/line_numbers.h"
#include "app/widgets/description/session_controls.h"
#include "app/widgets/markdown/description_preview.h"
#include "app/widgets/markdown/description_style.h"
#include "app/widgets/mention/mention_overlay.h"
#include "app/widgets/mention/mention_text_field.h"
#include "app/widgets/status_island.h"

namespace vostrel::app {

namespace {

constexpr std::string_view kRemarkPage = "page-cKOhebFNg0H1085q";

// Without a preferences store the switch still holds for the rest of the run.
bool& sessionLineNumbers() {
  // The constructor reads this only when there is no preferences store, but toggleLineNumbers()
  // writes it in both cases.
  static bool on = false;
  return on;
}

// The exit-full-screen mark: four corners pointing inwards.
class ExitFullscreenButton final : public QAbstractButton {
 public:
  explicit ExitFullscreenButton(QWidget* parent) : QAbstractButton(parent) {
    setObjectName(QStringLiteral("fullscreen-exit"));
    setToolTip(QStringLiteral("退出全屏"));
    setCursor(Qt::PointingHandCursor);
    // Without a focus policy a click leaves the keyboard focus where it was, so pressing the
    // button doesn't take it from the text field first.
    setFocusPolicy(Qt::NoFocus);
    setFixedSize(40, 40);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (underMouse()) {
      p.setPen(Qt::NoPen);
      p.setBrush(QColor::fromRgba(theme::kSurfaceVariant));
      p.drawEllipse(QRectF(rect()).adjusted(2, 2, -2, -2));
    }
    const double s = 14, a = 5;
    const QRectF icon((width() - s) / 2, (height() - s) / 2, s, s);
    p.setPen(QPen(QColor::fromRgba(theme::kTextPrimary), 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    // dx and dy are signs that send the two arms away from the corner point c, each a pixels long.
    auto corner = [&](QPointF c, double dx, double dy) {
      p.drawPolyline(QList<QPointF>{c + QPointF(dx * a, 0), c, c + QPointF(0, dy * a)});
    };
    // Traced for the 40-pixel button: the icon square runs from 13 to 27 and q is 5.32, so the top
    // left corner point lies at 18.32 and its arms reach back to 13.32. The arms therefore stay
    // inside the square, and the corner points face the middle.
    const double q = s * 0.38;
    corner(icon.topLeft() + QPointF(q, q), -1, -1);
    corner(icon.topRight() + QPointF(-q, q), 1, -1);
    corner(icon.bottomLeft() + QPointF(q, -q), -1, 1);
    corner(icon.bottomRight() + QPointF(-q, -q), 1, 1);
  }
};

DescriptionStyleSheet previewStyleSheet() {
  DescriptionStyleSheet sheet = descriptionMarkdownStyleSheet(descriptionTextStyle(24, 700), descriptionTextStyle(22, 700),
                                                              descriptionTextStyle(20, 600), descriptionTextStyle(16, 400));
  // The editor field takes its line height from the same constant, so changing it there changes
  // both modes together.
  sheet.lineHeight = FullscreenDescriptionScreen::kLineHeight;
  return sheet;
}

// Counts lines as an editor shows them: empty text is 1 line, and "a", newline, "b", newline is 3,
// because the last newline opens an empty line.
int lineCount(const QString& text) {
  return int(text.count(u'\n')) + 1;
}

}  // namespace

FullscreenDescriptionScreen::Copy FullscreenDescriptionScreen::copyFor(const NavPage& page) {
  // Only the remark page has its own wording; any other page id falls through to the task
  // description. The hint becomes the field's placeholder, and the log tag and label are passed on
  // by polish().
  if (page.id == kRemarkPage) return {QStringLiteral("写点什么…"), "[FullscreenRemark]", QStringLiteral("备注")};
  return {QStringLiteral("输入任务描述..."), "[FullDescEdit]", QStringLiteral("任务描述")};
}

// Gives the distance from a block's top to its first line of text, so that the number beside it
// can be lowered by as much. A block without a tag, or with a tag not named here, gets 0, and a
// table gets 2 plus the cell padding. When the renderer's paddings change, this has to follow or
// the numbers drift from their lines.
int FullscreenDescriptionScreen::previewNumberTopInset(const std::optional<QString>& tag) {
  namespace ds = description_style;
  if (!tag) return 0;
  // The renderer gives quotes no padding and code blocks their box padding; a table's first
  // line stands below the table's 1-pixel frame, the cell's 1-pixel edge and the cell padding.
  constexpr int kTableEdges = 2;
  if (*tag == u"blockquote") return 0;
  if (*tag == u"pre") return ds::kCodePadding;
  if (*tag == u"table") return kTableEdges + ds::kTableCellPadding;
  return 0;
}

// The order of the body matters. The session needs the controller, buildBar() needs the session
// for the draft island and the save and cancel buttons, and buildEditor() needs both the session
// and the installed column layout. Signals are connected once both pages exist, and showMode()
// comes last because it touches the bar and the pages.
FullscreenDescriptionScreen::FullscreenDescriptionScreen(const QString& initialText, const NavPage& page,
                                                         bool readOnly, FullscreenDescriptionExtras extras,
                                                         QWidget* parent)
    : QWidget(parent),
      context_(&descriptionContextOr(extras.context)),
      controller_(std::make_unique<AutoNumberController>()),
      page_(page),
      readOnly_(readOnly),
      extras_(std::move(extras)),
      copy_(copyFor(page)),
      aiStatus_(*context_->timers),
      initialText_(initialText),
      isPreview_(readOnly) {
  // A long text is turned into display text and pills off this thread; the field waits for it.
  controller_->loadStorageInBackground(initialText);
  setObjectName(QStringLiteral("fullscreenDescription"));
  setAutoFillBackground(true);
  setPalette(theme::surfacePalette(palette()));
  DescriptionSessionSpec spec;
  spec.logTag = "[FullDescEdit]";
  spec.baseline = extras_.baseline;
  // The draft key is passed on only for an editable screen whose context can fetch drafts;
  // otherwise the spec keeps its default.
  if (!readOnly_ && context_->draftCalls.fetch) spec.draftKey = extras_.draftKey;
  spec.onSave = extras_.onSave;
  spec.draftCalls = context_->draftCalls;
  spec.undo = !readOnly_;
  session_ = std::make_unique<DescriptionSession>(*controller_, std::move(spec), *context_->timers);

  if (context_->prefs) {
    // A switch that was never stored counts as off.
    showLineNumbers_ = context_->prefs->getBool(kFullscreenLineNumbersKey).value_or(false);
  } else {
    showLineNumbers_ = sessionLineNumbers();
  }

  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  auto* bar = new QWidget(this);
  bar->setObjectName(QStringLiteral("fullscreenBar"));
  bar->setFixedHeight(kBarHeight);
  buildBar(bar);
  column->addWidget(bar);
  column->addWidget(thinRule(this));
  if (!readOnly_) buildEditor();
  previewPage_ = new QWidget(this);
  auto* previewColumn = new QVBoxLayout(previewPage_);
  previewColumn->setContentsMargins(0, 0, 0, theme::kSpaceS);
  previewColumn->setSpacing(0);
  previewScroll_ = new QScrollArea(previewPage_);
  previewScroll_->setObjectName(QStringLiteral("fullscreenPreviewScroll"));
  previewScroll_->setFrameShape(QFrame::NoFrame);
  previewScroll_->setWidgetResizable(true);
  previewScroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // The ignored vertical policy keeps the content's height hint out of the column's layout, so the
  // area simply takes the space that the stretch gives it.
  previewScroll_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Ignored);
  previewColumn->addWidget(previewScroll_, 1);
  emptyText_ = plainLabel(QStringLiteral("暂无描述内容"), previewPage_);
  emptyText_->setObjectName(QStringLiteral("fullscreenEmpty"));
  emptyText_->setAlignment(Qt::AlignCenter);
  theme::setTextRole(emptyText_, theme::TextRole::tertiary);
  // The scroll area and this label have the same stretch, and buildPreview() shows exactly one of
  // them, so whichever is visible fills the page.
  previewColumn->addWidget(emptyText_, 1);
  if (!readOnly_) {
    previewToolbar_ = new DescriptionToolbar(previewSettings(), previewPage_);
    previewToolbar_->setObjectName(QStringLiteral("fullscreenPreviewToolbar"));
    previewColumn->addWidget(previewToolbar_);
  }
  column->addWidget(previewPage_, 1);

  connect(session_.get(), &DescriptionSession::changed, this, &FullscreenDescriptionScreen::refresh);
  // A read-only screen has no field, so a focus request does nothing there. Focus is cleared only
  // if the field holds it.
  connect(session_.get(), &DescriptionSession::focusRequested, this, [this](bool intoField) {
    if (!field_) return;
    if (intoField) {
      field_->setFocus(Qt::OtherFocusReason);
    } else if (field_->hasFocus()) {
      field_->clearFocus();
    }
  });
  connect(&aiStatus_, &StatusIslandController::changed, this, &FullscreenDescriptionScreen::refresh);
  // An accepted polish, a cancel or a loaded draft change the text under the preview too.
  connect(controller_.get(), &MentionEditingController::changed, this, &FullscreenDescriptionScreen::followText);
  // Esc leaves as the exit button does, with the text.
  new BackHandler(this, [this] {
    exit();
    return true;
  });

  // A read-only screen has a session too, for the island and the baseline, but it is never
  // started. Starting after the connections above lets refresh() and followText() see what the
  // start changes.
  if (field_) (void)session_->start(field_);
  // bufferLen is measured on trimmed storage text and initialTextLen on the text as given, so "ab"
  // with a trailing newline can log 3 and 2 without any edit.
  info("initState draftKey=" + extras_.draftKey.value_or("null") + " readOnly=" + (readOnly_ ? "true" : "false") +
       " hasDraftService=" + (session_->hasDrafts() ? "true" : "false") +
       " baselineSource=" + (session_->ownsBaseline() ? "owned" : "shared") +
       " initialTextLen=" + std::to_string(initialText_.size()) +
       " bufferLen=" + std::to_string(QStringView(controller_->toStorageText()).trimmed().size()) +
       " baselineLen=" + std::to_string(session_->baseline().storageView().size()));
  showMode();
}

FullscreenDescriptionScreen::~FullscreenDescriptionScreen() {
  // Set first, because deleting the pages can move the focus and raise signals; eventFilter() and
  // followText() return at once when they see it.
  closing_ = true;
  // The editors go before the controller, the session and the baseline they read.
  session_->close();
  overlay_.reset();
  // Left to the QWidget base class, the child pages would be deleted only after this class's
  // members were gone. The overlay refers to the field inside this page, so it is reset before it.
  // The pointers are cleared because refresh() stops at a null previewPage_ and the focus handler
  // at a null field_.
  delete editorPage_;
  editorPage_ = nullptr;
  field_ = nullptr;
  delete previewPage_;
  previewPage_ = nullptr;
  session_.reset();
  aiStatus_.dispose();
}

void FullscreenDescriptionScreen::info(const std::string& line) const {
  freshLogger().info("[FullDescEdit] " + line);
}

// Must run after the session is made. A read-only screen gets only the exit button, the draft
// island and the number switch; the copy, save, cancel and tab buttons are never created, so code
// that uses those has to test for null.
void FullscreenDescriptionScreen::buildBar(QWidget* bar) {
  bar->setAutoFillBackground(true);
  bar->setPalette(theme::surfacePalette(bar->palette()));
  auto* row = new QHBoxLayout(bar);
  row->setContentsMargins(theme::kSpaceS, 0, theme::kSpaceL, 0);
  row->setSpacing(theme::kSpaceS);
  exit_ = new ExitFullscreenButton(bar);
  connect(exit_, &QAbstractButton::clicked, this, &FullscreenDescriptionScreen::exit);
  row->addWidget(exit_);
  island_ = new StatusIsland(session_->draftStatus(), StatusIslandStyle::standard(), false, true, bar);
  island_->setObjectName(QStringLiteral("fullscreenDraftIsland"));
  row->addWidget(island_);
  row->addStretch(1);
  auto* numbers = new FramedTextButton(QStringLiteral("#"), QColor::fromRgba(theme::kTextTertiary), bar);
  numbers->setObjectName(QStringLiteral("fullscreen-line-numbers"));
  numbers->setToolTip(QStringLiteral("行号"));
  numbers->setSquare(32);
  numbers->setFont(theme::font(theme::Type::title, 600));
  numbers_ = numbers;
  connect(numbers_, &QAbstractButton::clicked, this, &FullscreenDescriptionScreen::toggleLineNumbers);
  row->addWidget(numbers_);
  if (!readOnly_) {
    copy_button_ = new FramedTextButton(QStringLiteral("复制"), QColor::fromRgba(theme::kTextSecondary), bar);
    copy_button_->setObjectName(QStringLiteral("fullscreen-copy"));
    connect(copy_button_, &QAbstractButton::clicked, this, &FullscreenDescriptionScreen::copyText);
    row->addWidget(copy_button_);
    saveCancel_ = saveCancelPair(*session_, QStringLiteral("fullscreen"), bar);
    row->addWidget(saveCancel_.cancel);
    row->addWidget(saveCancel_.save);
    tab_ = new FramedTextButton(QString(), QColor::fromRgba(theme::kPrimaryText), bar);
    tab_->setObjectName(QStringLiteral("fullscreen-tab"));
    // Reads isPreview_ at the time of the click, so the one button works in both directions.
    connect(tab_, &QAbstractButton::clicked, this, [this] { setPreview(!isPreview_); });
    row->addWidget(tab_);
  }
}

void FullscreenDescriptionScreen::buildEditor() {
  editorPage_ = new QWidget(this);
  editorPage_->setObjectName(QStringLiteral("fullscreenEditorPage"));
  auto* column = new QVBoxLayout(editorPage_);
  column->setContentsMargins(0, 0, 0, theme::kSpaceS);
  column->setSpacing(0);
  editingArea_ = new QWidget(editorPage_);
  editingArea_->setObjectName(QStringLiteral("fullscreenEditingArea"));
  auto* row = new QHBoxLayout(editingArea_);
  row->setContentsMargins(theme::kSpaceS, theme::kSpaceS, theme::kSpaceS, 0);
  row->setSpacing(0);
  MentionTextFieldOptions fo;
  // The field's own undo stays off because the session's undo is attached to it below; with both
  // on, one edit would be recorded in two histories.
  fo.widgetUndo = false;
  fo.placeholder = copy_.hint;
  fo.lineHeight = kLineHeight;
  // The field scrolls its text itself, by rows, and lays out only the rows in view: grown to the
  // text's height inside a scroll area, it would lay out every block of a long text at once.
  fo.scrollsItself = true;
  field_ = new MentionTextField(*controller_, fo, editingArea_);
  field_->setObjectName(QStringLiteral("fullscreenField"));
  field_->setFrameShape(QFrame::NoFrame);
  theme::setBareField(field_);
  field_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // A long text is still going in by pieces here: the font and the margin re-lay only the first.
  QFont f = field_->font();
  f.setPixelSize(kEditorPixels);
  field_->setFont(f);
  field_->document()->setDocumentMargin(0);
  if (auto* undo = session_->undo()) new DescriptionUndoScope(*undo, *field_);
  // Lets eventFilter() see the field gain and lose focus, on which the toolbar's settings depend.
  field_->installEventFilter(this);
  // The gutter is a sibling to the left of the field and reads from it, so both have to live and
  // die with editingArea_.
  gutter_ = new LineNumberGutter(*field_, editingArea_);
  row->addWidget(gutter_);
  row->addSpacing(LineNumberGutter::kRightGap);
  row->addWidget(field_, 1);
  connect(field_, &QPlainTextEdit::cursorPositionChanged, this, &FullscreenDescriptionScreen::followCaret);
  // With neither teammates nor recent tasks to suggest, no overlay is made and overlay_ stays
  // null.
  if (context_->mentions.teammates || context_->mentions.recentTasks)
    overlay_ = std::make_unique<MentionSuggestionOverlay>(*field_, context_->mentions);
  column->addWidget(editingArea_, 1);
  column->addWidget(thinRule(editorPage_));
  toolbar_ = new DescriptionToolbar(editSettings(), editorPage_);
  toolbar_->setObjectName(QStringLiteral("fullscreenToolbar"));
  column->addWidget(toolbar_);
  // The cast relies on the constructor having installed its QVBoxLayout already. Adding the page
  // here, before the preview page is added, puts both in the same place below the bar, where
  // showMode() shows one at a time.
  static_cast<QVBoxLayout*>(layout())->addWidget(editorPage_, 1);
}

// Only watches the field: returning false lets it handle the event itself. Qt drops the queued
// call if the screen is destroyed before it runs.
bool FullscreenDescriptionScreen::eventFilter(QObject* watched, QEvent* event) {
  if (closing_) return false;
  if (field_ && watched == field_ && (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut)) {
    // Later: focus also moves while the window is taken down, when no button may be made.
    QMetaObject::invokeMethod(this, &FullscreenDescriptionScreen::refresh, Qt::QueuedConnection);
  }
  return false;
}

void FullscreenDescriptionScreen::followCaret() {
  if (field_) field_->ensureCursorVisible();
}

QAbstractScrollArea* FullscreenDescriptionScreen::editorScroll() const {
  return field_;
}

LineNumberGutter* FullscreenDescriptionScreen::gutter() const {
  // Hands out the gutter only when the user could see it, so it is null in preview, with numbers
  // off and on a read-only screen.
  return gutter_ && showLineNumbers_ && !isPreview_ ? gutter_ : nullptr;
}

void FullscreenDescriptionScreen::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  buildPendingPreview();
}

// Const, with a cast inside, so that the const accessors below can force the build that a hidden
// screen has put off. The flag is cleared before building, so a call that comes back in during the
// build finds nothing to do.
void FullscreenDescriptionScreen::buildPendingPreview() const {
  if (!previewPending_) return;
  auto* self = const_cast<FullscreenDescriptionScreen*>(this);
  self->previewPending_ = false;
  self->buildPreview();
}

std::vector<LineNumberMark*> FullscreenDescriptionScreen::marks() const {
  buildPendingPreview();
  std::vector<LineNumberMark*> out;
  // An empty text leaves the scroll area without a widget, and the result is then an empty list.
  if (QWidget* w = previewScroll_->widget()) {
    for (auto* m : w->findChildren<LineNumberMark*>()) out.push_back(m);
  }
  // findChildren promises no reading order, so the marks are sorted by the line they stand for.
  std::sort(out.begin(), out.end(), [](auto* a, auto* b) { return a->number() < b->number(); });
  return out;
}

std::vector<QWidget*> FullscreenDescriptionScreen::previewBodies() const {
  buildPendingPreview();
  std::vector<QWidget*> out;
  if (QWidget* w = previewScroll_->widget()) {
    for (auto* b : w->findChildren<DescriptionPreviewBody*>()) out.push_back(b);
  }
  return out;
}

QAbstractButton* FullscreenDescriptionScreen::copyButton() const {
  return copy_button_;
}
QAbstractButton* FullscreenDescriptionScreen::saveButton() const {
  // isHidden() tells whether the button itself was hidden, not whether it is on screen, so this
  // also gives the right answer before the screen is shown.
  return saveCancel_.save && !saveCancel_.save->isHidden() ? saveCancel_.save : nullptr;
}
QAbstractButton* FullscreenDescriptionScreen::cancelButton() const {
  return saveCancel_.cancel && !saveCancel_.cancel->isHidden() ? saveCancel_.cancel : nullptr;
}
QAbstractButton* FullscreenDescriptionScreen::tabSwitch() const {
  return tab_;
}

DescriptionToolbarSettings FullscreenDescriptionScreen::editSettings() const {
  DescriptionToolbarSettings s = commonEditSettings(*controller_, field_ && field_->hasFocus(), *session_);
  // The toolbar keeps these callbacks, and one may run late; the QPointer turns null once the
  // screen is destroyed, which makes such a call do nothing.
  QPointer<FullscreenDescriptionScreen> self(const_cast<FullscreenDescriptionScreen*>(this));
  s.onNumberHeadings = [self] {
    if (self) self->numberHeadings();
  };
  s.onTap = [self](const ToolbarButtonDef& def) {
    if (self) self->onToolbarTap(def);
  };
  s.onAiPolish = [self] {
    if (self) (void)self->polish();
  };
  return s;
}

DescriptionToolbarSettings FullscreenDescriptionScreen::previewSettings() const {
  DescriptionToolbarSettings s;
  s.formatEnabled = true;
  // Polishing needs text that isn't blank and an idle status island, so a second run can't be
  // started from here while one is in progress.
  s.canPolish = !QStringView(controller_->text()).trimmed().isEmpty() && aiStatus_.state() == StatusIslandState::idle;
  s.showFormatButtons = false;
  s.showAiButton = true;
  s.showUndoRedo = false;
  s.canNumberHeadings = true;
  // The format buttons are hidden in preview, so a tap has nothing to do; polishing has its own
  // callback below.
  s.onTap = [](const ToolbarButtonDef&) {};
  QPointer<FullscreenDescriptionScreen> self(const_cast<FullscreenDescriptionScreen*>(this));
  s.onAiPolish = [self] {
    if (self) (void)self->polish();
  };
  s.aiStatusController = const_cast<StatusIslandController*>(&aiStatus_);
  return s;
}

void FullscreenDescriptionScreen::onToolbarTap(const ToolbarButtonDef& def) {
  // The text being converted is not in the controller yet: an edit would start from an empty one.
  if (controller_->loading()) return;
  switch (def.type) {
    case ToolbarButtonType::orderedList: DescriptionEditOps::renumberOrderedList(*controller_); break;
    case ToolbarButtonType::bulletList: DescriptionEditOps::normalizeBulletList(*controller_); break;
    case ToolbarButtonType::lineStart: DescriptionEditOps::insertLineStart(*controller_, def.insertText); break;
    case ToolbarButtonType::headingNumber: numberHeadings(); break;
    case ToolbarButtonType::aiAction: (void)polish(); break;
    case ToolbarButtonType::inlineWrap: DescriptionEditOps::insertInline(*controller_, def.insertText); break;
  }
}

void FullscreenDescriptionScreen::numberHeadings() {
  if (controller_->loading()) return;
  if (!DescriptionEditOps::numberHeadings(*controller_)) showAppSnackBar(this, QStringLiteral("正文里没有 H1–H3 标题"));
}

Future<Unit> FullscreenDescriptionScreen::polish() {
  // Without a polish call, or while the text is still loading, the answer is a future that is
  // already complete, so callers need no special case.
  if (!context_->polish.polish || controller_->loading()) return Future<Unit>::done(ok());
  QPointer<FullscreenDescriptionScreen> self(this);
  EditorRefresh refresh = [self](const std::function<void()>& change) {
    // The change goes first, so that refresh() works out the button states from the new text.
    change();
    if (self) self->refresh();
  };
  return runAiPolish(this, *controller_, copy_.logTag, refresh, aiStatus_, copy_.label, context_->polish,
                     aiPolishSheet());
}

void FullscreenDescriptionScreen::setPreview(bool preview) {
  // A read-only screen never leaves the preview, and asking for the current mode again doesn't
  // rebuild it.
  if (readOnly_ || preview == isPreview_) return;
  if (preview && context_->memStats) {
    // The length is taken now because the memory answer arrives later, when the text may have
    // changed. A failed answer leaves no breadcrumb.
    const std::string length = std::to_string(controller_->text().size());
    auto crumb = context_->breadcrumb;
    // The breadcrumb may speak through what opened the screen; a late answer after it closed is dropped.
    QPointer<FullscreenDescriptionScreen> self(this);
    context_->memStats().then([self, crumb, length](const Result<MemStats>& mem) {
      if (self && mem && crumb) crumb("markdown_preview_switch", "textLen=" + length + " heap=" + std::to_string(mem->heapMb) + "MB");
    });
  }
  isPreview_ = preview;
  showMode();
}

void FullscreenDescriptionScreen::followText() {
  // In edit mode nothing needs rendering, since showMode() builds a new preview on the next
  // switch.
  if (closing_ || !(readOnly_ || isPreview_)) return;
  // A change signal can come without a change of the storage text; building again would throw away
  // the widgets on screen for the same result.
  if (rendered_ && *rendered_ == controller_->toStorageText()) return;
  if (isVisible()) {
    buildPreview();
  } else {
    previewPending_ = true;
  }
}

void FullscreenDescriptionScreen::toggleLineNumbers() {
  showLineNumbers_ = !showLineNumbers_;
  // In preview this builds the page again, because numbered text is laid out as one row per block
  // and plain text as a single view.
  showMode();
  sessionLineNumbers() = showLineNumbers_;
  if (context_->prefs) (void)context_->prefs->setBool(kFullscreenLineNumbersKey, showLineNumbers_);
}

void FullscreenDescriptionScreen::exit() {
  // Read before anything is told of the exit, so the signal and the navigator get the same text.
  const QString storage = controller_->toStorageText();
  if (context_->breadcrumb)
    context_->breadcrumb("fullscreen_pop", "textLen=" + std::to_string(controller_->text().size()));
  emit exited(storage);
  if (Navigator* nav = Navigator::of(this)) {
    // Pops only if this screen is on top, so an exit asked for twice or from below another page
    // doesn't close the wrong one. pushFullscreenDescription() unpacks the popped value.
    if (nav->topWidget() == this) nav->pop(std::any(storage));
  }
}

void FullscreenDescriptionScreen::copyText() {
  // While a long text is converted the controller has no display text yet, so the plain text is
  // derived from the storage text instead.
  const QString display =
      controller_->loading() ? mentionToPlainText(controller_->toStorageText()) : controller_->text();
  if (context_->copyText) (void)context_->copyText(display);
  showAppSnackBar(this, QStringLiteral("已复制到剪贴板"), {std::nullopt, 1000, 0});
}

void FullscreenDescriptionScreen::showMode() {
  const bool preview = readOnly_ || isPreview_;
  if (editorPage_) editorPage_->setVisible(!preview);
  previewPage_->setVisible(preview);
  // In preview the gutter is hidden along with its page, so only the switch matters here.
  if (gutter_) gutter_->setVisible(showLineNumbers_);
  // Built once the screen is shown at its size: built before, every block's body would be laid
  // out at widths it is never shown at.
  previewPending_ = preview && !isVisible();
  if (preview && !previewPending_) buildPreview();
  if (tab_) {
    static_cast<FramedTextButton*>(tab_)->setText(preview ? QStringLiteral("编辑") : QStringLiteral("预览"));
    // The two labels can differ in width, so the bar's layout is asked to measure the button
    // again.
    tab_->updateGeometry();
  }
  auto* numbers = static_cast<FramedTextButton*>(numbers_);
  numbers->setColor(QColor::fromRgba(showLineNumbers_ ? theme::kPrimaryText : theme::kTextTertiary));
  numbers->setFill(showLineNumbers_ ? QColor::fromRgba(theme::kPrimaryContainer) : QColor());
  refresh();
}

void FullscreenDescriptionScreen::buildPreview() {
  const QString display = controller_->text();
  // Remembered even when the text turns out empty, since followText() compares against it to
  // decide whether to render again.
  rendered_ = controller_->toStorageText();
  info("markdown preview render begin textLen=" + std::to_string(display.size()) +
       " lineCount=" + std::to_string(lineCount(display)));
  // takeWidget() hands ownership to the caller, so the old content has to be deleted here; on the
  // first build it is null, which delete accepts.
  delete previewScroll_->takeWidget();
  // From the storage text, which is there while a long one is still converted: a token is never blank.
  const bool empty = QStringView(*rendered_).trimmed().isEmpty();
  previewScroll_->setVisible(!empty);
  emptyText_->setVisible(empty);
  if (previewToolbar_) previewToolbar_->setVisible(!empty);
  if (empty) return;

  // Has no parent until setWidget() at the end gives it to the scroll area. The bodies and marks
  // are its children, so they go when it is deleted.
  auto* content = new QWidget;
  content->setObjectName(QStringLiteral("fullscreenPreviewContent"));
  content->setAutoFillBackground(true);
  content->setPalette(theme::surfacePalette(content->palette()));
  auto* column = new QVBoxLayout(content);
  column->setContentsMargins(theme::kSpaceL, theme::kSpaceL, theme::kSpaceL, theme::kSpaceL);
  column->setSpacing(description_style::kBlockGap);
  QPointer<FullscreenDescriptionScreen> self(this);
  auto body = [&](const QString& text) {
    DescriptionPreviewOptions o;
    o.styleSheet = previewStyleSheet();
    o.selectable = true;
    o.renderMermaid = true;
    o.onTapTask = [self](const QString& uuid) {
      if (self && self->context_->getTask) (void)openTaskRef(self, uuid.toStdString(), self->context_->getTask);
    };
    o.onTapMember = [self](const QString& uuid) {
      if (self && self->context_->openMember) self->context_->openMember(self, uuid.toStdString());
    };
    return new DescriptionPreviewBody(text, std::move(o), content);
  };
  // Once: for a long text each conversion takes a while.
  const QString storage = *rendered_;
  // A long text is one view, written off the interface thread: one view per block would lay out every
  // block here, tens of thousands of them for megabytes.
  const bool numbered = showLineNumbers_ && storage.size() <= kPreviewOffThreadChars;
  const std::vector<MarkdownBlock> blocks = numbered ? splitTopLevelBlocks(storage) : std::vector<MarkdownBlock>{};
  // No blocks means that numbers are off, the text is too long or the splitter found none; all
  // three show the whole text in one view.
  if (blocks.empty()) {
    column->addWidget(body(storage));
    info("markdown preview render prepared textLen=" + std::to_string(display.size()));
  } else {
    std::string starts;
    for (const auto& b : blocks) starts += (starts.empty() ? "" : ", ") + std::to_string(b.startLine);
    info("markdown preview blocks blockCount=" + std::to_string(blocks.size()) + " starts=[" + starts + "]");
    const DescriptionStyleSheet sheet = previewStyleSheet();
    const QFont paragraph = sheet.paragraph.font();
    for (const auto& b : blocks) {
      auto* row = new QHBoxLayout;
      row->setSpacing(LineNumberMark::kRightGap);
      auto* mark = new LineNumberMark(b.startLine, previewNumberTopInset(b.tag), paragraph, sheet.bodyRowHeight(), content);
      row->addWidget(mark);
      row->addWidget(body(b.text), 1);
      column->addLayout(row);
    }
  }
  // Takes up the spare height, so a short text stays at the top instead of being spread out.
  column->addStretch(1);
  // At the width it is shown at from the start: given no size, the area would first lay the
  // content out at its narrow size hint.
  content->resize(std::max(previewScroll_->viewport()->width(), 1), 1);
  previewScroll_->setWidget(content);
}

// Cheap to call from many signals, because it works out everything from the current state. The
// null test covers calls that arrive while the destructor is taking the pages down.
void FullscreenDescriptionScreen::refresh() {
  if (!previewPage_) return;
  if (saveCancel_.cancel) saveCancel_.sync(!readOnly_ && session_->canSave() && session_->isDirty(), *session_);
  if (editorPage_) draft_.sync(*session_, context_->timers, editorPage_, editingArea_);
  const Flags flags{field_ && field_->hasFocus(), !QStringView(controller_->text()).trimmed().isEmpty(),
                    aiStatus_.state() == StatusIslandState::idle};
  // New settings are made only when focus, blank text or the island's idle state changes. Typing
  // "a" into an empty field flips the second flag, while going on to "ab" changes none and leaves
  // the toolbars alone.
  if (shownFlags_ != flags) {
    shownFlags_ = flags;
    if (toolbar_) toolbar_->setSettings(editSettings());
    if (previewToolbar_) previewToolbar_->setSettings(previewSettings());
  }
}

Future<std::optional<QString>> pushFullscreenDescription(QWidget* from, const QString& initialText,
                                                         const NavPage& page, bool readOnly,
                                                         FullscreenDescriptionExtras extras) {
  Navigator* nav = Navigator::of(from);
  // With no navigator around the widget there is nowhere to push, and the caller gets the same
  // empty answer as for a page closed without text.
  if (!nav) return Future<std::optional<QString>>::done(std::nullopt);
  const NavPage p = page;
  // The builder may run after this function has returned, so it captures copies of everything, the
  // page included.
  Route route = Route::build(
      [initialText, p, readOnly, extras] { return new FullscreenDescriptionScreen(initialText, p, readOnly, extras); });
  route.navPage = QString::fromUtf8(page.id.data(), qsizetype(page.id.size()));
  route.scaleFade = true;
  return nav->push(std::move(route)).map([](const std::any& answer) {
    // Only a popped QString counts as an answer; anything else casts to null and becomes nothing.
    // An empty string is still an answer, so a description that was cleared differs from a page
    // that was dismissed.
    if (const QString* text = std::any_cast<QString>(&answer)) return Result<std::optional<QString>>(*text);
    return Result<std::optional<QString>>(std::nullopt);
  });
}

}  // namespace vostrel::app
