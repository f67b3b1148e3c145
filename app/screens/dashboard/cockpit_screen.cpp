/*
 * Draws the CockpitModel's view as widgets and feeds clicks, long presses, shortcuts and wheel
 * turns back to the model. The constructor completes the hooks, hands them to the model and lays
 * out a fixed frame of header and tail; redraw() then runs on each changed() and puts cards,
 * sections or the failure box between the two. Cards are kept across redraws where possible, while
 * the sections below them are thrown away and rebuilt. Widgets hold the model by plain pointer in
 * several places, so the destructor deletes them before the model goes.
 */
#include "app/screens/dashboard/cockpit_screen.h"

#include <QAbstractButton>
#include <QContextMenuEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QShortcut>
#include <QVBoxLayout>
#include <QWheelEvent>

#include "app/core_bridge/task_facade.h"
#include "app/core_bridge/trace_context.h"
#include "app/nav/nav_tracking.h"
#include "app/platform/clipboard.h"
#include "app/screens/dashboard/cockpit_charts.h"
#include "app/state/page_context.h"
#include "app/ui/child_widgets.h"
#include "app/ui/content_column.h"
#include "app/ui/error_line.h"
#include "app/ui/navigator.h"
#include "app/ui/plain_label.h"
#include "app/ui/theme.h"
#include "app/widgets/app_snackbar.h"
#include "app/widgets/global_new_task_title.h"
#include "app/widgets/long_press_countdown.h"
#include "app/widgets/pick_target.h"
#include "app/widgets/review_setup_guide.h"
#include "app/widgets/status_island.h"
#include "app/ui/menu_popup.h"

namespace vostrel::app {

using namespace cockpit;

namespace {

// The cockpit's measures.
namespace cockpit_style {
// Pixels, apart from the tick colour. kTickSize is the drawn box and not the click area, which
// TickBox makes 6 larger; kMaxTitle is the width at which a task title is elided.
constexpr int kCardHeight = 78;
constexpr int kCardValuePx = 26;
constexpr int kSectionGap = theme::kSpaceL;
constexpr int kTickSize = 18;
constexpr int kPillHeight = 18;
constexpr QRgb kTickFill = 0xFF1A73E8;
constexpr int kMaxTitle = 560;
}  // namespace style

// The cockpit's controls as pick mode names them.
constexpr PickControl kCockpitPickTitle{"ctl-CC9W7bo5zqlhonyR", "页标题", &NavPages::cockpit};
// The ids repeat the pickId column of the model's card table. A card whose id has no entry here is
// still shown, but pickStatCard() leaves it without a pick target.
constexpr PickControl kCockpitPickCards[] = {
    {"ctl-7xV94bsy19YXgGt9", "统计卡-今日开始", &NavPages::cockpit},
    {"ctl-WoBKj7OHjB0MXnCZ", "统计卡-今日截止", &NavPages::cockpit},
    {"ctl-fw0tk9LMSNSRHkbT", "统计卡-今日待办", &NavPages::cockpit},
    {"ctl-nOb_CUV3gyxJ2b_P", "统计卡-已逾期", &NavPages::cockpit},
    {"ctl-DArhhbepV6wyWKHx", "统计卡-回顾任务", &NavPages::cockpit},
    {"ctl-IZm8wMuY6KUW5sWJ", "统计卡-回顾标签", &NavPages::cockpit},
};

// One clipboard object is shared by the targets made here; being static it lives until the program
// ends, so no screen has to own it.
QWidget* pickCockpit(const PickControl& control, QWidget* child) {
  static platform::SystemClipboard clipboard;
  return new PickTarget(control, child, {}, clipboard);
}

QWidget* pickStatCard(const char* pickId, QWidget* child) {
  for (const PickControl& c : kCockpitPickCards) {
    if (c.id == pickId) return pickCockpit(c, child);
  }
  return child;
}

// One figure card: its value large in the accent colour over its label.
class StatCard final : public QWidget {
 public:
  // The pick id becomes the object name, which is how buildCards() finds the card again to update
  // it. An empty onTap gives a face that only paints, for cards wrapped in a countdown.
  StatCard(const CardView& v, std::function<void()> onTap, QWidget* parent = nullptr)
      : QWidget(parent), view_(v), onTap_(std::move(onTap)) {
    setObjectName(QString::fromUtf8(v.pickId));
    setMinimumHeight(cockpit_style::kCardHeight);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setCursor(Qt::PointingHandCursor);
    setAccessibleName(v.label);
  }
  // Only stores and repaints. Object name and accessible name stay as constructed, so the new view
  // must be for the same card.
  void setView(const CardView& v) {
    view_ = v;
    update();
  }
  QString value() const { return view_.value; }
  QSize sizeHint() const override { return {160, cockpit_style::kCardHeight}; }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor::fromRgb(view_.background));
    p.drawRoundedRect(QRectF(rect()), theme::kRadiusControl * 1.5, theme::kRadiusControl * 1.5);
    // The padded area is split 60 to 40: the value is centred vertically in the upper part, the
    // label in the lower.
    const QRectF inner = QRectF(rect()).adjusted(theme::kSpaceM, theme::kSpaceS, -theme::kSpaceM, -theme::kSpaceS);
    p.setPen(QColor::fromRgb(view_.accent));
    p.setFont(theme::font(cockpit_style::kCardValuePx, 700));
    p.drawText(QRectF(inner.left(), inner.top(), inner.width(), inner.height() * 0.6), Qt::AlignLeft | Qt::AlignVCenter,
               view_.value);
    p.setPen(QColor::fromRgb(theme::kTextSecondary));
    p.setFont(theme::font(theme::Type::caption));
    p.drawText(QRectF(inner.left(), inner.top() + inner.height() * 0.6, inner.width(), inner.height() * 0.4),
               Qt::AlignLeft | Qt::AlignVCenter, view_.label);
  }
  void mouseReleaseEvent(QMouseEvent* e) override {
    // A long-press card's taps come from its countdown wrapper.
    if (e->button() == Qt::LeftButton && onTap_ && rect().contains(e->position().toPoint())) onTap_();
  }

