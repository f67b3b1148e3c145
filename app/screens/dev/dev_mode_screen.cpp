/*
 * Builds two screens, a grid of developer actions and a page of cards that export task reports,
 * along with the functions that push them on a navigator. On the first, a tap goes to
 * DevModeScreenState::run, which marks the table position as running and signals; the screen
 * answers the signal by setting that button busy or free. On the second, a card calls an export
 * method, which may ask a picker first, turns the dates into ReportBounds, hands them to a LabDeps
 * function and passes the outcome to handle. Both screens can close while such work is pending, so
 * the callbacks hold QPointers and check them before touching a screen.
 */
#include "app/screens/dev/dev_mode_screen.h"
#include "app/support/json_dates.h"
#include "app/support/user_facing_message.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include "app/nav/nav_tracking.h"
#include "app/services/op_log.h"
#include "app/ui/line_breaks.h"
#include "app/ui/content_column.h"
#include "app/ui/icons.h"
#include "app/ui/plain_label.h"
#include "app/ui/sheet.h"
#include "app/ui/theme.h"
#include "app/widgets/app_snackbar.h"
#include "app/widgets/date_pickers.h"
#include "app/widgets/dev_actions/debug_pack_dialog.h"
#include "app/widgets/dev_actions/dev_action_button.h"
#include "app/widgets/global_new_task_title.h"
#include "app/ui/app_bar.h"

namespace vostrel::app {
namespace {

QString q(const std::string& s) { return QString::fromStdString(s); }

// The start of `day` in local time, as Unix ms. The bounds below shift the calendar day first and
// convert afterwards, so a day with a clock change still ends at the next local midnight, 23 or 25
// hours later, where adding a fixed 24 hours would miss it.
std::int64_t midnight(QDate day) { return QDateTime(day, QTime(0, 0)).toMSecsSinceEpoch(); }

// The title is the shared new-task shortcut when a core and timers are there; the fallback
// start has neither.
QWidget* pageHeader(const NavPage& page, CoreService* core, Timers* timers, QWidget* parent) {
  // The bar's layout must stay a QHBoxLayout: DevModeScreen casts it back to append its about
  // button.
  auto* bar = new QWidget(parent);
  bar->setObjectName("pageHeader");
  styleBar(bar);
  auto* row = new QHBoxLayout(bar);
  styleBarRow(row);
  row->addWidget(makeBackButton(bar));
  QLabel* label = makeBarTitle(QString::fromUtf8(page.title.data(), qsizetype(page.title.size())), bar);
  // Either way the title side takes the free width, through a stretch after the shortcut or
  // through the plain label itself, so a widget added later lands at the right edge.
  if (core && timers) {
    row->addWidget(newTaskTitleOn(label, page, *timers, *core, bar));
    row->addStretch(1);
  } else {
    row->addWidget(label, 1);
  }
  return bar;
}

// A white lab card: icon, title over description, tip button, chevron; a tap runs it.
class LabCard final : public QWidget {
 public:
  LabCard(icons::Icon icon, const QString& title, const QString& text, std::function<void()> run,
          std::function<void()> tip, QWidget* parent)
      : QWidget(parent), run_(std::move(run)) {
    setCursor(Qt::PointingHandCursor);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(theme::kSpaceL, theme::kSpaceL, theme::kSpaceL, theme::kSpaceL);
    row->setSpacing(14);
    row->addWidget(icons::view(icon, QColor::fromRgb(0xFF4A90D9u), 28, this));
    auto* texts = new QVBoxLayout;
    texts->setSpacing(theme::kSpaceXXS);
    auto* head = new QLabel(title, this);
    head->setFont(theme::font(17, 600));
    auto* body = new QLabel(text, this);
    body->setFont(theme::font(theme::kBodyPx));
    theme::setTextRole(body, theme::TextRole::secondary);
    body->setWordWrap(true);
    texts->addWidget(head);
    texts->addWidget(body);
    row->addLayout(texts, 1);
    auto* info = new QPushButton(this);
    info->setObjectName("labTip");
    info->setAccessibleName(QStringLiteral("说明"));
    theme::setButtonKind(info, theme::ButtonKind::textNeutral);
    info->setIcon(icons::icon(icons::Icon::info, QColor::fromRgba(theme::kGrey500)));
    info->setIconSize(QSize(20, 20));
    info->setFixedSize(36, 36);
    // The button handles its own mouse events, so asking for the tip doesn't also reach the card's
    // mouseReleaseEvent and start the export.
    connect(info, &QPushButton::clicked, this, [tip = std::move(tip)] { tip(); });
    row->addWidget(info);
    row->addSpacing(theme::kSpaceXS);
    row->addWidget(icons::view(icons::Icon::chevronRight, QColor::fromRgba(theme::kTextTertiary), 18, this));
  }
  void click() { run_(); }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath box;
    // The bottom is inset one pixel more than the other sides to leave room for the copy drawn one
    // pixel lower. In a card 100 px high the white box ends at 98.5 and the copy at 99.5. The copy
    // goes first, so that just its lower rim shows, as an edge under the card.
    box.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -1.5), theme::kRadiusSheet, theme::kRadiusSheet);
    p.fillPath(box.translated(0, 1), QColor::fromRgba(theme::kOutlineVariant));
    p.fillPath(box, QColor::fromRgba(theme::kSurface));
  }
  void mouseReleaseEvent(QMouseEvent* e) override {
    // Qt sends the release to the widget that was pressed, even when the pointer has left it. The
    // rect test therefore lets a user cancel by dragging off the card.
    if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint())) run_();
  }

 private:
  std::function<void()> run_;
};

}  // namespace

