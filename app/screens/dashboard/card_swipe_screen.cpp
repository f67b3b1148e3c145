/*
 * Shows one card-swipe review as a page: an app bar, an undo bar, and a body that is a spinner, an
 * error line, a card stack with its legend, or a summary. The model holds the state, and its
 * changed signal leads to redraw, which refreshes the bars, has rebuildBody replace the body when
 * its key differs, and hands pick mode and route state back through syncCountdown. Legend clicks
 * and keys go through act to the top card, whose callbacks then call commit and onDone on the
 * model. Widgets keep raw pointers into the model, so they have to be destroyed before it. Loading
 * starts on the first show, not in the constructor.
 */
#include "app/screens/dashboard/card_swipe_screen.h"

#include <QAbstractButton>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include <fmt/format.h>

#include "app/core_bridge/app_logger.h"
#include "app/nav/nav_tracking.h"
#include "app/platform/clipboard.h"
#include "app/screens/description/fullscreen_description.h"
#include "app/services/op_log.h"
#include "app/ui/app_bar.h"
#include "app/ui/child_widgets.h"
#include "app/ui/content_column.h"
#include "app/ui/error_line.h"
#include "app/ui/icons.h"
#include "app/ui/navigator.h"
#include "app/ui/plain_label.h"
#include "app/ui/snackbar.h"
#include "app/ui/spinner.h"
#include "app/ui/theme.h"
#include "app/widgets/app_snackbar.h"
#include "app/widgets/overdue_card_face.h"
#include "app/widgets/pick_target.h"
#include "app/widgets/share_image.h"
#include "app/widgets/status_island.h"
#include "app/widgets/task_list_views.h"

namespace vostrel::app {

namespace {

// The screen's controls as pick mode names them.
constexpr PickControl kReviewPickBack{"ctl-2NI-8Zg3ul6g8zM1", "返回", &NavPages::overdueReview};
constexpr PickControl kReviewPickCard{"ctl-hD9W_sgfoA266e6O", "任务卡", &NavPages::overdueReview};
constexpr PickControl kReviewPickUndo{"ctl-JrVeXTouX0Hi1EeS", "撤销", &NavPages::overdueReview};

// The clipboard is a function-local static, created on the first call and shared by the back, undo
// and card targets, so it outlives each wrapper made here.
QWidget* pickReview(const PickControl& control, QWidget* child) {
  static platform::SystemClipboard clipboard;
  return new PickTarget(control, child, {}, clipboard);
}

namespace swipe_style {
constexpr int kCardMaxWidth = 380;
constexpr int kCardHeight = 420;
constexpr int kStackStep = 8;
// Share of the size lost per step of depth: the first card behind is drawn at 0.95 of the top
// card, the second at 0.90.
constexpr double kStackShrink = 0.05;
constexpr QRgb kUndoBar = 0xFF323232;
constexpr QRgb kUndoAction = 0xFF8AB4F8;
constexpr QRgb kSkip = 0xFF5F6368;
constexpr QRgb kDiscard = 0xFFC5221F;
constexpr QRgb kDone = 0xFF2E7D32;
constexpr QRgb kDefer = 0xFFE8710A;
}  // namespace style

struct LegendEntry {
  SwipeAction action;
  const char* arrow;
  const char* label;
  QRgb colour;
};
// The order is the layout: buildLegend fills rows of three from it, and the digit keys 1 to 6 in
// keyPressEvent follow the same order. The loop there runs to a fixed 6, so a new entry needs that
// bound changed too.
constexpr LegendEntry kLegend[] = {
    {SwipeAction::skip, "←", "跳过", swipe_style::kSkip},
    {SwipeAction::discard, "↑", "放弃", swipe_style::kDiscard},
    {SwipeAction::done, "↓", "完成", swipe_style::kDone},
    {SwipeAction::deferTomorrow, "→", "明天", swipe_style::kDefer},
    {SwipeAction::deferSaturday, "↗", "本周六", swipe_style::kDefer},
    {SwipeAction::deferNextWeek, "↘", "下周", swipe_style::kDefer},
};

struct SummaryRow {
  SwipeAction action;
  const char* label;
  QRgb colour;
};
// Row order of the summary grid, which differs from the legend's. buildSummary reads six rows by
// index, while rebuildBody walks the whole table to form its key.
constexpr SummaryRow kSummary[] = {
    {SwipeAction::done, "完成", swipe_style::kDone},
    {SwipeAction::discard, "放弃", swipe_style::kDiscard},
    {SwipeAction::deferTomorrow, "延后·明天", swipe_style::kDefer},
    {SwipeAction::deferSaturday, "延后·本周六", swipe_style::kDefer},
    {SwipeAction::deferNextWeek, "延后·下周", swipe_style::kDefer},
    {SwipeAction::skip, "跳过", swipe_style::kSkip},
};

// Sets both text roles, so the same helper works for labels, which draw with WindowText, and for
// buttons, which draw with ButtonText.
void colourText(QWidget* w, QRgb rgb) {
  QPalette p = w->palette();
  p.setColor(QPalette::WindowText, QColor::fromRgb(rgb));
  p.setColor(QPalette::ButtonText, QColor::fromRgb(rgb));
  w->setPalette(p);
}

// The due date wins over the start date. With neither, the result is an invalid QDateTime, which
// overdueCardFace tests for and then leaves the face's date unset.
QDateTime anchorOf(const Task& t) {
  if (t.dueDate()) return *t.dueDate();
  if (t.startDate()) return *t.startDate();
  return {};
}

// A flat text button in a fixed colour (the legend, "撤销"); the shared style sheet would
// recolour a stock one.
class InkButton final : public QAbstractButton {
 public:
  InkButton(const QString& text, QRgb ink, QWidget* parent) : QAbstractButton(parent), ink_(ink) {
    setText(text);
    setFont(theme::font(theme::Type::body, 600));
    setCursor(Qt::PointingHandCursor);
  }
  QSize sizeHint() const override {
    return {QFontMetrics(font()).horizontalAdvance(text()) + 2 * theme::kSpaceM, theme::kControlHeight};
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Pressed is stronger than hovered (0.16 against 0.08 alpha), and isDown also counts when the
    // pointer has left a button that is still held down by key.
    if (underMouse() || isDown()) {
      QColor wash = QColor::fromRgb(ink_);
      wash.setAlphaF(isDown() ? 0.16 : 0.08);
      p.setPen(Qt::NoPen);
      p.setBrush(wash);
      p.drawRoundedRect(QRectF(rect()), theme::kRadiusControl, theme::kRadiusControl);
    }
    p.setPen(QColor::fromRgb(ink_));
    p.setFont(font());
    p.drawText(rect(), Qt::AlignCenter, text());
  }
  // The wash depends on underMouse, and a plain widget isn't repainted when the pointer enters or
  // leaves, so both events ask for it.
  void enterEvent(QEnterEvent*) override { update(); }
  void leaveEvent(QEvent*) override { update(); }