 private:
  CardView view_;
  std::function<void()> onTap_;
};

// The today rows' tick box: blue with a white tick when done.
class TickBox final : public QAbstractButton {
 public:
  // The state is fixed for the widget's life: a click does not flip the tick, it only reports. The
  // changed box comes with the next redraw, once the model has fresh figures. The widget is 18 + 6
  // = 24 wide to give the small box some room for clicks.
  TickBox(bool done, QWidget* parent) : QAbstractButton(parent), done_(done) {
    setFixedSize(cockpit_style::kTickSize + 6, cockpit_style::kTickSize + 6);
    setCursor(Qt::PointingHandCursor);
    setAccessibleName(done ? QStringLiteral("已完成") : QStringLiteral("未完成"));
  }
  bool done() const { return done_; }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Centred: 3.5 + 17 + 3.5 = 24.
    const QRectF box(3.5, 3.5, cockpit_style::kTickSize - 1, cockpit_style::kTickSize - 1);
    if (done_) {
      p.setPen(Qt::NoPen);
      p.setBrush(QColor::fromRgb(cockpit_style::kTickFill));
      p.drawRoundedRect(box, theme::kRadiusIndicator, theme::kRadiusIndicator);
      QPen pen(QColor::fromRgb(theme::kOnPrimary), 2);
      pen.setCapStyle(Qt::RoundCap);
      p.setPen(pen);
      // With the box running from 3.5 to 20.5, the tick goes from (7.5, 12) down to (11, 16) and
      // up to (17, 8).
      const QPointF a(box.left() + 4, box.center().y()), b(box.left() + 7.5, box.bottom() - 4.5),
          c(box.right() - 3.5, box.top() + 4.5);
      p.drawPolyline(QList<QPointF>{a, b, c});
    } else {
      p.setPen(QPen(QColor::fromRgb(theme::kOutline), 1.5));
      p.setBrush(Qt::NoBrush);
      p.drawRoundedRect(box, theme::kRadiusIndicator, theme::kRadiusIndicator);
    }
  }

 private:
  bool done_;
};