DevModeScreenState::DevModeScreenState(DevActionEnv env, QObject* parent) : QObject(parent), env_(std::move(env)) {}

void DevModeScreenState::run(int index, QWidget* context) {
  const auto& table = devActions();
  // The range test comes first, as `index` is cast to an unsigned position right after. A negative
  // or too large index is ignored, like a tap on an action still running.
  if (index < 0 || std::size_t(index) >= table.size() || running(index)) return;
  const DevAction& action = table[std::size_t(index)];
  // Inserted before the signal, because the screen's slot asks running(index) for the new state,
  // and before onTap, so that the callback has an entry to erase however soon it comes.
  running_.insert(index);
  emit runningChanged(index);
  // The state and the widget are watched separately: a failure is still shown if `context` lives,
  // while the running flag is cleared only if the state does.
  QPointer<DevModeScreenState> self(this);
  QPointer<QWidget> from(context);
  const QString label = action.label;
  action.onTap(context, env_).then([self, from, index, label](const Result<Unit>& r) {
    if (!r && from) showErrorSnackBar(from, label + QStringLiteral("失败: ") + q(userText(r.error())));
    if (!self) return;
    // Erased before the signal for the same reason: the slot reads running(index) and must find
    // false to free the button. This happens after success and failure alike, so a failed action
    // can be tapped again.
    self->running_.erase(index);
    emit self->runningChanged(index);
  });
}

