/*
 * Builds two bottom sheets for AI results: one shows a polished text to edit and accept, the other
 * suggests tags to tick and apply. Both draw their state in redraw() and share the frame and
 * buttons made by the helpers at the top. Their answers come through futures that can outlast the
 * sheet, so callbacks hold a weak pointer to an alive flag that the destructor clears. The polish
 * sheet hands its text back through the sheet's result, while the tag sheet applies the ticked
 * tags itself through its service.
 */
#include "app/screens/ai/ai_sheets.h"
#include "app/support/user_facing_message.h"

#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "app/core_bridge/app_logger.h"
#include "app/screens/ai/chat_style.h"
#include "app/state/dev_mode.h"
#include "app/ui/plain_label.h"
#include "app/ui/sheet.h"
#include "app/ui/spinner.h"
#include "app/ui/tag_chip_look.h"
#include "app/ui/theme.h"
#include "app/widgets/app_snackbar.h"
#include "app/widgets/flow_layout.h"

namespace vostrel::app {

using chat_style::qs;

namespace {
// The frame both sheets share: bold title, grey subtitle, then the content. The sheet they open in
// draws the drag handle above them.
QVBoxLayout* sheetFrame(QWidget* sheet, const QString& title, const QString& subtitle, QLabel** subtitleLabel = nullptr) {
  // The layout is installed on the sheet here, and the caller adds its content to the returned
  // column.
  auto* col = new QVBoxLayout(sheet);
  col->setContentsMargins(theme::kSpaceXL, theme::kSpaceS, theme::kSpaceXL, theme::kSpaceXL);
  col->setSpacing(theme::kSpaceS);
  QLabel* t = plainLabel(title);
  t->setObjectName("sheetTitle");
  t->setFont(theme::font(18, 700));
  col->addWidget(t);
  QLabel* s = plainLabel(subtitle);
  s->setObjectName("sheetSubtitle");
  s->setFont(theme::font(13));
  // Lets the polish sheet keep the label, which it hides when the request fails.
  if (subtitleLabel) *subtitleLabel = s;
  theme::setTextRole(s, theme::TextRole::secondary);
  col->addWidget(s);
  return col;
}

// A suggested tag: the one tag chip, in blue with semi-bold text while chosen, grey with dark text
// otherwise.
class SuggestedTagChip final : public QPushButton {
 public:
  // The plain text is kept in shown_ because paintEvent() and sizeHint() work from it, not from
  // the button's own text.
  SuggestedTagChip(const QString& text, bool chosen) : QPushButton(buttonText(text)), shown_(text), chosen_(chosen) {
    setObjectName("tagChip");
    setProperty("selected", chosen);
    setCursor(Qt::PointingHandCursor);
    // Reached by Tab, where its ring shows; a click leaves the focus where it was.
    setFocusPolicy(Qt::TabFocus);
    setFont(ui::tagChipFont(ui::TagChipSize::regular));
  }
  // Measured at weight 600 whether chosen or not. A chip thus keeps its width when it is ticked
  // and turns semi-bold, and the chips after it don't move.
  QSize sizeHint() const override {
    const double text = QFontMetricsF(ui::tagChipFont(ui::TagChipSize::regular, 600)).horizontalAdvance(shown_);
    return ui::tagChipSize(text, ui::TagChipSize::regular);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    ui::TagChipLook look = chosen_ ? ui::tintedTagChip(theme::kPrimary) : ui::greyTagChip();
    if (chosen_)
      look.weight = 600;
    else
      look.text = theme::kTextPrimary;
    // Draws the whole chip itself and never calls the base class, so the normal button frame and
    // its focus mark don't appear; the ring below stands in for the latter.
    QPainter p(this);
    ui::paintTagChip(p, QRectF(rect()), shown_, look, ui::TagChipSize::regular);
    if (hasFocus()) {
      p.setRenderHint(QPainter::Antialiasing);
      p.setPen(QPen(QColor::fromRgba(theme::kPrimary), theme::kFocusRingWidth));
      p.setBrush(Qt::NoBrush);
      // A pen is centred on its path, so the ring is moved 1 pixel inwards to keep its outer half
      // from being cut off at the edge. A chip 28 high gets a ring 26 high with a radius of 13,
      // which makes round ends.
      const QRectF r = QRectF(rect()).adjusted(1, 1, -1, -1);
      p.drawRoundedRect(r, r.height() / 2, r.height() / 2);
    }
  }