// A small filled pill: "#12" badges and tag chips.
class Pill final : public QWidget {
 public:
  // The font has to be set before the size, because sizeHint() measures the text with the widget's
  // own font. The size is fixed from then on, so the text cannot change later.
  Pill(QString text, QColor fill, QColor ink, QWidget* parent) : QWidget(parent), text_(std::move(text)), fill_(fill), ink_(ink) {
    setFont(theme::font(11, 600));
    setFixedSize(sizeHint());
  }
  QString text() const { return text_; }
  QSize sizeHint() const override {
    // The extra 10 is the room beside the text, 5 on each side as the text is centred.
    return {QFontMetrics(font()).horizontalAdvance(text_) + 10, cockpit_style::kPillHeight};
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(fill_);
    p.drawRoundedRect(QRectF(rect()), theme::kNumberBadgeRadius, theme::kNumberBadgeRadius);
    p.setPen(ink_);
    p.setFont(font());
    p.drawText(rect(), Qt::AlignCenter, text_);
  }

 private:
  QString text_;
  QColor fill_, ink_;
};

// "#RRGGBB" as an opaque colour; anything else the neutral badge colour.
QColor tagColour(const std::string& text) {
  // "#1A73E8" has seven characters and parses to 0x1A73E8. "1A73E8" and "#FFF" fail the length
  // test, and "#12345G" fails the parse; each of them ends at the neutral colour.
  const QString s = QString::fromStdString(text);
  if (s.size() == 7 && s.startsWith('#')) {
    bool ok = false;
    const uint rgb = s.mid(1).toUInt(&ok, 16);
    if (ok) return QColor::fromRgb(0xFF000000u | rgb);
  }
  return QColor::fromRgb(theme::kNeutral);
}

QLabel* sectionTitle(const QString& text, QWidget* parent) {
  auto* l = new QLabel(text, parent);
  l->setFont(theme::font(14, 700));
  return l;
}

// One week chart with its heading, tip and, for the AI chart, the usage badge. The WeekBarChart
// reports a tapped column as an offset, which goes to tapDay() together with the chart it belongs
// to.
QWidget* weekChartSection(const WeekChartView& v, const std::optional<UsageBadge>& badge, CockpitModel* model,
                          QWidget* parent) {
  auto* box = new QWidget(parent);
  // Indexed by the enum value, so the names must stay in the order of WeekChart.
  static const char* kNames[] = {"chart-ai-calls", "chart-completion", "chart-creation"};
  box->setObjectName(QString::fromUtf8(kNames[static_cast<int>(v.chart)]));
  auto* col = new QVBoxLayout(box);
  col->setContentsMargins(0, 0, 0, 0);
  col->setSpacing(theme::kSpaceS);
  auto* head = new QHBoxLayout;
  head->setSpacing(theme::kSpaceXS);
  head->addWidget(sectionTitle(v.emoji + ' ' + v.title, box));
  head->addWidget(new InfoTipButton(v.tip, box));
  if (badge) {
    auto* b = new QLabel(badge->emoji + ' ' + badge->label, box);
    b->setObjectName("usage-badge");
    b->setFont(theme::font(theme::Type::caption, 600));
    QPalette pal = b->palette();
    pal.setColor(QPalette::WindowText, badge->color);
    b->setPalette(pal);
    head->addWidget(b);
  }
  head->addStretch();
  col->addLayout(head);
  // Copied out because v belongs to the model's view, which is replaced on the next rebuild, while
  // the lambda lives as long as the bars.
  const WeekChart chart = v.chart;
  auto* bars = new WeekBarChart(v, [model, chart](int offset) { model->tapDay(chart, offset); }, box);
  bars->setObjectName(box->objectName() + "-bars");
  col->addWidget(bars);
  return box;
}

}  // namespace