DevModeScreen::DevModeScreen(DevActionEnv env, std::function<void(QWidget*)> openAbout, QWidget* parent)
    : QWidget(parent) {
  setObjectName("devModeScreen");
  // Has to come before the move into the state, which owns the env from then on; further down the
  // screen reads it through state_->env().
  env.fillDefaults();
  state_ = new DevModeScreenState(std::move(env), this);
  // The grey is painted, not set in the palette: children keep the application's palette, so
  // the style's cached pictures (the scroll bar's) are found again on every opening.
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  QWidget* header = pageHeader(NavPages::developerMode, state_->env().core, state_->env().timers, this);
  if (openAbout) {
    auto* about = new QPushButton(QStringLiteral("ⓘ"), header);
    about->setObjectName("devAbout");
    about->setToolTip(QStringLiteral("关于"));
    theme::setButtonKind(about, theme::ButtonKind::text);
    connect(about, &QPushButton::clicked, this, [this, openAbout] { openAbout(this); });
    static_cast<QHBoxLayout*>(header->layout())->addWidget(about);
  }
  column->addWidget(header);
  auto* scroll = new QScrollArea(this);
  scroll->setObjectName("devModeScroll");
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  // Keeps the viewport from filling its own background over the grey that paintEvent draws on the
  // screen.
  scroll->viewport()->setAutoFillBackground(false);
  auto* body = new QWidget(scroll);
  body->setObjectName("devModeBody");
  auto* groups = new QVBoxLayout(body);
  groups->setContentsMargins(theme::kSpaceL, theme::kSpaceL, theme::kSpaceL, theme::kSpaceL);
  groups->setSpacing(0);
  const auto& table = devActions();
  // Gives the buttons their first state; later changes arrive through the PickMode connection at
  // the end of the constructor.
  const bool pickOn = PickMode::active().value();
  // Indexed by position in the action table, not by place in the grid. An action whose group isn't
  // in the list below would keep a null entry, which is why the slots test the pointer.
  buttons_.resize(table.size(), nullptr);
  // The order of this list is the order of the sections on screen. Within a section the buttons
  // keep their table order.
  for (DevActionGroup g : {DevActionGroup::usageStats, DevActionGroup::beta, DevActionGroup::debugAndLogs,
                           DevActionGroup::dataRepair}) {
    auto* caption = new QLabel(devActionGroupCaption(g), body);
    caption->setFont(theme::font(theme::Type::caption, 500));
    theme::setTextRole(caption, theme::TextRole::secondary);
    caption->setContentsMargins(theme::kSpaceXS, 0, 0, theme::kSpaceS);
    groups->addWidget(caption);
    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(theme::kSpaceM);
    grid->setVerticalSpacing(theme::kSpaceM);
    grid->setColumnStretch(0, 1);
    grid->setColumnStretch(1, 1);
    int cell = 0;
    for (std::size_t i = 0; i < table.size(); ++i) {
      const DevAction& action = table[i];
      if (action.group != g) continue;
      auto* button = new DevActionButton(action, body);
      button->setObjectName(QStringLiteral("devAction%1").arg(i));
      button->setActive(pickOn);
      // The table position, which run() and buttons_ use; `cell` starts again at 0 for every group
      // and would point to the wrong action.
      const int index = int(i);
      connect(button, &DevActionButton::clicked, this, [this, index] { state_->run(index, this); });
      if (action.hasSettings) {
        auto* gear = new QPushButton(button);
        // Over the action's own colour, in the button's text colour.
        gear->setIcon(icons::icon(icons::Icon::settings, QColor::fromRgba(theme::textOnFill(action.color.rgb()))));
        gear->setIconSize(QSize(theme::kIconSize, theme::kIconSize));
        gear->setObjectName("devActionSettings");
        gear->setToolTip(QStringLiteral("设置"));
        gear->setFlat(true);
        gear->setStyleSheet(QString());
        gear->setMinimumSize(32, 32);
        theme::setButtonKind(gear, theme::ButtonKind::text);
        connect(gear, &QPushButton::clicked, this, [this] { (void)showDebugPackSettings(this, state_->env()); });
        button->setTrailing(gear);
      }
      buttons_[i] = button;
      // Two columns, filled row by row: cells 0 and 1 form row 0, and cell 2 starts row 1 at
      // column 0.
      grid->addWidget(button, cell / 2, cell % 2);
      ++cell;
    }
    groups->addLayout(grid);
    groups->addSpacing(theme::kSpaceS + theme::kSpaceL);
  }
  groups->addStretch();
  scroll->setWidget(inContentColumn(body));
  column->addWidget(scroll, 1);
  // The index has passed the range check in run(), so at() finds an entry. The busy state is read
  // back from the state object, which lets one signal serve both start and finish.
  connect(state_, &DevModeScreenState::runningChanged, this, [this](int index) {
    if (DevActionButton* b = buttons_.at(std::size_t(index))) b->setBusy(state_->running(index));
  });
  // With the screen as context object, Qt drops this connection when the screen is destroyed.
  connect(&PickMode::active(), &StateNode::changed, this, [this] {
    for (DevActionButton* b : buttons_) {
      if (b) b->setActive(PickMode::active().value());
    }
  });
}

void DevModeScreen::paintEvent(QPaintEvent*) {
  QPainter(this).fillRect(rect(), QColor::fromRgba(theme::kSurfaceVariant));
}

ReportBounds dailyReportBounds(QDate today) {
  return {midnight(today), midnight(today.addDays(1)), "completed_leaf"};
}

// Qt counts Monday as 1 and Sunday as 7, so on a Wednesday `today` moves by 1 - 3 = -2 days to
// this week's Monday, and on a Sunday by -6. The comparison is strict: this week's Monday gives
// "completed_leaf", next week's gives "planned_leaf".
ReportBounds weeklyReportBounds(QDate monday, QDate today) {
  const QDate thisMonday = today.addDays(1 - today.dayOfWeek());
  return {midnight(monday), midnight(monday.addDays(7)), monday > thisMonday ? "planned_leaf" : "completed_leaf"};
}