 private:
  QRgb ink_;
};

// The legend asks for the card's widest width: centred in its row, it gets what the card gets.
class LegendGrid final : public QWidget {
 public:
  using QWidget::QWidget;
  QSize sizeHint() const override { return {swipe_style::kCardMaxWidth, QWidget::sizeHint().height()}; }
};

// The stack: the top card and up to two behind it, each lower and smaller.
class CardStack final : public QWidget {
 public:
  using QWidget::QWidget;
  // Keeps plain pointers and takes no ownership. The widgets must already be children of this
  // stack, since layoutCards places them in its coordinates, and `behind` is ordered nearest first
  // because the index sets the depth.
  void setCards(QWidget* top, std::vector<QWidget*> behind) {
    top_ = top;
    behind_ = std::move(behind);
    layoutCards();
  }
  QSize sizeHint() const override { return {swipe_style::kCardMaxWidth, swipe_style::kCardHeight + 2 * swipe_style::kStackStep}; }

 protected:
  void resizeEvent(QResizeEvent*) override { layoutCards(); }

 private:
  void layoutCards() {
    const int w = std::min(width() - 2 * theme::kSpaceL, swipe_style::kCardMaxWidth);
    // Leaves room below the top card for two steps. At the fixed height buildStack sets, 420 + 2 *
    // 8 = 436, this gives the full 420; a smaller widget shrinks the card instead of cutting off
    // the edges behind it.
    const int h = std::min(height() - 2 * swipe_style::kStackStep, swipe_style::kCardHeight);
    const int x = (width() - w) / 2;
    for (std::size_t i = behind_.size(); i-- > 0;) {
      const int n = static_cast<int>(i) + 1;
      const double scale = 1.0 - swipe_style::kStackShrink * n;
      const int sw = static_cast<int>(w * scale), sh = static_cast<int>(h * scale);
      // Centres the smaller card and sets its bottom edge kStackStep * n below the top card's. For
      // a 380 by 420 top card, n = 1 gives 361 by 399 at y = 8 + 21 = 29, ending at 428; n = 2
      // gives 342 by 378 at y = 16 + 42 = 58, ending at 436.
      behind_[i]->setGeometry(x + (w - sw) / 2, swipe_style::kStackStep * n + (h - sh), sw, sh);
      behind_[i]->lower();
    }
    // A resize can arrive before setCards has run, when there is no top card yet.
    if (top_) {
      top_->setGeometry(x, 0, w, h);
      top_->raise();
    }
  }
  QWidget* top_ = nullptr;
  std::vector<QWidget*> behind_;
};

// The share image's face: drawn only, no share button and no countdown.
const ShareImageParts& cardImageParts() {
  // Built once and kept for the program's life. The context is static and declared first, so it is
  // still there for whatever in the parts refers to it.
  static const TaskViewsContext none;
  static const ShareImageParts parts = TaskListViews::standard(none).shareParts;
  return parts;
}

}  // namespace

// The default face factory. The face is returned without a parent, so the caller has to give it
// one; buildStack does. An invalid anchor leaves the date unset, and `countdown` stays null for
// faces that show none.
QWidget* overdueCardFace(const CardFaceSpec& spec) {
  OverdueCardFaceInputs in;
  in.task = spec.task;
  if (spec.anchor.isValid()) in.date = spec.anchor;
  in.overdueDays = spec.overdueDays;
  in.showOverdueDays = spec.showOverdueDays;
  in.onOpenDescription = spec.onDescription;
  in.onShare = spec.onShare;
  in.countdown = spec.countdown;
  in.countdownReversed = true;
  return new OverdueCardFace(std::move(in), nullptr);
}

// An empty `face` falls back to overdueCardFace. buildStack dereferences the timers without a
// check, so `deps.timers` must be set before a card is shown.
OverdueCardSwipeScreen::OverdueCardSwipeScreen(CardSwipeConfig config, CardSwipeDeps deps, CardFaceFactory face,
                                               QWidget* parent)
    : QWidget(parent), face_(face ? std::move(face) : CardFaceFactory(overdueCardFace)), timers_(deps.timers) {
  setObjectName("card-swipe-screen");
  setFocusPolicy(Qt::StrongFocus);
  QPointer<OverdueCardSwipeScreen> self(this);
  // Each sink the caller left unset gets a default that works through this widget. The defaults
  // must be in place before `deps` is moved into the model below, and they hold a QPointer because
  // a callback may run after the screen is gone.
  if (!deps.snack) {
    deps.snack = [self](const QString& text, SnackKind kind) {
      if (!self) return;
      if (kind == SnackKind::error) {
        showErrorSnackBar(self, text);
      } else if (kind == SnackKind::success) {
        showSuccessSnackBar(self, text);
      } else {
        showAppSnackBar(self, text);
      }
    };
  }
  if (!deps.openDescription) {
    // Read-only, opened in preview: the review saves nothing of the description.
    deps.openDescription = [self](const QString& text) {
      if (self) (void)pushFullscreenDescription(self, text, NavPages::fullscreenDescription, true);
    };
  }
  if (!deps.openDetail) {
    deps.openDetail = [self](const Task& task) -> Future<Unit> {
      Navigator* nav = self ? Navigator::of(self) : nullptr;
      // Without a navigator nothing opens, yet the future completes at once, so whoever waits for
      // the page to close isn't left hanging.
      if (!nav) return Future<Unit>::done(ok());
      return nav->pushNamed(QStringLiteral("/task-detail"), task).map([](const std::any&) {
        return Result<Unit>(ok());
      });
    };
  }
  // This and sharePng_ are copied out of `deps` here because the move into the model just below
  // would leave nothing to read.
  renderImage_ = deps.renderImage ? deps.renderImage : [](const QWidget* context, QWidget* view, int width) {
    return ShareImageCapture::shareImagePng(context, view, width);
  };
  sharePng_ = deps.sharePng;
  model_ = std::make_unique<CardSwipeModel>(std::move(config), std::move(deps));

  // The page sits in pick mode's absorber: a tap that hits no registered control says so.
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  auto* page = new QWidget;
  page->setObjectName("swipe-page");
  auto* col = new QVBoxLayout(page);
  outer->addWidget(new PickMissAbsorber(page, this));
  col->setContentsMargins(0, 0, 0, theme::kSpaceL);
  col->setSpacing(theme::kSpaceS);

  // App bar: the one bar of every pushed page.
  auto* barWidget = new QWidget(page);
  barWidget->setObjectName("swipe-bar");
  styleBar(barWidget);
  auto* bar = new QHBoxLayout(barWidget);
  styleBarRow(bar);
  bar->addWidget(pickReview(kReviewPickBack, makeBackButton(this)));
  title_ = makeBarTitle(model_->config().title, this);
  title_->setObjectName("swipe-title");
  bar->addWidget(title_);
  bar->addStretch();
  countdown_ = new QLabel(this);
  countdown_->setObjectName("carousel-countdown");
  countdown_->setFont(theme::font(theme::Type::body, 600));
  bar->addWidget(countdown_);
  carousel_ = new QToolButton(this);
  carousel_->setObjectName("carousel-toggle");
  carousel_->setAutoRaise(true);
  carousel_->setIconSize(QSize(theme::kIconSize, theme::kIconSize));
  carousel_->setCursor(Qt::PointingHandCursor);
  connect(carousel_, &QToolButton::clicked, this, [this] { model_->toggleCarousel(); });
  bar->addWidget(carousel_);
  position_ = new QLabel(this);
  position_->setObjectName("swipe-position");
  theme::setTextRole(position_, theme::TextRole::secondary);
  bar->addWidget(position_);
  col->addWidget(barWidget);

  // The undo bar, the cards and the legend stand in the pages' centred column.
  auto* body = new QWidget;
  body->setObjectName("swipe-column");
  auto* bodyCol = new QVBoxLayout(body);
  bodyCol->setContentsMargins(0, 0, 0, 0);
  bodyCol->setSpacing(theme::kSpaceS);
  col->addWidget(inContentColumn(body, page), 1);

  // Undo bar.
  undoBar_ = new QWidget(this);
  undoBar_->setObjectName("undo-bar");
  QPalette dark = undoBar_->palette();
  dark.setColor(QPalette::Window, QColor::fromRgb(swipe_style::kUndoBar));
  dark.setColor(QPalette::WindowText, QColor::fromRgb(theme::kOnPrimary));
  undoBar_->setPalette(dark);
  auto* undoRow = new QHBoxLayout(undoBar_);
  // The dark bar is the snack bars' one bar, kept in the page's column above the cards.
  styleSnackBar(undoBar_, QColor::fromRgb(swipe_style::kUndoBar));
  undoText_ = plainLabel({}, undoBar_);
  undoText_->setObjectName("undo-text");
  undoText_->setPalette(dark);
  undoText_->setFont(snackBarFont());
  undoRow->addWidget(undoText_, 1);
  auto* undo = new InkButton(QStringLiteral("撤销"), swipe_style::kUndoAction, undoBar_);
  undo->setObjectName("ctl-JrVeXTouX0Hi1EeS");
  connect(undo, &QAbstractButton::clicked, this, [this] { model_->undoLast(); });
  undoRow->addWidget(pickReview(kReviewPickUndo, undo));
  // The bar's place is kept while it is hidden, from the first card on: the card under the pointer
  // stays put when the bar comes and when it goes.
  QSizePolicy keep = undoBar_->sizePolicy();
  keep.setRetainSizeWhenHidden(true);
  undoBar_->setSizePolicy(keep);
  undoBar_->hide();
  auto* undoWrap = new QHBoxLayout;
  undoWrap->setContentsMargins(theme::kSpaceL, 0, theme::kSpaceL, 0);
  undoWrap->addWidget(undoBar_);
  bodyCol->addLayout(undoWrap);

  // Holds the replaceable part of the page. rebuildBody puts each new body_ in here, so the bars
  // above are never rebuilt with it.
  bodyColumn_ = new QVBoxLayout;
  bodyCol->addLayout(bodyColumn_, 1);

  connect(model_.get(), &CardSwipeModel::changed, this, &OverdueCardSwipeScreen::redraw);
  // Builds the first body right away from the model's state before any load; the load itself waits
  // for showEvent.
  redraw();
}

OverdueCardSwipeScreen::~OverdueCardSwipeScreen() {
  // The cards hold the model (and its card controller): they go first.
  deleteChildWidgets(this);
}

void OverdueCardSwipeScreen::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // The scope is the app's: found once the screen is placed in it.
  if (!pickWatch_) {
    if (auto* flag = PickModeScope::flagOf(this)) {
      pickWatch_ = connect(flag, &StateNode::changed, this, [this] {
        redraw();
        syncCountdown();
      });
      // The constructor's redraw ran before the screen was in the scope, so what it drew may not
      // match the present pick mode.
      redraw();
    }
  }
  // Only the first show loads. Hiding and showing the screen again keeps the queue and the
  // position.
  if (!loaded_) {
    loaded_ = true;
    model_->load();
  }
  if (Navigator* nav = Navigator::of(this)) {
    // This runs on every show; UniqueConnection keeps repeated shows from stacking up connections.
    // It works only with a member function as the slot, not with a lambda.
    connect(nav, &Navigator::routesChanged, this, &OverdueCardSwipeScreen::syncCountdown, Qt::UniqueConnection);
  }
  syncCountdown();
}