// The order in the body counts: fillHooks() first, then the title's seams, which copy one of the
// filled hooks, and last the move of deps.model into the model. timers must not be null.
CockpitScreen::CockpitScreen(CockpitScreenDeps deps, QWidget* parent)
    : QWidget(parent), makeReview_(std::move(deps.makeReview)), timers_(deps.model.timers) {
  setObjectName("cockpit-screen");
  fillHooks(deps.model.hooks);
  InboxTaskSeams seams;
  // The seam captures the core pointer by value, so it does not depend on deps, which is moved
  // from below.
  if (CoreService* core = deps.model.core) {
    seams.create = [core](const std::string& t) {
      NewTask n;
      n.title = t;
      return TaskFacade(*core).createTask(TraceContext::create(), n);
    };
  } else {
    seams.create = [](const std::string&) { return Future<Task>::done(std::unexpected(CoreError::plain("no core"))); };
  }
  // Must follow fillHooks(), which supplies the default editor when the caller gave none, and
  // precede the move of the hooks.
  seams.openEdit = deps.model.hooks.openEditTask;
  seams.notice = snackBarNotices(this);
  // deps.model is emptied here; nothing further down may read it.
  model_ = std::make_unique<CockpitModel>(std::move(deps.model));

  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  scroll_ = new QScrollArea(this);
  scroll_->setObjectName("cockpit-scroll");
  scroll_->setWidgetResizable(true);
  scroll_->setFrameShape(QFrame::NoFrame);
  // Wheel events reach the scroll area's viewport and not this widget, hence the filter there.
  scroll_->viewport()->installEventFilter(this);
  outer->addWidget(scroll_);
  auto* page = new QWidget;
  column_ = new QVBoxLayout(page);
  column_->setContentsMargins(theme::kSpaceXL, theme::kSpaceL, theme::kSpaceXL, theme::kSpaceXL);
  column_->setSpacing(cockpit_style::kSectionGap);
  // Taps in pick mode that meet no registered control are answered by the page.
  scroll_->setWidget(new PickMissAbsorber(inContentColumn(page)));

  // Header: title, island, the held card's ring, and the date beneath.
  auto* header = new QWidget(page);
  auto* hcol = new QVBoxLayout(header);
  hcol->setContentsMargins(0, 0, 0, 0);
  hcol->setSpacing(theme::kSpaceXXS);
  auto* titleRow = new QHBoxLayout;
  titleRow->setSpacing(theme::kSpaceS);
  auto* title = new QLabel(QStringLiteral("座舱面板"), header);
  title->setObjectName("ctl-CC9W7bo5zqlhonyR");
  title->setFont(theme::font(theme::Type::headline, 700));
  // Held two seconds, the title creates "新任务" in the inbox and opens it for editing.
  auto* titleHold = new GlobalNewTaskTitle(title, NavPages::cockpit, *timers_, std::move(seams), header);
  // As wide as the title and its ring: the island stands right after it.
  titleHold->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Preferred);
  titleRow->addWidget(pickCockpit(kCockpitPickTitle, titleHold));
  auto* island = new StatusIsland(model_->island(), StatusIslandStyle::standard(), true, true, header);
  island->setObjectName("cockpit-island");
  titleRow->addWidget(island);
  // The ring of a held card is shown here in the header, not on the card. The slot stays empty
  // until onRingChanged() fills it.
  ringSlot_ = new QWidget(header);
  ringSlot_->setObjectName("cockpit-longpress-slot");
  auto* ringLay = new QHBoxLayout(ringSlot_);
  ringLay->setContentsMargins(0, 0, 0, 0);
  titleRow->addWidget(ringSlot_);
  titleRow->addStretch();
  hcol->addLayout(titleRow);
  date_ = new QLabel(header);
  date_->setObjectName("cockpit-date");
  date_->setFont(theme::font(theme::Type::caption));
  theme::setTextRole(date_, theme::TextRole::secondary);
  hcol->addWidget(date_);
  column_->addWidget(header);
  // Takes the spare height so that header and cards stay at the top. It also marks the place:
  // sections and the failure box are inserted just before it.
  tail_ = new QWidget(page);
  tail_->setObjectName("cockpit-tail");
  tail_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);
  column_->addWidget(tail_, 1);

  for (QKeySequence key : {QKeySequence(Qt::Key_F5), QKeySequence(Qt::CTRL | Qt::Key_R)}) {
    auto* s = new QShortcut(key, this);
    // Keeps the keys to this screen: they act while the focus is on it or on one of its children.
    s->setContext(Qt::WidgetWithChildrenShortcut);
    connect(s, &QShortcut::activated, this, [this] { model_->refresh(); });
  }
  connect(model_.get(), &CockpitModel::changed, this, &CockpitScreen::redraw);
  // The model built its first view in its own constructor, before the connection above existed, so
  // that view has to be drawn by hand.
  redraw();
}