// `end` is the last day included, hence the extra day for the exclusive bound. The same date twice
// covers that one whole day.
ReportBounds rangeReportBounds(QDate start, QDate end) {
  return {midnight(start), midnight(end.addDays(1)), "completed_leaf"};
}

// The functions keep plain pointers to `core` and `share`, so both must outlive the returned
// LabDeps and its copies, including the one a LabScreen holds. `share` may be null; `today` is
// left empty for LabScreen to fill in.
LabDeps LabDeps::of(CoreService& core, engine::SharePlugin* share, Timers* timers) {
  LabDeps d;
  d.core = &core;
  d.timers = timers;
  CoreService* c = &core;
  // Answers with a finished result that carries the message, not with an error, so
  // LabScreen::handle shows the text as it is, without the "导出失败: " prefix.
  auto unavailable = [] { return Future<BatchShareResult>::done(BatchShareResult{0, 1, {"分享不可用"}, 0}); };
  d.daily = [c, share, unavailable](const ReportBounds& b) {
    return share ? TaskShareService::shareDailyReport(*c, *share, b.start, b.end) : unavailable();
  };
  d.weekly = [c, share, unavailable](const ReportBounds& b) {
    return share ? TaskShareService::shareWeeklyReport(*c, *share, b.start, b.end, b.kind) : unavailable();
  };
  d.range = [c, share, unavailable](const ReportBounds& b) {
    return share ? TaskShareService::shareReport(*c, *share, b.start, b.end, "该时间段没有已完成的任务", b.kind, "完成的任务")
                 : unavailable();
  };
  d.pickWeek = [](QWidget* from) {
    return WeekPickerDialog::show(from->window()).map([](const std::optional<WeekSelection>& w) -> Result<std::optional<QDate>> {
      // Cancelling is a successful result holding no date, which keeps it apart from an error.
      if (!w) return std::optional<QDate>();
      return std::optional(w->monday.date());
    });
  };
  d.pickRange = [](QWidget* from) {
    using Pair = std::pair<std::optional<QDate>, std::optional<QDate>>;
    return DateRangePickerSheet::show(from->window(), {})
        .map([](const std::optional<DateRangeResult>& r) -> Result<std::optional<Pair>> {
          if (!r) return std::optional<Pair>();
          // There are two levels of absence: an empty outer optional means the sheet was
          // cancelled, an empty member means that this date wasn't chosen. exportRange ends
          // quietly on the first and asks for both dates on the second.
          return std::optional(Pair{r->start ? std::optional(r->start->date()) : std::nullopt,
                                    r->due ? std::optional(r->due->date()) : std::nullopt});
        });
  };
  return d;
}

LabScreen::LabScreen(LabDeps deps, QWidget* parent) : QWidget(parent), deps_(std::move(deps)) {
  setObjectName("labScreen");
  // Callers may supply their own day; without one, the app's clock is asked again at each export,
  // so a screen left open past midnight uses the new day.
  if (!deps_.today) deps_.today = [] { return appNow().date(); };
  setAutoFillBackground(true);
  QPalette pal = palette();
  pal.setColor(QPalette::Window, QColor::fromRgba(theme::kSurfaceVariant));
  setPalette(pal);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->addWidget(pageHeader(NavPages::lab, deps_.core, deps_.timers, this));
  auto* cardsHolder = new QWidget(this);
  auto* cards = new QVBoxLayout(cardsHolder);
  cards->setContentsMargins(theme::kSpaceL, theme::kSpaceL, theme::kSpaceL, theme::kSpaceL);
  cards->setSpacing(theme::kSpaceM);
  auto tip = [this] {
    DialogParts d = makeDialog(this, {QString(), QString(), QStringLiteral("知道了"), DialogTone::primary,
                                      "labTipDialog", "labTipCancel", "labTipOk"});
    auto* text = wordWrapLabel(QStringLiteral("本内容可以导出文件供第三方的 AI 做进一步的分析总结"), d.dialog);
    text->setFont(theme::font(15));
    fitDialogText(text);
    d.body->addWidget(text, 0, Qt::AlignLeft);
    (void)openDialog(d.dialog);
  };
  auto add = [&](const char* name, icons::Icon icon, const QString& title, const QString& text, void (LabScreen::*run)()) {
    // `run` is captured by value because the card keeps the lambda after the constructor's locals
    // are gone. `tip` is copied too and holds just the screen pointer, and the screen is the
    // card's parent.
    auto* card = new LabCard(icon, title, text, [this, run] { (this->*run)(); }, tip, this);
    card->setObjectName(name);
    cards->addWidget(card);
  };
  add("labDaily", icons::Icon::assignment, QStringLiteral("导出日报"), QStringLiteral("导出今天完成的所有任务"), &LabScreen::exportDaily);
  add("labWeekly", icons::Icon::barChart, QStringLiteral("导出周报"), QStringLiteral("导出指定周的完成的任务"), &LabScreen::exportWeekly);
  add("labRange", icons::Icon::dateRange, QStringLiteral("导出完成的任务"), QStringLiteral("导出指定日期范围内完成的任务"),
      &LabScreen::exportRange);
  cards->addStretch();
  column->addWidget(inContentColumn(cardsHolder), 1);
}