// Gathers what the model can't know by itself. The route counts as current when there is no
// navigator, or when the top widget is this screen or a wrapper around it. Shows, route changes,
// pick mode changes and redraws all end here.
void OverdueCardSwipeScreen::syncCountdown() {
  Navigator* nav = Navigator::of(this);
  CardSwipeModel::Gate gate;
  gate.pickMode = PickModeScope::of(this);
  gate.routeCurrent = !nav || nav->topWidget() == this || nav->topWidget()->isAncestorOf(this);
  model_->syncCountdown(gate);
}

// Runs on every model change, so it only sets properties on the lasting widgets and leaves the
// costly part to rebuildBody, which returns early when nothing it draws has changed.
void OverdueCardSwipeScreen::redraw() {
  const CardSwipeModel& m = *model_;
  const Task* cur = m.current();
  const bool pick = PickModeScope::of(this);
  countdown_->setVisible(cur && m.carousel());
  countdown_->setText(QString::number(m.remainingSeconds()));
  carousel_->setVisible(cur && !pick);
  carousel_->setIcon(m.carousel() ? icons::icon(icons::Icon::pause, QColor::fromRgba(theme::kPrimary))
                                  : icons::icon(icons::Icon::play, QColor::fromRgba(theme::kTextSecondary)));
  carousel_->setToolTip(m.carousel() ? QStringLiteral("暂停轮播") : QStringLiteral("开启自动轮播"));
  carousel_->setAccessibleName(carousel_->toolTip());
  position_->setVisible(cur != nullptr);
  // The index counts from 0, so index 2 of 10 cards reads "3 / 10". After the last card it would
  // read "11 / 10", but the label is hidden by then because there is no current card.
  if (m.queue()) position_->setText(QStringLiteral("%1 / %2").arg(m.index() + 1).arg(m.queue()->size()));
  if (const auto& u = m.undo()) {
    // A task without a display id shows "-", as in "#-", in place of the number.
    const QString number = u->task.displayId() ? QString::number(*u->task.displayId()) : QStringLiteral("-");
    const QString text = QStringLiteral("已") + swipeActionPhrase(u->action) + QStringLiteral(" #") + number + ' ' +
                         QString::fromStdString(u->task.title());
    undoText_->setText(QFontMetrics(undoText_->font()).elidedText(text, Qt::ElideRight, 420));
    undoBar_->show();
  } else {
    undoBar_->hide();
  }
  rebuildBody();
  syncCountdown();
}