CockpitScreen::~CockpitScreen() {
  // Taken off first, as eventFilter() uses members that must not be touched while the children are
  // being deleted.
  scroll_->viewport()->removeEventFilter(this);
  // The cards hold the model (and its card controller): they go first.
  deleteChildWidgets(this);
}

// Fills only the hooks the caller left empty, so injected ones win. openTasks is left alone: the
// model has its own way to the task tab when it is missing. The lambdas hold the screen by
// QPointer because the model and open pages may call them late.
void CockpitScreen::fillHooks(CockpitHooks& h) {
  QPointer<CockpitScreen> self(this);
  if (!h.snack) {
    h.snack = [self](const QString& text, bool error) {
      if (!self) return;
      if (error) {
        showErrorSnackBar(self, text);
      } else {
        showAppSnackBar(self, text);
      }
    };
  }
  if (!h.openReview) {
    h.openReview = [self](const CardSwipeConfig& config) -> Future<Unit> {
      Navigator* nav = self ? Navigator::of(self) : nullptr;
      // With no navigator the review counts as closed at once, so the model's follow-up still
      // runs.
      if (!nav) return Future<Unit>::done(ok());
      // Copied into the route's builder, which then needs neither the screen nor self when it
      // runs.
      auto make = self->makeReview_;
      return nav->push(trackedRoute(NavPages::overdueReview, [make, config]() -> QWidget* {
                  return make ? make(config) : nullptr;
                }))
          .map([](const std::any&) { return Result<Unit>(ok()); });
    };
  }
  if (!h.openEditTask) {
    h.openEditTask = [self](const Task& task) {
      if (Navigator* nav = self ? Navigator::of(self) : nullptr) (void)nav->push(trackedRoute(NavPages::editTask, task));
    };
  }
  if (!h.openSettings) {
    h.openSettings = [self](SettingsFocusTarget focus) {
      if (Navigator* nav = self ? Navigator::of(self) : nullptr) (void)nav->push(trackedRoute(NavPages::settings, focus));
    };
  }
  if (!h.openTaskDetail) {
    h.openTaskDetail = [self](const Task& task) -> Future<bool> {
      Navigator* nav = self ? Navigator::of(self) : nullptr;
      // false tells the model that nothing came back, so it leaves the figures as they are.
      if (!nav) return Future<bool>::done(false);
      return nav->pushNamed(QString::fromUtf8(kTaskDetailRoute), task).map([](const std::any& result) {
        // Whether the page returned something is what counts, not what it returned: a result
        // holding false still yields true.
        return Result<bool>(result.has_value());
      });
    };
  }
}

// Called when a card's countdown starts or stops. The slot is cleared in both cases, so at most
// one current ring is laid out; deleteLater() is used because the call comes from inside the
// countdown's own notification. held_ borrows the controller and does not own it.
void CockpitScreen::onRingChanged(bool running, CountdownController& controller) {
  for (QWidget* old : ringSlot_->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) old->deleteLater();
  held_ = running ? &controller : nullptr;
  if (running) {
    QWidget* ring = LongPressCountdown::buildRing(controller, true, 20, 2, ringSlot_);
    ring->setObjectName("cockpit-longpress-ring");
    ringSlot_->layout()->addWidget(ring);
  }
}