void LabScreen::handle(const Result<BatchShareResult>& r) {
  if (!r) {
    showAppSnackBar(this, QStringLiteral("导出失败: ") + q(userText(r.error())), {std::nullopt, 2000, 0});
    return;
  }
  // A message appears only when nothing was exported, something failed and there is a text to
  // show. With 3 exported and 1 failed the method stays silent, as it does after full success.
  if (r->exported == 0 && r->failed > 0 && !r->errors.empty()) {
    showAppSnackBar(this, q(r->errors.front()), {std::nullopt, 2000, 0});
  }
}

void LabScreen::exportDaily() {
  NavTracking::tap(NavControls::labDailyReport);
  // An empty function ends the export without a message, whereas a null share plugin gives one
  // through the function built in LabDeps::of.
  if (!deps_.daily) return;
  QPointer<LabScreen> self(this);
  deps_.daily(dailyReportBounds(deps_.today())).then([self](const Result<BatchShareResult>& r) {
    if (self) self->handle(r);
  });
}

void LabScreen::exportWeekly() {
  NavTracking::tap(NavControls::labWeeklyReport);
  if (!deps_.pickWeek || !deps_.weekly) return;
  QPointer<LabScreen> self(this);
  deps_.pickWeek(this).then([self](const Result<std::optional<QDate>>& monday) {
    // Tested from the outside in: the screen still exists, the picker didn't fail, a week was
    // chosen. Only then is the double dereference valid. A failed picker ends as quietly as a
    // cancelled one.
    if (!self || !monday || !*monday) return;
    // today() is asked after the picker closes, so the choice between planned and completed work
    // follows the day of the export.
    self->deps_.weekly(weeklyReportBounds(**monday, self->deps_.today())).then([self](const Result<BatchShareResult>& r) {
      if (self) self->handle(r);
    });
  });
}

void LabScreen::exportRange() {
  NavTracking::tap(NavControls::labDoneList);
  if (!deps_.pickRange || !deps_.range) return;
  QPointer<LabScreen> self(this);
  using Pair = std::pair<std::optional<QDate>, std::optional<QDate>>;
  deps_.pickRange(this).then([self](const Result<std::optional<Pair>>& picked) {
    if (!self || !picked || !*picked) return;
    // These are references into the picker's result, good only during this callback; the bounds
    // are computed from them before the next asynchronous step begins.
    const auto& [start, end] = **picked;
    if (!start || !end) {
      showAppSnackBar(self, QStringLiteral("请选择起始日期和截止日期"), {std::nullopt, 2000, 0});
      return;
    }
    self->deps_.range(rangeReportBounds(*start, *end)).then([self](const Result<BatchShareResult>& r) {
      if (self) self->handle(r);
    });
  });
}

// Does nothing when `from` is null or no navigator is found for it.
void pushDevModeScreen(QWidget* from, DevActionEnv env, std::function<void(QWidget*)> openAbout) {
  Navigator* nav = from ? Navigator::of(from) : nullptr;
  if (!nav) return;
  (void)nav->push(trackedRoute(NavPages::developerMode, [env = std::move(env), openAbout = std::move(openAbout)] {
    // Captures are const inside this lambda, so the screen gets copies and the route's builder
    // keeps its own env and openAbout.
    return static_cast<QWidget*>(new DevModeScreen(env, openAbout));
  }));
}

void pushLabScreen(QWidget* from, LabDeps deps) {
  Navigator* nav = from ? Navigator::of(from) : nullptr;
  if (!nav) return;
  (void)nav->push(trackedRoute(NavPages::lab, [deps = std::move(deps)] { return static_cast<QWidget*>(new LabScreen(deps)); }));
}

}  // namespace vostrel::app