 private:
  QString shown_;
  bool chosen_;
};

QPushButton* sheetButton(const QString& text, const char* name, theme::ButtonKind kind) {
  auto* b = new QPushButton(text);
  b->setObjectName(name);
  theme::setButtonKind(b, kind);
  return b;
}
}  // namespace

// ---------------------------------------------------------------- polish

AiPolishSheetView::AiPolishSheetView(Future<QString> result, QWidget* parent)
    : QWidget(parent), result_(std::move(result)) {
  setObjectName("aiPolishSheet");
  QVBoxLayout* col = sheetFrame(this, "✨ AI 润色结果", "AI 已根据原始描述生成结构化内容", &subtitle_);
  body_ = new QStackedWidget();
  auto* editorPage = new QWidget();
  auto* ep = new QVBoxLayout(editorPage);
  ep->setContentsMargins(0, 0, 0, 0);
  editor_ = new QPlainTextEdit();
  editor_->setObjectName("polishEditor");
  editor_->setMaximumHeight(300);
  // Passes each edit to the controller, which may settle on a different text; the editor then
  // takes that text over. guard_ is needed because setPlainText() emits textChanged at once and
  // would enter this handler again.
  connect(editor_, &QPlainTextEdit::textChanged, this, [this] {
    if (guard_) return;
    controller_.setValue(editor_->toPlainText(), editor_->textCursor().position());
    if (editor_->toPlainText() != controller_.text()) {
      guard_ = true;
      editor_->setPlainText(controller_.text());
      guard_ = false;
    }
  });
  ep->addWidget(editor_);
  auto* buttons = new QHBoxLayout();
  auto* cancel = sheetButton("取消", "polishCancel", theme::ButtonKind::outlined);
  connect(cancel, &QPushButton::clicked, this, [this] { emit cancelled(); });
  auto* okButton = sheetButton("确认替换", "polishAccept", theme::ButtonKind::filled);
  connect(okButton, &QPushButton::clicked, this, [this] { emit accepted(acceptedText()); });
  buttons->addWidget(cancel, 1);
  buttons->addWidget(okButton, 1);
  ep->addLayout(buttons);
  // The order of the two addWidget() calls on body_ matters: redraw() picks the editor as page 0
  // and the failure as page 1.
  body_->addWidget(editorPage);
  auto* errorPage = new QWidget();
  auto* er = new QVBoxLayout(errorPage);
  errorText_ = plainLabel();
  errorText_->setObjectName("polishError");
  errorText_->setAlignment(Qt::AlignCenter);
  errorText_->setWordWrap(true);
  errorText_->setMinimumHeight(120);
  theme::setTextRole(errorText_, theme::TextRole::danger);
  er->addWidget(errorText_);
  auto* retryButton = sheetButton("重试", "polishRetry", theme::ButtonKind::outlined);
  connect(retryButton, &QPushButton::clicked, this, [this] { retry(); });
  er->addWidget(retryButton);
  body_->addWidget(errorPage);
  col->addWidget(body_);
  col->addStretch(1);
  // Comes last, so that the editor, the error label and the pages exist before the result can
  // arrive.
  start();
}

// Callbacks reach the flag through a weak pointer: they see false from here on, and an empty
// pointer once the member itself is gone.
AiPolishSheetView::~AiPolishSheetView() { *alive_ = false; }

// Waits for the result and shows either the text or the failure. The log is captured by value, so
// the outcome is written even when the sheet has already closed; the fields are touched only after
// the alive test.
void AiPolishSheetView::start() {
  const BoundLogger log = AppLogger::fromContext(TraceContext::create());
  std::weak_ptr<bool> alive = alive_;
  result_.then([this, alive, log](const Result<QString>& r) {
    if (r) {
      log.info("[AIPolishSheet] polish OK resultLen=" + std::to_string(r->size()));
      if (alive.lock() && *alive.lock()) {
        controller_.loadStorage(*r);
        // Without the guard, filling the editor would be passed back to the controller as if the
        // user had typed it.
        guard_ = true;
        // Takes the text from the controller, not the raw result, so the two agree from the start.
        editor_->setPlainText(controller_.text());
        guard_ = false;
        error_.reset();
        redraw();
      }
    } else {
      log.error("[AIPolishSheet] polish FAILED error=" + r.error().text() + " stack=");
      if (alive.lock() && *alive.lock()) {
        error_ = QString::fromStdString(userText(r.error()));
        redraw();
      }
    }
  });
}

void AiPolishSheetView::retry() {
  error_.reset();
  redraw();
  start();
}

void AiPolishSheetView::redraw() {
  // Having an error is what selects the page; there is no separate state to keep in step.
  body_->setCurrentIndex(error_ ? 1 : 0);
  // Over a failure the subtitle would claim a result that never came.
  subtitle_->setVisible(!error_);
  if (error_) errorText_->setText("润色失败: " + *error_);
}

// Wires both buttons to close the sheet: accepting settles the returned future with the text,
// cancelling with no value. Without a context the sheet is opened with a null window.
Future<std::optional<QString>> showAiPolishSheetFor(QWidget* context, Future<QString> result) {
  auto* view = new AiPolishSheetView(std::move(result));
  QObject::connect(view, &AiPolishSheetView::accepted, view,
                   [view](const QString& text) { closeSheetWith<QString>(view, text); });
  QObject::connect(view, &AiPolishSheetView::cancelled, view,
                   [view] { closeSheetWith<QString>(view, std::nullopt); });
  SheetOptions o;
  o.maxHeightFactor = 1.0;
  return showSheetFor<QString>(context ? context->window() : nullptr, view, o);
}

Future<std::optional<QString>> showAiPolishSheet(QWidget* context, const QString& pending) {
  // Wraps a text that is already there in a finished future, so both ways of opening share one
  // path.
  return showAiPolishSheetFor(context, Future<QString>::done(pending));
}

// ---------------------------------------------------------------- tags

AiTagGeneratorSheet::AiTagGeneratorSheet(Deps deps, QWidget* parent)
    : QWidget(parent), deps_(std::move(deps)), service_(deps_.calls) {
  setObjectName("aiTagSheet");
  QVBoxLayout* col = sheetFrame(this, "AI 生成标签", "基于任务内容生成的标签建议");
  auto* holder = new QWidget();
  body_ = new QVBoxLayout(holder);
  body_->setContentsMargins(0, 0, 0, 0);
  col->addWidget(holder);
  col->addStretch(1);
  redraw();
  (void)generate(false);
}

AiTagGeneratorSheet::~AiTagGeneratorSheet() {
  *alive_ = false;
  // A sheet closed while loading has to end the mark set by generate() itself, because the
  // callback skips that step once the alive flag is false. In any other phase the callback has
  // already done it.
  if (deps_.generating && phase_ == Phase::loading) deps_.generating->done(deps_.taskUuid);
}

void AiTagGeneratorSheet::startDots() {
  // Starts again from no dots and drops the previous timer, so a second run doesn't inherit the
  // state of the first.
  dots_.clear();
  dotsTimer_.reset();
  if (deps_.timers) dotsTimer_ = deps_.timers->start(500, [this] { tickDots(); });
}

// No dot, 1, 2, 3 and back, every 500 ms; the timer dies with the sheet.
void AiTagGeneratorSheet::tickDots() {
  dots_ = dots_.size() < 3 ? dots_ + "." : QString();
  redraw();
  // Each tick asks for the next one. The timers need no null test here, as startDots() begins the
  // ticking only when they are present.
  dotsTimer_ = deps_.timers->start(500, [this] { tickDots(); });
}

// Marks the task as generating, shows the loading state and asks the service for tags. The first
// run passes false for `regenerate`, the retry and regenerate buttons pass true. The future
// resolves with Unit for a failure as well; the outcome is in phase_.
Future<Unit> AiTagGeneratorSheet::generate(bool regenerate) {
  if (!*alive_) return Future<Unit>::done(ok());
  if (deps_.generating) deps_.generating->start(deps_.taskUuid);
  phase_ = Phase::loading;
  error_.reset();
  startDots();
  redraw();
  Promise<Unit> done;
  std::weak_ptr<bool> alive = alive_;
  auto run = [this, alive, regenerate, done] {
    // Tested here and again in the answer, because the sheet can close during the delay or during
    // the request.
    auto a = alive.lock();
    if (!a || !*a) {
      done.resolve(Unit{});
      return;
    }
    service_.recommend(deps_.taskUuid, regenerate).then([this, alive, done](const Result<GeneratedTaskTags>& r) {
      auto still = alive.lock();
      if (still && *still) {
        // Ends the mark before phase_ leaves loading. The destructor looks at that phase, so the
        // mark is ended either here or there and not twice.
        if (deps_.generating) deps_.generating->done(deps_.taskUuid);
        dotsTimer_.reset();
        if (r) {
          tags_ = r->tags;
          model_ = r->model;
          // Everything suggested starts out ticked, including after a regeneration, which discards
          // earlier choices.
          selected_ = std::set<std::string>(r->tags.begin(), r->tags.end());
          phase_ = Phase::tags;
        } else {
          error_ = userText(r.error());
          phase_ = Phase::error;
        }
        redraw();
      }
      done.resolve(Unit{});
    });
  };
  // With timers the request starts after 100 ms and the handle is kept in delay_; without them it
  // starts within this call.
  if (deps_.timers) {
    delay_ = deps_.timers->start(100, run);
  } else {
    run();
  }
  return done.future();
}

void AiTagGeneratorSheet::toggle(const std::string& name) {
  // erase() returns how many entries it removed, so 0 means the tag was not ticked and has to be
  // added. From {a, b}, toggling a gives {b}, and toggling it again gives {a, b}.
  if (!selected_.erase(name)) selected_.insert(name);
  redraw();
}

// With nothing ticked it closes the sheet without calling the service, which is why the button can
// stay enabled.
Future<Unit> AiTagGeneratorSheet::apply() {
  if (selected_.empty()) {
    if (deps_.close) deps_.close();
    return Future<Unit>::done(ok());
  }
  const BoundLogger log = AppLogger::fromContext(TraceContext::create());
  log.info("AiTag: applying " + std::to_string(selected_.size()) + " tags to task " + deps_.taskUuid);
  // In the order suggested, so created tags come in a stable order.
  std::vector<std::string> names;
  // selected_ is a sorted set, so its own order would differ: for the suggestions "ui", "bug" it
  // yields "bug", "ui", while walking tags_ keeps "ui" first.
  for (const std::string& t : tags_) {
    if (selected_.count(t)) names.push_back(t);
  }
  Promise<Unit> done;
  std::weak_ptr<bool> alive = alive_;
  service_.applySelectedTags(deps_.taskUuid, names).then([this, alive, log, done](const Result<Unit>& r) {
    auto a = alive.lock();
    if (!r) {
      log.error("AiTag: apply failed: " + r.error().text());
      // The sheet stays open with its ticks after a failure, so the user can press apply again.
      if (a && *a) showErrorSnackBar(this, qs("应用失败: " + userText(r.error())));
      done.resolve(Unit{});
      return;
    }
    if (deps_.invalidateTags) deps_.invalidateTags();
    if (deps_.onApplied) deps_.onApplied();
    if (a && *a && deps_.close) deps_.close();
    done.resolve(Unit{});
  });
  return done.future();
}

// Throws away the whole content and builds it anew for the current phase. No widget made here may
// be kept in a member, since the next call removes it.
void AiTagGeneratorSheet::redraw() {
  while (QLayoutItem* i = body_->takeAt(0)) {
    // Hidden at once: until its deferred delete the old content would still draw beside the new.
    if (QWidget* w = i->widget()) {
      w->hide();
      // Deferred because a click on a chip or button leads here through its own signal, and that
      // widget must still exist when the handler returns.
      w->deleteLater();
    }
    // takeAt() hands over the layout item, which the caller has to delete; this doesn't delete the
    // widget it held.
    delete i;
  }
  if (phase_ == Phase::loading) {
    auto* spinner = new BusySpinner(kPageSpinnerSize);
    spinner->setObjectName("tagSpinner");
    body_->addWidget(spinner, 0, Qt::AlignHCenter);
    QLabel* l = plainLabel("AI 正在分析任务内容...");
    l->setObjectName("tagLoading");
    theme::setTextRole(l, theme::TextRole::secondary);
    l->setAlignment(Qt::AlignCenter);
    body_->addWidget(l);
    QLabel* d = plainLabel(dots_);
    d->setObjectName("tagDots");
    // A fixed width keeps the label in place while it goes from no dots to three; a centred label
    // of changing width would shift with every tick.
    d->setFixedWidth(24);
    body_->addWidget(d, 0, Qt::AlignHCenter);
  } else if (phase_ == Phase::error) {
    QLabel* e = plainLabel("生成失败");
    theme::setTextRole(e, theme::TextRole::danger);
    body_->addWidget(e, 0, Qt::AlignHCenter);
    QLabel* t = plainLabel(qs(error_.value_or("")));
    t->setObjectName("tagError");
    t->setWordWrap(true);
    t->setFont(theme::font(theme::Type::caption));
    theme::setTextRole(t, theme::TextRole::danger);
    body_->addWidget(t);
    auto* retry = sheetButton("重试", "tagRetry", theme::ButtonKind::outlined);
    connect(retry, &QPushButton::clicked, this, [this] { (void)generate(true); });
    body_->addWidget(retry);
    // Leaves before the shared button row, as the failure has its own retry button and there is
    // nothing to apply.
    return;
  } else {
    auto* chips = new QWidget();
    auto* flow = new FlowLayout(theme::kSpaceS, theme::kSpaceS, chips);
    for (const std::string& name : tags_) {
      auto* chip = new SuggestedTagChip(qs(name), selected_.count(name) != 0);
      // The name is captured by value, because a new run replaces the contents of tags_.
      connect(chip, &QPushButton::clicked, this, [this, name] { toggle(name); });
      flow->addWidget(chip);
    }
    body_->addWidget(chips);
    // The line naming the model is left out when the answer gave no model name.
    if (!model_.empty()) {
      QLabel* m = plainLabel(qs("由 " + model_ + " 生成"));
      m->setFont(theme::font(theme::Type::caption));
      theme::setTextRole(m, theme::TextRole::tertiary);
      body_->addWidget(m);
    }
  }
  auto* row = new QWidget();
  auto* br = new QHBoxLayout(row);
  br->setContentsMargins(0, 0, 0, 0);
  auto* again = sheetButton("重新生成", "tagRegenerate", theme::ButtonKind::outlined);
  again->setEnabled(phase_ != Phase::loading);
  connect(again, &QPushButton::clicked, this, [this] { (void)generate(true); });
  auto* applyButton = sheetButton("确认应用", "tagApply", theme::ButtonKind::filled);
  // Looks at the suggestions, not the ticks: an empty answer disables the button, but unticking
  // every tag doesn't.
  applyButton->setEnabled(phase_ != Phase::loading && !tags_.empty());
  connect(applyButton, &QPushButton::clicked, this, [this] { (void)apply(); });
  br->addWidget(again, 1);
  br->addWidget(applyButton, 1);
  body_->addWidget(row);
}

}  // namespace vostrel::app