// Either refreshes the cards in place or builds them anew. Refreshing is preferred because a
// rebuild would destroy a card that is being held and end its countdown, and redraws can come at
// any moment.
void CockpitScreen::buildCards() {
  const CockpitView& v = model_->view();
  QString key;
  // The guides decide which wrappers a card needs, so they alone force a rebuild. Without guides
  // the key is "||||||"; a guide on the fifth card puts its text after the fourth bar. The bars
  // keep the same text on different cards apart.
  for (const CardView& c : v.cards) key += c.guide + '|';
  if (cards_ && key == guideKey_) {
    for (const CardView& c : v.cards) {
      if (auto* card = cards_->findChild<StatCard*>(QString::fromUtf8(c.pickId))) card->setView(c);
    }
    return;
  }
  guideKey_ = key;
  if (cards_) {
    // The controller it points to belongs to a card about to be deleted.
    held_ = nullptr;
    delete cards_;
  }
  cards_ = new QWidget;
  cards_->setObjectName("cockpit-cards");
  auto* grid = new QGridLayout(cards_);
  grid->setContentsMargins(0, 0, 0, 0);
  grid->setHorizontalSpacing(theme::kSpaceM);
  grid->setVerticalSpacing(theme::kSpaceM);
  CockpitModel* model = model_.get();
  for (int i = 0; i < kCardCount; ++i) {
    const CardView& c = v.cards[i];
    const Card card = c.card;
    QWidget* item = nullptr;
    if (!c.longPress) {
      item = new StatCard(c, [model, card] { model->tapCard(card); });
    } else {
      // The face gets no tap handler: taps and holds both come from the countdown around it, and a
      // second handler would open the page twice.
      auto* face = new StatCard(c, {});
      LongPressCountdownOptions o;
      o.onTap = [model, card] { model->tapCard(card); };
      o.onComplete = [model, card] { model->longPressCard(card); };
      o.durationMs = 2000;
      QPointer<CockpitScreen> self(this);
      o.onCountdownChanged = [self](bool running, CountdownController& ctl) {
        if (self) self->onRingChanged(running, ctl);
      };
      item = new LongPressCountdown(face, *timers_, std::move(o));
      // Guides exist only for the two review cards, which are long-press cards, so this branch is
      // the only one that needs the wrapper.
      if (!c.guide.isEmpty()) {
        item = new ReviewSetupGuide(c.guide, QColor::fromRgb(c.accent), item, *timers_);
      }
    }
    // Two columns, filled row by row: card 3 lands in row 1, column 1.
    grid->addWidget(pickStatCard(c.pickId, item), i / 2, i % 2);
  }
  // Position 1 is right under the header, which stays at 0, and above the sections or the tail.
  column_->insertWidget(1, cards_);
}

// Brings the page in line with the view's mode. Failed shows the date and the failure box only,
// skeleton the cards alone, content the cards with sections. The old sections go first in each
// case, since they were built from a view that no longer exists.
void CockpitScreen::redraw() {
  const CockpitView& v = model_->view();
  date_->setText(v.date);
  if (sections_) {
    delete sections_;
    sections_ = nullptr;
  }
  if (v.mode == CockpitView::Mode::failed) {
    // Hidden and not deleted, so they can return after a successful retry; they may not exist yet
    // if the first load failed.
    if (cards_) cards_->hide();
    if (!failed_) {
      // The text centred with the way out under it.
      auto* box = new QWidget;
      box->setObjectName("cockpit-failed-box");
      auto* col = new QVBoxLayout(box);
      col->addStretch(1);
      col->addWidget(new ErrorLine(
          QString(),
          [m = QPointer<CockpitModel>(model_.get())] {
            if (m) m->refresh();
          },
          "cockpit-failed", "cockpit-retry", box));
      col->addStretch(1);
      failed_ = box;
      column_->insertWidget(column_->indexOf(tail_), failed_, 1);
    }
    // Both tail and failure box stretch; hiding the tail leaves the spare height to the box, which
    // centres its text in it.
    tail_->hide();
    // The box is kept between failures and only its text changes. The label is found by the name
    // handed to ErrorLine above, so the two must match.
    failed_->findChild<QLabel*>("cockpit-failed")->setText(v.failedText);
    return;
  }
  if (failed_) {
    delete failed_;
    failed_ = nullptr;
  }
  tail_->show();
  buildCards();
  cards_->show();
  // The cards already show "—" for the figures not yet known; sections would have nothing to draw.
  if (v.mode == CockpitView::Mode::skeleton) return;
  sections_ = buildContent();
  column_->insertWidget(column_->indexOf(tail_), sections_);
}

