/*
 * Builds the settings screen with its small dialogs, and the archive settings dialog with its
 * model. In the screen, input goes to SettingsState and comes back through its changed signal to
 * refresh, which rewrites labels, sliders and switches from the state; the widgets hold no
 * settings of their own. build must run once before the first refresh, because refresh uses the
 * widget pointers without checks. The archive dialog follows the same loop on a smaller scale,
 * with ArchiveSettingsModel reading and writing one key of the settings store. Dialogs and loads
 * can outlive the screen, so their callbacks check guarded pointers first.
 */
#include "app/screens/profile/settings_screen.h"

#include <QDialog>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QSlider>
#include <QTimer>
#include <QVBoxLayout>

#include "app/core_bridge/app_logger.h"
#include "app/nav/nav_tracking.h"
#include "app/screens/profile/profile_style.h"
#include "app/state/settings_store.h"
#include "app/ui/app_bar.h"
#include "app/ui/icons.h"
#include "app/ui/navigator.h"
#include "app/ui/plain_label.h"
#include "app/ui/sheet.h"
#include "app/ui/spinner.h"
#include "app/ui/theme.h"
#include "app/ui/content_column.h"
#include "app/widgets/app_snackbar.h"
#include "app/widgets/display_id_badge.h"
#include "app/widgets/flow_layout.h"

namespace vostrel::app {

// Clicks, keys and the checked state come from QAbstractButton; this class adds the look. The
// fixed policy keeps a layout from stretching the track.
SwitchToggle::SwitchToggle(QWidget* parent) : QAbstractButton(parent) {
  setCheckable(true);
  setCursor(Qt::PointingHandCursor);
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

// The knob is 4 pixels smaller than the track, which leaves a gap of 2 all round. At 44 by 24 the
// track runs from 1 to 43 and the knob is 18 wide: it starts at x = 3 when off and at x = 23 when
// on.
void SwitchToggle::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const QRectF track = QRectF(rect()).adjusted(1, 1, -1, -1);
  const bool on = isChecked();
  QColor fill = on ? QColor::fromRgb(theme::kPrimary) : QColor::fromRgb(theme::kOutlineVariant);
  if (!isEnabled()) fill.setAlphaF(0.45);
  p.setPen(Qt::NoPen);
  p.setBrush(fill);
  p.drawRoundedRect(track, track.height() / 2, track.height() / 2);
  const qreal d = track.height() - 4;
  const qreal x = on ? track.right() - 2 - d : track.left() + 2;
  p.setBrush(QColor::fromRgb(theme::kSurface));
  p.drawEllipse(QRectF(x, track.top() + 2, d, d));
}

namespace {

// One step serves keys, page clicks and tick marks. A drag is not bound to it: with a range of 5
// to 60 and a step of 5, sliderMoved can still report 17.
QSlider* makeSlider(const char* name, int min, int max, int step, QWidget* parent) {
  auto* s = new QSlider(Qt::Horizontal, parent);
  s->setObjectName(name);
  s->setRange(min, max);
  s->setSingleStep(step);
  s->setPageStep(step);
  s->setTickInterval(step);
  s->setTickPosition(QSlider::TicksBelow);
  return s;
}

QLabel* caption(const QString& text, QWidget* parent) {
  auto* l = plainLabel(text, parent);
  l->setFont(theme::font(theme::Type::caption));
  theme::setTextRole(l, theme::TextRole::tertiary);
  return l;
}

QPushButton* chip(const QString& text, bool selected, QWidget* parent) {
  auto* b = new QPushButton(text, parent);
  // In a QDialog push buttons are auto-default, so Enter could fire a chip nobody chose; this
  // turns that off.
  b->setAutoDefault(false);
  b->setProperty("selected", selected);
  b->setMinimumWidth(44);
  theme::setChip(b);
  return b;
}

// A settings dialog: the one dialog with a title and a lone way out ("取消", "关闭"), which closes it.
DialogParts settingsDialog(QWidget* parent, const char* name, const QString& title, const QString& leave,
                           const char* leaveName) {
  return makeDialog(parent, {title, leave, QString(), DialogTone::primary, name, leaveName, "settingsDialogUnused"});
}

}  // namespace

SettingsScreen::SettingsScreen(SettingsScreenEnv env, std::optional<SettingsFocusTarget> focus, QWidget* parent)
    : QWidget(parent), env_(std::move(env)) {
  setObjectName("settingsScreen");
  // A task opener from the caller wins. The default has to be in place before SettingsState is
  // built from env_.state below.
  if (!env_.state.openTask) {
    QPointer<SettingsScreen> self(this);
    env_.state.openTask = [self](const Task& task) {
      if (Navigator* nav = self ? Navigator::of(self) : nullptr) {
        (void)nav->pushNamed(QString::fromUtf8(kTaskDetailRoute), task);
      }
    };
  }
  state_ = new SettingsState(env_.state, focus, this);
  build();
  // Connected before start, so a change announced during start is not missed. The refresh after it
  // fills the widgets even if start announces nothing.
  connect(state_, &SettingsState::changed, this, &SettingsScreen::refresh);
  state_->start();
  refresh();
}

// The state is a child object and is destroyed by the base class after this body, so it is still
// alive here and can be closed first.
SettingsScreen::~SettingsScreen() { state_->close(); }

// A widget can be shown many times, for instance after another page covered it; framed_ lets the
// first one through alone. The zero timer puts the call off until control is back in the event
// loop, and it is dropped if the screen goes away before that.
void SettingsScreen::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (framed_) return;
  framed_ = true;
  QPointer<SettingsState> st(state_);
  QTimer::singleShot(0, this, [st] {
    if (st) st->firstFrameShown();
  });
}