// The key sums up what the body is drawn from, and an equal key keeps the widgets as they are.
// That lets a card survive a countdown tick or a drag. Anything new that the body shows has to go
// into the key, or it will stay stale.
void OverdueCardSwipeScreen::rebuildBody() {
  const CardSwipeModel& m = *model_;
  QString key;
  if (m.error()) {
    key = "error:" + *m.error();
  } else if (!m.queue()) {
    key = "loading";
  } else if (const Task* cur = m.current()) {
    // The update time rebuilds the card when the same task has been edited. Pick mode and the
    // carousel are included because buildStack chooses the wrapper and the countdown while
    // building, not later.
    key = QStringLiteral("card:%1:%2:%3:%4:%5")
              .arg(m.index())
              .arg(QString::fromStdString(cur->uuid()))
              .arg(cur->updatedAt().toMSecsSinceEpoch())
              .arg(PickModeScope::of(this))
              .arg(m.carousel());
  } else {
    key = "summary";
    // The comma keeps counts apart, so 1 and 12 can't read like 11 and 2. Three done and one
    // skipped give "summary3,0,0,0,0,1,".
    for (const SummaryRow& r : kSummary) key += QString::number(m.count(r.action)) + ',';
  }
  if (body_ && key == bodyKey_) return;
  bodyKey_ = key;
  if (body_) {
    // The card that just flew out may still be unwinding its own callback.
    body_->hide();
    // Deletion waits for the event loop. Until then the old body is still in the layout, but being
    // hidden it takes no room beside the new one.
    body_->deleteLater();
  }
  // Both point into the old body. They stay null unless buildStack sets them again, and act and
  // shareCard rely on that null to know there is no card.
  top_ = nullptr;
  topFace_ = nullptr;
  body_ = new QWidget(this);
  body_->setObjectName("swipe-body");
  auto* col = new QVBoxLayout(body_);
  col->setContentsMargins(theme::kSpaceL, 0, theme::kSpaceL, 0);
  if (m.error()) {
    col->addStretch();
    col->addWidget(new ErrorLine(
        QStringLiteral("加载失败：") + *m.error(),
        [self = QPointer<OverdueCardSwipeScreen>(this)] {
          if (self) self->model_->retry();
        },
        "swipe-error", "swipe-retry", body_));
    col->addStretch();
  } else if (!m.queue()) {
    auto* spinner = new BusySpinner(32, body_);
    spinner->setObjectName("swipe-loading");
    col->addStretch(1);
    col->addWidget(spinner, 0, Qt::AlignCenter);
    col->addStretch(1);
  } else if (m.current()) {
    col->addWidget(buildStack());
    col->addSpacing(theme::kSpaceM);
    col->addWidget(buildLegend());
    col->addStretch();
  } else {
    col->addWidget(buildSummary(), 1);
  }
  bodyColumn_->addWidget(body_);
  body_->show();
}