// Builds the sections that the view holds, in fixed order; an absent optional leaves its section
// out. The box has no parent yet and is adopted when redraw() inserts it into the column. Lambdas
// copy what they need from the view, as it is replaced on the next rebuild.
QWidget* CockpitScreen::buildContent() {
  const CockpitView& v = model_->view();
  CockpitModel* model = model_.get();
  auto* box = new QWidget;
  box->setObjectName("cockpit-sections");
  auto* col = new QVBoxLayout(box);
  col->setContentsMargins(0, 0, 0, 0);
  col->setSpacing(cockpit_style::kSectionGap);

  if (v.today) {
    if (v.today->rows.empty()) {
      auto* none = new QLabel(QStringLiteral("今日无截止任务"), box);
      none->setObjectName("today-empty");
      theme::setTextRole(none, theme::TextRole::tertiary);
      col->addWidget(none);
    } else {
      auto* section = new QWidget(box);
      section->setObjectName("today-section");
      auto* scol = new QVBoxLayout(section);
      scol->setContentsMargins(0, 0, 0, 0);
      scol->setSpacing(theme::kSpaceXS);
      auto* toggle = new QPushButton(QStringLiteral("▼ 今日截止"), section);
      toggle->setObjectName("today-toggle");
      theme::setButtonKind(toggle, theme::ButtonKind::text);
      toggle->setFont(theme::font(14, 700));
      auto* rows = new QWidget(section);
      rows->setObjectName("today-rows");
      auto* rcol = new QVBoxLayout(rows);
      rcol->setContentsMargins(0, 0, 0, 0);
      rcol->setSpacing(theme::kSpaceXXS);
      // rows is the context object, so the connection ends with it. The fold is kept in these
      // widgets alone: the next redraw builds the list open.
      connect(toggle, &QPushButton::clicked, rows, [toggle, rows] {
        const bool open = !rows->isVisible();
        rows->setVisible(open);
        toggle->setText(open ? QStringLiteral("▼ 今日截止") : QStringLiteral("▶ 今日截止"));
      });
      auto* head = new QHBoxLayout;
      head->addWidget(toggle);
      head->addStretch();
      scol->addLayout(head);
      for (const Task& t : v.today->rows) {
        auto* row = new QWidget(rows);
        row->setObjectName(QString::fromStdString("today-row-" + t.uuid()));
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(0, 0, 0, 0);
        line->setSpacing(theme::kSpaceS);
        auto* tick = new TickBox(t.status() == TaskStatus::done, row);
        tick->setObjectName(QString::fromStdString("today-tick-" + t.uuid()));
        // Holds its own copy of the task. The model reads the status from that copy, so the click
        // asks for the opposite of what the row showed.
        connect(tick, &QAbstractButton::clicked, model, [model, t] { model->toggleDone(t); });
        line->addWidget(tick);
        if (t.displayId()) {
          line->addWidget(new Pill(QStringLiteral("#%1").arg(*t.displayId()), QColor::fromRgb(theme::kNumberBadge),
                                   QColor::fromRgb(theme::kOnPrimary), row));
        }
        auto* title = new QPushButton(row);
        title->setObjectName(QString::fromStdString("today-open-" + t.uuid()));
        theme::setButtonKind(title, theme::ButtonKind::listRow);
        // Outside text: a button's text is never rich text.
        const QString full = QString::fromStdString(t.title());
        // Cut to the measured width with the button's own font, which is why the kind is set
        // before. The tooltip keeps the full title.
        title->setText(QFontMetrics(title->font()).elidedText(full, Qt::ElideRight, cockpit_style::kMaxTitle));
        title->setToolTip(full);
        connect(title, &QPushButton::clicked, model, [model, t] { model->openTask(t); });
        line->addWidget(title, 1);
        for (const std::string& e : t.emojis()) line->addWidget(plainLabel(QString::fromStdString(e), row));
        for (const Tag& tag : t.tags()) {
          line->addWidget(new Pill(QString::fromStdString(tag.name()), tagColour(tag.color()),
                                   QColor::fromRgb(theme::kOnPrimary), row));
        }
        rcol->addWidget(row);
      }
      if (v.today->more) {
        auto* more = new QLabel(QStringLiteral("仅显示最近 10 条"), rows);
        more->setObjectName("today-more");
        theme::setTextRole(more, theme::TextRole::tertiary);
        more->setFont(theme::font(theme::Type::caption));
        rcol->addWidget(more);
      }
      scol->addWidget(rows);
      col->addWidget(section);
    }
  }

  if (v.ring) {
    auto* section = new QWidget(box);
    section->setObjectName("tag-section");
    auto* scol = new QVBoxLayout(section);
    scol->setContentsMargins(0, 0, 0, 0);
    scol->addWidget(sectionTitle(QStringLiteral("标签分布"), section));
    auto* row = new QHBoxLayout;
    row->setSpacing(theme::kSpaceL);
    row->addWidget(new RingChart(*v.ring, v.ringTotal, section));
    auto* legend = new QVBoxLayout;
    legend->setSpacing(theme::kSpaceXS);
    // The position in the list picks the colour, and the ring is given the same list, so legend
    // and arcs match only while both keep this order.
    for (std::size_t i = 0; i < v.ring->size(); ++i) {
      const RingEntry& e = (*v.ring)[i];
      auto* line = new QHBoxLayout;
      // A pill without text serves as the colour swatch; its size is then set over the one the
      // constructor worked out.
      auto* swatch = new Pill(QString(), ringColor(i), ringColor(i), section);
      swatch->setFixedSize(10, 10);
      line->addWidget(swatch);
      QLabel* label = plainLabel(e.label, section);
      label->setObjectName(QStringLiteral("tag-legend-%1").arg(i));
      line->addWidget(label);
      // Each share is rounded by itself: 1 of 3 reads 33%, and three such entries add up to 99%.
      auto* share = new QLabel(QStringLiteral("%1%").arg(sharePercent(e.count, v.ringTotal)), section);
      share->setObjectName(QStringLiteral("tag-share-%1").arg(i));
      theme::setTextRole(share, theme::TextRole::secondary);
      line->addWidget(share);
      line->addStretch();
      legend->addLayout(line);
    }
    legend->addStretch();
    row->addLayout(legend, 1);
    scol->addLayout(row);
    col->addWidget(section);
  }
  if (v.aiCalls) col->addWidget(weekChartSection(*v.aiCalls, v.badge, model, box));
  if (v.completion) col->addWidget(weekChartSection(*v.completion, std::nullopt, model, box));
  if (v.creation) col->addWidget(weekChartSection(*v.creation, std::nullopt, model, box));
  if (v.workload) {
    col->addWidget(new WorkloadHeader(kWorkloadTip, nullptr, box));
    // The chart reports a calendar day, the model wants days since last week's Monday. Counting
    // from this date turns it back: the Wednesday of the second week gives 9.
    const QDate monday = lastMonday(model->today());
    WorkloadChart::Options o;
    o.onDayTap = [model, monday](const QDateTime& day) {
      model->tapWorkloadDay(static_cast<int>(monday.daysTo(day.date())));
    };
    col->addWidget(new WorkloadChart(*v.workload, model->today(), std::move(o), box));
  }
  col->addStretch();
  return box;
}