// Makes a title, an optional value label and a chevron. With a null `trailing` there is no value
// label; otherwise the new label is written to the caller's pointer, for refresh to fill. The row
// has no parent until it is added to the card's layout.
QWidget* SettingsScreen::row(const QString& title, const char* name, QLabel** trailing, std::function<void()> onTap) {
  auto* r = new TapRow(std::move(onTap));
  r->setObjectName(name);
  auto* h = new QHBoxLayout(r);
  h->setContentsMargins(theme::kSpaceL, theme::kSpaceM, theme::kSpaceL, theme::kSpaceM);
  auto* t = plainLabel(title, r);
  t->setObjectName("rowTitle");
  h->addWidget(t);
  h->addStretch(1);
  if (trailing) {
    *trailing = plainLabel(QString(), r);
    (*trailing)->setObjectName("rowValue");
    theme::setTextRole(*trailing, theme::TextRole::secondary);
    h->addWidget(*trailing);
  }
  h->addWidget(chevron(r));
  return r;
}

void SettingsScreen::build() {
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->setSpacing(0);
  // A pushed page: the bars' title, not the profile tab's large one.
  QLabel* title = makeBarTitle(QStringLiteral("设置"), nullptr);
  outer->addWidget(pageTitleBar(QString(), env_.statusSlot, this,
                                holdingTitle(title, NavPages::settings, env_.core, env_.timers, this), true));

  auto* scroll = new QScrollArea(this);
  scroll->setObjectName("settingsScroll");
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  auto* page = new QWidget;
  page->setObjectName("settingsPage");
  paintPage(page);
  auto* column = new QVBoxLayout(page);
  column->setContentsMargins(theme::kSpaceL, theme::kSpaceM, theme::kSpaceL, theme::kSpaceXL);
  column->setSpacing(0);

  auto* card = new Card(page);
  auto* rows = new QVBoxLayout(card);
  rows->setContentsMargins(0, 0, 0, 0);
  rows->setSpacing(0);
  // Puts a divider before a row unless it is the first in the card, so no line is drawn at the top
  // edge.
  auto add = [&](QWidget* w) {
    if (rows->count() > 0) rows->addWidget(divider(card));
    rows->addWidget(w);
  };
  QPointer<SettingsScreen> self(this);
  // The row member is kept next to its label because refresh disables the row until its value is
  // loaded, and a disabled TapRow ignores taps.
  maxLevelRow_ = row(QStringLiteral("任务层级上限"), "row-maxLevel", &maxLevelText_, [self] {
    if (self) self->showMaxLevelEditor();
  });
  add(maxLevelRow_);
  QLabel* parentText = nullptr;
  add(row(QStringLiteral("回顾任务的父节点"), "row-reviewParent", &parentText, [self] {
    if (self) (void)self->state_->pickReviewParent();
  }));
  parentText_ = parentText;
  // setElided reads this cap to decide where to cut the text; without it the cut would fall at its
  // default of 240.
  parentText_->setMaximumWidth(200);
  tagQueryRow_ = row(QStringLiteral("设置标签筛选"), "row-reviewTagQuery", &tagQueryText_, [self] {
    if (self) (void)self->state_->pickReviewTagQuery();
  });
  tagQueryText_->setMaximumWidth(200);
  add(tagQueryRow_);
  recentRow_ = row(QStringLiteral("最近标签推荐数量"), "row-recentTagCount", &recentText_, [self] {
    if (self) self->showRecentTagCountEditor();
  });
  add(recentRow_);
  // Three rows with nothing stored behind them.
  auto switchRow = [&](const QString& title, const char* name, bool on) {
    auto* r = new QWidget(card);
    r->setObjectName(name);
    auto* h = new QHBoxLayout(r);
    h->setContentsMargins(theme::kSpaceL, theme::kSpaceS, theme::kSpaceL, theme::kSpaceS);
    h->addWidget(plainLabel(title, r));
    h->addStretch(1);
    auto* s = new SwitchToggle(r);
    s->setObjectName("switch");
    s->setChecked(on);
    h->addWidget(s);
    return std::pair(r, s);
  };
  auto [notify, notifySwitch] = switchRow(QStringLiteral("通知提醒"), "row-notifications", true);
  // It takes the click and stays on.
  connect(notifySwitch, &SwitchToggle::toggled, notifySwitch, [s = notifySwitch] { s->setChecked(true); });
  add(notify);
  auto [dark, darkSwitch] = switchRow(QStringLiteral("深色模式"), "row-darkMode", false);
  // Disabled, so it takes no clicks and is painted with the faded track.
  darkSwitch->setEnabled(false);
  add(dark);
  auto* language = new QWidget(card);
  language->setObjectName("row-language");
  {
    auto* h = new QHBoxLayout(language);
    h->setContentsMargins(theme::kSpaceL, theme::kSpaceM, theme::kSpaceL, theme::kSpaceM);
    h->addWidget(plainLabel(QStringLiteral("语言"), language));
    h->addStretch(1);
    auto* v = plainLabel(QStringLiteral("简体中文"), language);
    theme::setTextRole(v, theme::TextRole::secondary);
    h->addWidget(v);
  }
  add(language);

  // The header brings its own divider. The two interval rows are then added straight to the layout
  // and stand under their header without a line, while rows added through `add` get one.
  auto section = [&](const QString& title) {
    auto* l = caption(title, card);
    l->setObjectName("sectionHeader");
    l->setContentsMargins(theme::kSpaceL, theme::kSpaceM, theme::kSpaceL, theme::kSpaceXS);
    rows->addWidget(divider(card));
    rows->addWidget(l);
  };
  section(QStringLiteral("云端同步"));
  pollRow_ = new QWidget(card);
  pollRow_->setObjectName("row-syncInterval");
  {
    auto* v = new QVBoxLayout(pollRow_);
    v->setContentsMargins(theme::kSpaceL, theme::kSpaceXS, theme::kSpaceL, theme::kSpaceM);
    auto* h = new QHBoxLayout;
    auto* icon = icons::view(icons::Icon::cloud, QColor::fromRgba(theme::kTextSecondary), theme::kIconSize, pollRow_);
    h->addWidget(icon);
    h->addWidget(plainLabel(QStringLiteral("云端同步周期"), pollRow_));
    h->addStretch(1);
    pollValue_ = plainLabel(QString(), pollRow_);
    pollValue_->setObjectName("syncIntervalValue");
    theme::setTextRole(pollValue_, theme::TextRole::secondary);
    h->addWidget(pollValue_);
    v->addLayout(h);
    pollSlider_ = makeSlider("sync-interval-slider", 5, 60, 5, pollRow_);
    v->addWidget(pollSlider_);
    v->addWidget(caption(QStringLiteral("周期越短，越及时；云端请求也越多"), pollRow_));
  }
  rows->addWidget(pollRow_);
  // Dragging and storing are kept apart: while the handle moves the state is told of the drag, and
  // the release hands over the final value.
  connect(pollSlider_, &QSlider::sliderMoved, this, [self](int v) {
    if (self) self->state_->dragSyncInterval(v);
  });
  connect(pollSlider_, &QSlider::sliderReleased, this, [self] {
    if (self) self->state_->setSyncInterval(self->pollSlider_->value());
  });
  // Keys and the wheel move the slider without a press: each step counts as a release.
  connect(pollSlider_, &QSlider::actionTriggered, this, [self](int action) {
    // A drag raises SliderMove and is handled by the release above, so it is left out here.
    if (!self || action == QAbstractSlider::SliderMove || self->pollSlider_->isSliderDown()) return;
    // Qt emits actionTriggered before the new position becomes the value. Going from 15 to 20 by
    // key, value() still gives 15 at this point and 20 once the zero timer runs.
    QTimer::singleShot(0, self, [self] {
      if (self) self->state_->setSyncInterval(self->pollSlider_->value());
    });
  });

  section(QStringLiteral("卡片轮播"));
  carouselRow_ = new QWidget(card);
  carouselRow_->setObjectName("row-carouselInterval");
  {
    auto* v = new QVBoxLayout(carouselRow_);
    v->setContentsMargins(theme::kSpaceL, theme::kSpaceXS, theme::kSpaceL, theme::kSpaceM);
    auto* h = new QHBoxLayout;
    h->addWidget(plainLabel(QStringLiteral("轮播间隔"), carouselRow_));
    h->addStretch(1);
    carouselValue_ = plainLabel(QString(), carouselRow_);
    carouselValue_->setObjectName("carouselIntervalValue");
    theme::setTextRole(carouselValue_, theme::TextRole::secondary);
    h->addWidget(carouselValue_);
    v->addLayout(h);
    // The slider holds a position, 0, 1 or 2, and not a duration. The handlers pass that position
    // on, and refresh turns the interval in the state back into a position.
    carouselSlider_ = makeSlider("carousel-interval-slider", 0, 2, 1, carouselRow_);
    v->addWidget(carouselSlider_);
    v->addWidget(caption(QStringLiteral("每张卡片停留多久"), carouselRow_));
  }
  rows->addWidget(carouselRow_);
  connect(carouselSlider_, &QSlider::sliderMoved, this, [self](int v) {
    if (self) self->state_->dragCarouselInterval(v);
  });
  connect(carouselSlider_, &QSlider::sliderReleased, this, [self] {
    if (self) self->state_->setCarouselInterval(self->carouselSlider_->value());
  });
  connect(carouselSlider_, &QSlider::actionTriggered, this, [self](int action) {
    if (!self || action == QAbstractSlider::SliderMove || self->carouselSlider_->isSliderDown()) return;
    // Waits for the same reason as the sync slider: value() is still the old position while the
    // signal is being handled.
    QTimer::singleShot(0, self, [self] {
      if (self) self->state_->setCarouselInterval(self->carouselSlider_->value());
    });
  });

  section(QStringLiteral("座舱面板"));
  // The index ties three things together: the entry in kCockpitPanels, the switch in panels_ and
  // the panelOn(i) that refresh reads. A change in the number of panels must reach both loops.
  for (int i = 0; i < 5; ++i) {
    const std::string name = std::string("row-") + kCockpitPanels[i].shortName;
    auto [r, s] = switchRow(QString::fromUtf8(kCockpitPanels[i].label), name.c_str(), true);
    panels_[i] = s;
    // The handler keeps its own copy of the name, as it runs long after this loop pass.
    const std::string shortName = kCockpitPanels[i].shortName;
    // Uses clicked and not toggled: clicked comes from the user, so setChecked in refresh cannot
    // be taken for a choice and stored again.
    connect(s, &SwitchToggle::clicked, this, [self, shortName](bool on) {
      if (self) self->state_->setCockpitSetting(shortName, on);
    });
    add(r);
  }
  // Has no value to show, hence the null label pointer.
  add(row(QStringLiteral("清除缓存"), "row-clearCache", nullptr, [self] {
    if (self) self->showClearCacheConfirm();
  }));

  column->addWidget(card);
  column->addStretch(1);
  scroll->setWidget(inContentColumn(page));
  outer->addWidget(scroll, 1);
}