// Needs a loaded queue with a current card, which rebuildBody has checked. Builds up to two faces
// behind, then the top one, wrapped either for swiping or for picking.
QWidget* OverdueCardSwipeScreen::buildStack() {
  CardSwipeModel* m = model_.get();
  auto* stack = new CardStack(body_);
  stack->setObjectName("card-stack");
  stack->setFixedHeight(swipe_style::kCardHeight + 2 * swipe_style::kStackStep);
  const auto& queue = *m->queue();
  // Common to all the faces. The callback captures the task by value, so it doesn't depend on the
  // queue staying unchanged; the raw model pointer holds because the destructor removes the
  // widgets first.
  auto specOf = [m](const Task& t) {
    CardFaceSpec s;
    s.task = t;
    s.anchor = anchorOf(t);
    s.overdueDays = m->overdueDays(t);
    s.showOverdueDays = m->config().showOverdueDays;
    s.onDescription = [m, t] { m->openDescription(t); };
    return s;
  };
  std::vector<QWidget*> behind;
  // Stops at the end of the queue: at index 8 of 10 only card 9 stands behind, and at index 9 none
  // does.
  for (int n = 1; n <= 2 && m->index() + n < static_cast<int>(queue.size()); ++n) {
    QWidget* face = face_(specOf(queue[m->index() + n]));
    face->setParent(stack);
    // Clicks on the visible edges must not reach a card that isn't up yet.
    face->setAttribute(Qt::WA_TransparentForMouseEvents);
    face->setObjectName(QStringLiteral("behind-card-%1").arg(n));
    behind.push_back(face);
  }
  // Copied because the card's callbacks run later, when the model may already have moved on.
  // Commit, completion and tap all act on the task this card was built for.
  const Task task = *m->current();
  const bool pick = PickModeScope::of(this);
  CardFaceSpec current = specOf(task);
  if (!pick) current.onShare = [this] { shareCard(); };
  if (m->carousel()) current.countdown = &m->countdown();
  QWidget* face = face_(current);
  // The bare face, not the swipe wrapper around it: shareCard takes the image's size from it.
  topFace_ = face;
  QWidget* top = face;
  // In pick mode the face gets no swipe wrapper and top_ stays null, so act refuses and neither
  // keys nor the legend can change a task.
  if (!pick) {
    SwipeActionCardInputs in;
    in.onCommit = [m, task](SwipeAction a) { return m->commit(task, a); };
    in.onCompleted = [m, task](SwipeAction a) { m->onDone(task, a); };
    in.onTap = [m, task] { m->openDetail(task); };
    in.onDragStateChanged = [m](bool dragging) { m->setDragging(dragging); };
    auto* card = new SwipeActionCard(face, m->cardController(), *timers_, std::move(in), stack);
    card->setObjectName(QString::fromStdString("swipe-card-" + task.uuid()));
    top_ = card;
    top = card;
  } else {
    face->setObjectName("ctl-hD9W_sgfoA266e6O");
    top = pickReview(kReviewPickCard, face);
  }
  // Comes before setCards, which places the widgets at once and needs them in the stack's
  // coordinates.
  top->setParent(stack);
  stack->setCards(top, behind);
  return stack;
}