void CockpitScreen::contextMenuEvent(QContextMenuEvent* event) {
  QMenu menu(this);
  menu.addAction(QStringLiteral("刷新"), this, [this] { model_->refresh(); });
  execInWindow(menu, event->globalPos(), this);
}

bool CockpitScreen::eventFilter(QObject* watched, QEvent* event) {
  // A wheel turned up past the top refreshes, at most once a second.
  if (watched == scroll_->viewport() && event->type() == QEvent::Wheel) {
    auto* wheel = static_cast<QWheelEvent*>(event);
    // Only at the very top; further down the same turn simply scrolls.
    if (wheel->angleDelta().y() > 0 && scroll_->verticalScrollBar()->value() == 0) {
      const std::int64_t now = timers_->nowMs();
      // A negative time means no wheel refresh so far. After one at 5000 ms a turn at 5900 is
      // ignored and one at 6000 counts; ignored turns do not push the limit back, so steady
      // turning still refreshes once a second.
      if (lastWheelRefresh_ < 0 || now - lastWheelRefresh_ >= 1000) {
        lastWheelRefresh_ = now;
        model_->refresh();
      }
    }
  }
  // The event is passed on in either case, so the scroll area keeps handling the wheel itself.
  return QWidget::eventFilter(watched, event);
}

}  // namespace vostrel::app