// Rewrites the widgets from the state on each change, whichever value caused it, so it must not
// trigger a store itself. Rows whose value is not loaded yet are disabled, which keeps a default
// on show from being edited as if it were the stored value.
void SettingsScreen::refresh() {
  const SettingsState& s = *state_;
  maxLevelText_->setText(QString::number(s.maxLevel()) + QStringLiteral(" 层"));
  maxLevelRow_->setEnabled(s.maxLevelLoaded());
  setElided(parentText_, s.reviewParentText());
  setElided(tagQueryText_, s.reviewTagQueryText());
  tagQueryRow_->setEnabled(s.reviewTagQueryLoaded());
  recentText_->setText(recentTagCountLabel(s.recentTagCount()));
  recentRow_->setEnabled(s.recentTagCountLoaded());

  const int poll = s.pollShown();
  // With sync off the label says that signing in is needed, but the slider below still gets the
  // number.
  pollValue_->setText(s.syncOn() ? QString::number(poll) + QStringLiteral(" 秒") : QStringLiteral("登录后可用"));
  pollRow_->setEnabled(s.pollEnabled());
  // A drag changes the state, and that leads back here. Setting the value while the handle is held
  // would pull it away from the pointer, so the slider is written only when it is up.
  if (!pollSlider_->isSliderDown()) {
    // Keeps setValue from signalling a change that the user did not make.
    const QSignalBlocker quiet(pollSlider_);
    pollSlider_->setValue(poll);
  }
  pollSlider_->setToolTip(QString::number(poll) + QStringLiteral(" 秒"));

  const int carousel = s.carouselShown();
  carouselValue_->setText(carouselIntervalLabel(carousel));
  carouselRow_->setEnabled(s.carouselLoaded());
  if (!carouselSlider_->isSliderDown()) {
    const QSignalBlocker quiet(carouselSlider_);
    carouselSlider_->setValue(carouselSliderPosition(carousel));
  }
  carouselSlider_->setToolTip(carouselIntervalLabel(carousel));

  for (int i = 0; i < 5; ++i) {
    // The blocker lives for one pass of the loop and covers the one switch being set.
    const QSignalBlocker quiet(panels_[i]);
    panels_[i]->setChecked(s.panelOn(i));
    panels_[i]->setEnabled(s.panelsLoaded());
  }
}