QWidget* OverdueCardSwipeScreen::buildLegend() {
  // As wide as the card above it, however wide the window: inset as the stack insets the card, and
  // no wider than the card is drawn.
  auto* holder = new QWidget(body_);
  auto* row = new QHBoxLayout(holder);
  row->setContentsMargins(theme::kSpaceL, 0, theme::kSpaceL, 0);
  auto* legend = new LegendGrid(holder);
  legend->setObjectName("swipe-legend");
  legend->setMaximumWidth(swipe_style::kCardMaxWidth);
  row->addWidget(legend, 0, Qt::AlignHCenter);
  auto* grid = new QGridLayout(legend);
  grid->setContentsMargins(0, 0, 0, 0);
  // Equal stretch keeps the columns the same width whatever the length of their labels.
  for (int column = 0; column < 3; ++column) grid->setColumnStretch(column, 1);
  for (int i = 0; i < 6; ++i) {
    const LegendEntry& e = kLegend[i];
    auto* b = new InkButton(QString::fromUtf8(e.arrow) + ' ' + QString::fromUtf8(e.label), e.colour, legend);
    b->setObjectName(QStringLiteral("legend-") + swipeActionKey(e.action));
    // A focused button would take the arrow keys to move the focus, and they would no longer reach
    // keyPressEvent.
    b->setFocusPolicy(Qt::NoFocus);
    const SwipeAction action = e.action;
    connect(b, &QAbstractButton::clicked, this, [this, action] { act(action); });
    // Three to a row: entry 4, "↗", lands in row 1, column 1.
    grid->addWidget(b, i / 3, i % 3);
  }
  return holder;
}