// Offers the levels as chips, beside a box that shows how deep the present tasks go. The box is
// filled when its load finishes; the chips work at once and do not wait for it. Picking a chip
// stores the level and closes the dialog, so the highlight never has to move.
void SettingsScreen::showMaxLevelEditor() {
  // The row is disabled until the level is loaded; this check covers a call by another path.
  if (!state_->maxLevelLoaded()) return;
  DialogParts parts = settingsDialog(window(), "maxLevelDialog", QStringLiteral("任务层级上限"), QStringLiteral("取消"),
                                     "cancel");
  QDialog* d = parts.dialog;
  QVBoxLayout* body = parts.body;
  auto* box = new QFrame(d);
  box->setObjectName("maxLevelInfo");
  theme::setBoxRole(box, theme::BoxRole::info);
  auto* boxColumn = new QVBoxLayout(box);
  boxColumn->setContentsMargins(theme::kSpaceM, theme::kSpaceS, theme::kSpaceM, theme::kSpaceS);
  auto* loading = new QWidget(box);
  loading->setObjectName("maxLevelLoading");
  auto* loadingRow = new QHBoxLayout(loading);
  loadingRow->setContentsMargins(0, 0, 0, 0);
  loadingRow->setSpacing(theme::kSpaceS);
  loadingRow->addWidget(new BusySpinner(theme::kIconSize - 4, loading));
  loadingRow->addWidget(plainLabel(QStringLiteral("正在查找最深层级..."), loading), 1);
  boxColumn->addWidget(loading);
  body->addWidget(box);

  auto* chips = new QWidget(d);
  auto* grid = new QGridLayout(chips);
  grid->setContentsMargins(0, 0, 0, 0);
  grid->setSpacing(theme::kSpaceS);
  const int current = state_->maxLevel();
  // The dialog belongs to the window and not to this screen, so it may still be open when the
  // state is gone. A chip then just closes it.
  QPointer<SettingsState> st(state_);
  for (int level = 2; level <= 16; ++level) {
    auto* c = chip(QString::number(level), level == current, chips);
    c->setObjectName(QStringLiteral("level-%1").arg(level));
    connect(c, &QPushButton::clicked, d, [st, d, level] {
      if (st) st->setMaxLevel(level);
      d->accept();
    });
    // Five chips to a row, counted from level 2: level 6 lands in row 0, column 4, level 7 in row
    // 1, column 0, and level 16 in row 2, column 4, which fills the grid exactly.
    grid->addWidget(c, (level - 2) / 5, (level - 2) % 5);
  }
  body->addWidget(chips);

  // boxColumn and loading belong to this box and die with it, so the one guard covers the three
  // pointers in the callback.
  QPointer<QFrame> boxGuard(box);
  QPointer<SettingsScreen> self(this);
  // Copied out so that the callback need not reach through a screen that may be gone.
  Timers* timers = env_.timers;
  state_->loadMaxLevelInfo().then([boxGuard, boxColumn, loading, self, timers](
                                      const Result<std::optional<MaxLevelInfo>>& r) {
    // The dialog was closed before the load finished; there is nothing left to fill.
    if (!boxGuard) return;
    loading->hide();
    // A failed load, a missing answer and an empty list of leaves all end in the same note. The
    // order matters, since each test makes the next one valid to evaluate.
    if (!r || !*r || (*r)->deepestLeaves.empty()) {
      auto* none = plainLabel(QStringLiteral("ⓘ 暂无任务数据"), boxGuard);
      none->setObjectName("maxLevelEmpty");
      QFont f = none->font();
      f.setItalic(true);
      none->setFont(f);
      boxColumn->addWidget(none);
      return;
    }
    const MaxLevelInfo& info = **r;
    auto* head = new QHBoxLayout;
    head->addWidget(plainLabel(QStringLiteral("当前树状结构"), boxGuard));
    auto* live = plainLabel(QStringLiteral("实时"), boxGuard);
    live->setObjectName("liveBadge");
    theme::setBadgeRole(live, theme::BoxRole::success);
    head->addWidget(live, 0, Qt::AlignVCenter);
    head->addStretch(1);
    boxColumn->addLayout(head);
    auto* deepest = plainLabel(QStringLiteral("最深层级：<b>%1</b>").arg(info.maxLevel), boxGuard);
    deepest->setTextFormat(Qt::RichText);  // our own number only
    deepest->setObjectName("deepestLevel");
    boxColumn->addWidget(deepest);
    auto* leaves = new QWidget(boxGuard);
    // The leaf badges flow onto further lines when they do not fit in one.
    auto* flow = new FlowLayout(theme::kSpaceXS, theme::kSpaceXS, leaves);
    flow->addWidget(plainLabel(QStringLiteral("叶子节点："), leaves));
    for (std::size_t i = 0; i < info.deepestLeaves.size(); ++i) {
      const DeepestLeaf& leaf = info.deepestLeaves[i];
      auto* badge = new DisplayIdBadge({leaf.taskUuid, leaf.displayId, leaf.didOffline, false}, nullptr, nullptr,
                                       timers, {}, nullptr);
      // The uuid is copied into the handler, because `info` refers to the result of the load,
      // which need not last until the tap.
      auto* tap = new TapRow([self, uuid = leaf.taskUuid] {
        if (self) self->state_->openLeaf(uuid);
      });
      tap->setObjectName(QStringLiteral("leaf-%1").arg(leaf.displayId));
      auto* h = new QHBoxLayout(tap);
      h->setContentsMargins(0, 0, 0, 0);
      h->addWidget(badge);
      // The separator rides with its badge, so a wrapped line never starts with it.
      if (i + 1 < info.deepestLeaves.size()) h->addWidget(plainLabel(QStringLiteral(", "), tap));
      flow->addWidget(tap);
    }
    boxColumn->addWidget(leaves);
  });
  (void)openDialog(d);
}