// Reached once the index is past the end of the queue. An empty queue gets there at once and shows
// the configured text instead of six zero counts; the back button appears in both cases.
QWidget* OverdueCardSwipeScreen::buildSummary() {
  const CardSwipeModel& m = *model_;
  auto* box = new QWidget(body_);
  box->setObjectName("swipe-summary");
  auto* col = new QVBoxLayout(box);
  col->addStretch();
  if (m.queue()->empty()) {
    auto* empty = new QLabel(m.config().emptyText, box);
    empty->setObjectName("swipe-empty");
    empty->setAlignment(Qt::AlignCenter);
    empty->setFont(theme::font(theme::Type::title));
    theme::setTextRole(empty, theme::TextRole::secondary);
    col->addWidget(empty);
  } else {
    auto* heading = new QLabel(QStringLiteral("本轮处理完成"), box);
    heading->setObjectName("summary-heading");
    heading->setAlignment(Qt::AlignCenter);
    heading->setFont(theme::font(theme::Type::headline, 700));
    col->addWidget(heading);
    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(theme::kSpaceL);
    for (int i = 0; i < 6; ++i) {
      const SummaryRow& r = kSummary[i];
      auto* label = new QLabel(QString::fromUtf8(r.label), box);
      label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
      colourText(label, r.colour);
      auto* count = new QLabel(QString::number(m.count(r.action)), box);
      count->setObjectName(QStringLiteral("summary-count-") + swipeActionKey(r.action));
      count->setFont(theme::font(theme::Type::title, 700));
      grid->addWidget(label, i, 0);
      grid->addWidget(count, i, 1);
    }
    auto* center = new QHBoxLayout;
    center->addStretch();
    center->addLayout(grid);
    center->addStretch();
    col->addSpacing(theme::kSpaceL);
    col->addLayout(center);
  }
  auto* back = new QPushButton(QStringLiteral("返回座舱"), box);
  back->setObjectName("summary-back");
  theme::setButtonKind(back, theme::ButtonKind::filled);
  connect(back, &QPushButton::clicked, this, [this] {
    if (Navigator* nav = Navigator::of(this)) nav->pop();
  });
  col->addSpacing(theme::kSpaceXL);
  col->addWidget(back, 0, Qt::AlignCenter);
  col->addStretch();
  return box;
}

// Renders the card's image off screen, then hands the PNG to the share function. The sharing flag
// blocks a second start while one is running, so every way out after setSharing(true) has to call
// `finish`.
void OverdueCardSwipeScreen::shareCard() {
  CardSwipeModel& m = *model_;
  const Task* cur = m.current();
  if (m.sharing() || !cur) return;
  NavTracking::tap(NavControls::overdueReviewShareImage);
  m.setSharing(true);
  // Copied because the render and the share finish later, when another card may be on top.
  const Task task = *cur;
  const std::string display = "display=" + task.displayIdLabel();
  QPointer<OverdueCardSwipeScreen> self(this);
  auto fail = [self] {
    if (self) self->model_->snack(QStringLiteral("生成图片失败，请重试"), SnackKind::error);
  };
  auto finish = [self] {
    if (self) self->model_->setSharing(false);
  };
  const QSize card = topFace_ ? topFace_->size() : QSize();
  // Covers both a missing face and one that has no size yet; the image's dimensions come from this
  // size.
  if (card.isEmpty()) {
    freshLogger().error("[ShareImage] card box missing or unsized " + display);
    fail();
    finish();
    return;
  }
  CardShareImageSpec spec;
  spec.task = task;
  spec.date = anchorOf(task);
  spec.overdueDays = m.overdueDays(task);
  spec.cardWidth = card.width();
  spec.cardHeight = card.height();
  spec.showOverdue = m.config().showOverdueDays;
  const int width = cardShareImageWidth(card.width());
  // A copy, so the continuations below don't touch `this`, which may be gone by then. `fail` and
  // `finish` go through the QPointer for the same reason.
  auto share = sharePng_;
  auto failed = [display, fail, finish](const std::string& why) {
    // No stack trace to speak of here: the error's text is all there is.
    freshLogger().error("[ShareImage] card failed " + display + ": " + why + " stack=");
    fail();
    finish();
  };
  renderImage_(this, cardShareImageView(spec, cardImageParts()), width)
      .then([display, card, width, share, fail, finish, failed](const Result<SharePng>& png) {
        if (!png) {
          failed(png.error().text());
          return;
        }
        freshLogger().info(fmt::format("[ShareImage] card render {} card={}x{} width={} dpr={} out={}x{} bytes={}",
                                       display, card.width(), card.height(), width, png->pixelRatio, png->outWidth,
                                       png->outHeight, png->bytes.size()));
        // With no share function set the result counts as false: the picture is rendered, but the
        // user gets the failure message.
        Future<bool> shown = share ? share(png->bytes) : Future<bool>::done(false);
        shown.then([display, fail, finish, failed](const Result<bool>& ok) {
          if (!ok) {
            failed(ok.error().text());
            return;
          }
          // False is a completed call whose sheet didn't show: it gets the message but is logged
          // as done with ok=false. An error goes through `failed` above, and true shows no
          // message.
          if (!*ok) fail();
          freshLogger().info("[ShareImage] card done " + display + " ok=" + (*ok ? "true" : "false"));
          finish();
        });
      });
}

// True means the fly-out has started, not that the write went through; the card asks for that
// through onCommit. A request during a flight, an animation or a drag is dropped, not queued, so
// pressing a key twice quickly acts once.
bool OverdueCardSwipeScreen::act(SwipeAction action) {
  if (!top_ || top_->flying() || top_->animating() || top_->dragging()) return false;
  top_->flyOut(action);
  return true;
}

void OverdueCardSwipeScreen::keyPressEvent(QKeyEvent* event) {
  // The arrows reach four of the actions; the digits reach all six in the legend's order, so 5 is
  // "本周六".
  static const std::pair<int, SwipeAction> kKeys[] = {
      {Qt::Key_Left, SwipeAction::skip},         {Qt::Key_Up, SwipeAction::discard},
      {Qt::Key_Down, SwipeAction::done},         {Qt::Key_Right, SwipeAction::deferTomorrow},
      {Qt::Key_1, SwipeAction::skip},            {Qt::Key_2, SwipeAction::discard},
      {Qt::Key_3, SwipeAction::done},            {Qt::Key_4, SwipeAction::deferTomorrow},
      {Qt::Key_5, SwipeAction::deferSaturday},   {Qt::Key_6, SwipeAction::deferNextWeek},
  };
  for (const auto& [key, action] : kKeys) {
    if (event->key() == key) {
      act(action);
      // Accepted even when act refuses, so a listed key pressed during a flight doesn't go on to a
      // parent widget. Other keys get the default handling.
      event->accept();
      return;
    }
  }
  QWidget::keyPressEvent(event);
}

}  // namespace vostrel::app