// Works like the level dialog but has nothing to load: three fixed counts, with the current one
// marked. If the current count is none of the three, no chip is marked.
void SettingsScreen::showRecentTagCountEditor() {
  if (!state_->recentTagCountLoaded()) return;
  DialogParts parts = settingsDialog(window(), "recentTagCountDialog", QStringLiteral("最近标签推荐数量"),
                                     QStringLiteral("取消"), "cancel");
  QDialog* d = parts.dialog;
  QVBoxLayout* body = parts.body;
  auto* chips = new QHBoxLayout;
  QPointer<SettingsState> st(state_);
  for (int count : {8, 16, 32}) {
    // The chip shows the label followed by the number itself, so the one for 16 ends in " (16)".
    auto* c = chip(recentTagCountLabel(count) + QStringLiteral(" (%1)").arg(count), count == state_->recentTagCount(), d);
    c->setObjectName(QStringLiteral("count-%1").arg(count));
    connect(c, &QPushButton::clicked, d, [st, d, count] {
      if (st) st->setRecentTagCount(count);
      d->accept();
    });
    chips->addWidget(c);
  }
  chips->addStretch(1);
  body->addLayout(chips);
  (void)openDialog(d);
}

// The dialog hangs on the window, so its answer may come after the screen has closed.
void SettingsScreen::showClearCacheConfirm() {
  QPointer<SettingsScreen> self(this);
  confirmDialog(window(), {QStringLiteral("清除缓存"), QStringLiteral("确定要清除缓存吗？"), QStringLiteral("取消"),
                           QStringLiteral("确定"), "clearCacheDialog"})
      .then([self](const Result<bool>& yes) {
        // A failed dialog and a "no" are treated alike: nothing is cleared and no message appears.
        if (!self || !yes || !*yes) return;
        self->state_->clearCaches();
        showAppSnackBar(self, QStringLiteral("缓存已清除"));
      });
}

ArchiveSettingsModel::ArchiveSettingsModel(SettingsStore& settings, QObject* parent)
    : QObject(parent), settings_(settings) {}

// Ends in the loaded state even when the read fails, so the dialog does not stay on its spinner;
// the switch then shows off.
void ArchiveSettingsModel::load() {
  QPointer<ArchiveSettingsModel> self(this);
  settings_.get(kArchiveIncludeKey).then([self](const Result<std::optional<std::string>>& r) {
    // A late answer is dropped when the model is gone or no longer shown.
    if (!self || !self->shown_) return;
    if (!r) freshLogger().info("[Archive] settings load failed err=" + r.error().text());
    // Just the exact text "1" means on. A failed read, a missing key and another text such as
    // "true" all give off. The checks run from left to right, so the value is not touched before
    // it is known to exist.
    self->on_ = r && *r && **r == "1";
    self->loaded_ = true;
    emit self->changed();
  });
}

// Shows the new value at once and writes it afterwards. If the write fails, the value from before
// the call is put back and announced, so the switch returns to it.
void ArchiveSettingsModel::save(bool on) {
  const bool before = on_;
  on_ = on;
  emit changed();
  QPointer<ArchiveSettingsModel> self(this);
  // Points to a string literal, which lasts for the whole program, so the callback can hold the
  // bare pointer.
  const char* value = on ? "1" : "0";
  settings_.set(kArchiveIncludeKey, value).then([self, before, value](const Result<Unit>& r) {
    // Logging comes before the check of the model, so the outcome of a write is recorded even if
    // the dialog has been closed meanwhile.
    const BoundLogger log = freshLogger();
    if (r) {
      log.info(std::string("[Archive] settings include_in_list=") + value);
      return;
    }
    log.info(std::string("[Archive] settings save failed value=") + value + " err=" + r.error().text());
    if (!self || !self->shown_) return;
    self->on_ = before;
    emit self->changed();
  });
}

// Shows a spinner until the model has loaded, then the row with the switch. The model is a child
// of the dialog and keeps a reference to the settings store, which must therefore outlive the
// dialog.
Future<int> showArchiveSettingsDialog(QWidget* parent, SettingsStore& settings) {
  DialogParts parts =
      settingsDialog(parent, "archiveSettingsDialog", QStringLiteral("归档设置"), QStringLiteral("关闭"), "close");
  QDialog* d = parts.dialog;
  QVBoxLayout* body = parts.body;
  auto* model = new ArchiveSettingsModel(settings, d);
  auto* spinner = new QWidget(d);
  spinner->setObjectName("archiveLoading");
  spinner->setFixedHeight(56);
  auto* sl = new QVBoxLayout(spinner);
  sl->addWidget(new BusySpinner(theme::kIconSize + 6, spinner), 0, Qt::AlignCenter);
  body->addWidget(spinner);
  auto* rowWidget = new QWidget(d);
  rowWidget->setObjectName("archiveRow");
  auto* h = new QHBoxLayout(rowWidget);
  h->setContentsMargins(0, 0, 0, 0);
  auto* texts = new QVBoxLayout;
  texts->addWidget(plainLabel(QStringLiteral("搜索包含"), rowWidget));
  auto* sub = caption(QStringLiteral("打开后，搜索结果与列表里会包含已归档的任务（默认不包含）"), rowWidget);
  sub->setWordWrap(true);
  texts->addWidget(sub);
  h->addLayout(texts, 1);
  auto* toggle = new SwitchToggle(rowWidget);
  toggle->setObjectName("archiveSwitch");
  // The subtitle wraps evenly in what the switch leaves of the card: no "含）" on a line of its own.
  const int besideSwitch = d->maximumWidth() - toggle->sizeHint().width() - theme::kSpaceM;
  sub->setFixedWidth(dialogTextWidth(sub->text(), sub->font(), besideSwitch));
  h->addWidget(toggle);
  // Hidden until the first changed(), so the switch cannot be used before the stored value is
  // known.
  rowWidget->hide();
  body->addWidget(rowWidget);
  // Spinner and row trade places on the loaded flag, so one of the two is visible after each
  // change. A failed save comes through here too and sets the switch back.
  QObject::connect(model, &ArchiveSettingsModel::changed, d, [model, spinner, rowWidget, toggle] {
    spinner->setVisible(!model->loaded());
    rowWidget->setVisible(model->loaded());
    const QSignalBlocker quiet(toggle);
    toggle->setChecked(model->on());
  });
  // clicked reports the user's own clicks; the setChecked above does not raise it, so showing a
  // value never saves it again.
  QObject::connect(toggle, &SwitchToggle::clicked, model, [model](bool on) { model->save(on); });
  // The dialog object can last beyond its closing, so the model is told of the end here and does
  // not have to wait for its destruction.
  QObject::connect(d, &QDialog::finished, model, [model] { model->close(); });
  // Started after the connections are made, so the change that ends the spinner cannot be missed.
  model->load();
  return openDialog(d);
}

}  // namespace vostrel::app
