/*
 * Shows the about page and keeps what it displays in a separate state object. The screen creates
 * the state first, builds its widgets from it once, and afterwards redraws just the hint capsule
 * and the developer-mode row when the state reports a change. Clicks and completed holds travel
 * the other way, from widgets into state methods, which call the functions and services passed in
 * as dependencies. Most dependencies may be null or empty, and the action behind a missing one is
 * then skipped. The copy ring is the exception to this path: label countdowns report straight to
 * the screen.
 */
#include "app/screens/about/about_screen.h"

#include <QCheckBox>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QPushButton>
#include <QPointer>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include "app/channel/plugins.h"
#include "app/config/operator_values.h"
#include "app/platform/clipboard.h"
#include "app/state/dev_mode.h"
#include "app/ui/plain_label.h"
#include "app/ui/theme.h"
#include "app/widgets/long_press_countdown.h"
#include "app/widgets/widget_paint.h"
#include "app/ui/surface_box.h"
#include "app/ui/app_bar.h"
#include "app/ui/content_column.h"

namespace vostrel::app {

namespace ov = operator_values;

// The notifier's changes are passed on as this node's own, so a screen listening here also follows
// developer mode being switched elsewhere. The flavor is loaded in the constructor because the
// screen reads the icon path and the rows once, while building.
AboutState::AboutState(AboutDeps deps, QObject* parent) : StateNode(parent), deps_(std::move(deps)) {
  showSwitch_ = devModeOn();
  if (deps_.devMode) connect(deps_.devMode, &StateNode::changed, this, &StateNode::changed);
  loadFlavor();
}

AboutState::~AboutState() {
  *alive_ = false;
  hintTimer_.reset();
}

bool AboutState::devModeOn() const {
  return deps_.devMode && deps_.devMode->state().enabled;
}

// Without a package identifier both the link and the icon path stay empty, and the icon widget
// then paints its fallback. The match is case-sensitive: an identifier containing "alpha" gets the
// download link and the main icon, any other gets the prod icon and no link.
void AboutState::loadFlavor() {
  const std::optional<QString> id = deps_.packageName ? deps_.packageName() : std::nullopt;
  if (!id) return;
  const bool alpha = id->contains(QStringLiteral("alpha"));
  if (alpha) versionLink_ = QUrl(QString::fromUtf8(ov::kAlphaDownloadUrl));
  iconPath_ = alpha ? QStringLiteral(":/icons/app_icon_main.png") : QStringLiteral(":/icons/app_icon_prod.png");
}

std::vector<AboutInfoRow> AboutState::rows() const {
  std::optional<std::string> link;
  // An address that does not parse is treated like a missing one, so no row is offered a broken
  // link.
  if (versionLink_ && versionLink_->isValid()) link = versionLink_->toString().toStdString();
  return buildAboutRows(deps_.build, link);
}

// Compares the mode before and after the tap. With the mode off, counts 1 and 2 show nothing,
// count 3 shows "3/5", and the tap that turns the mode on shows the green message. Taps while the
// mode is already on take the last branch and leave the hint alone.
void AboutState::handleDevIconTap() {
  if (!deps_.devMode) return;
  const bool wasOn = deps_.devMode->state().enabled;
  (void)deps_.devMode->handleTap();
  const DevModeState now = deps_.devMode->state();
  if (now.enabled && !wasOn) {
    // Nothing in this class sets this back to false, so the row stays visible after the user turns
    // the mode off with the switch. A later state object starts from the mode's current value
    // again.
    showSwitch_ = true;
    hint_ = QStringLiteral("已打开开发者模式");
    hintSuccess_ = true;
    scheduleHintHide(kOnHintMs);
  } else if (!now.enabled && now.tapCount >= 3) {
    hint_ = QStringLiteral("已点击 %1/5 次").arg(now.tapCount);
    hintSuccess_ = false;
    scheduleHintHide(kCountHintMs);
  } else {
    return;
  }
  emit changed();
}

// One timer handle is held at a time, so the countdown belongs to the newest hint: a count hint
// set at 0 ms and replaced at 400 ms is due to go at 1000 ms, not 600. Without timers the hint
// stays until another one replaces it.
void AboutState::scheduleHintHide(int ms) {
  hintTimer_.reset();
  if (!deps_.timers) return;
  // The callback holds a weak reference, so it keeps nothing alive and returns before touching a
  // member once the state is gone.
  std::weak_ptr<bool> alive = alive_;
  hintTimer_ = deps_.timers->start(ms, [this, alive] {
    if (!alive.lock()) return;
    hint_.reset();
    emit changed();
  });
}

void AboutState::setDevMode(bool on) {
  if (deps_.devMode) (void)deps_.devMode->setEnabled(on);
}

void AboutState::copyRow(const AboutInfoRow& row) {
  // Without a clipboard the success message is skipped too, so it cannot claim a copy that was not
  // attempted.
  if (!deps_.clipboard) return;
  deps_.clipboard->setText(QString::fromStdString(row.label + "：" + row.value));
  if (deps_.success) deps_.success(QStringLiteral("已复制"), 1000);
}

void AboutState::openRow(const AboutInfoRow& row) {
  if (row.link && deps_.urls) openAboutLink(row, *deps_.urls);
}

void AboutState::openVersionInfo() {
  if (deps_.recordTap) deps_.recordTap(NavControls::aboutVersionInfo);
  if (deps_.openVersionInfo) deps_.openVersionInfo();
}

namespace {

constexpr int kIcon = 100;
constexpr int kIconRadius = 24;

// Draws the icon at a fixed 100 by 100 and reports releases as taps. A missing path and an image
// that fails to load both leave the pixmap null and lead to the painted fallback, which shares the
// same rounded clip.
class AppIcon final : public QWidget {
 public:
  AppIcon(std::optional<QString> path, std::function<void()> tap, QWidget* parent)
      : QWidget(parent), tap_(std::move(tap)) {
    setFixedSize(kIcon, kIcon);
    setCursor(Qt::PointingHandCursor);
    if (path) pixmap_ = QPixmap(*path);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath clip;
    clip.addRoundedRect(QRectF(rect()), kIconRadius, kIconRadius);
    p.setClipPath(clip);
    if (!pixmap_.isNull()) {
      p.drawPixmap(rect(), pixmap_);
      return;
    }
    // The fallback: a blue square with a white folder.
    p.fillRect(rect(), QColor::fromRgba(theme::kPrimary));
    QPainterPath folder;
    // The folder spans 26 to 74 across and 32 to 68 down, which centres it in the 100-pixel
    // square. Its top edge starts 6 pixels lower for the first 18 pixels, then slopes up over the
    // next 4.
    const QRectF f(26, 32, 48, 36);
    folder.moveTo(f.left(), f.top() + 6);
    folder.lineTo(f.left() + 18, f.top() + 6);
    folder.lineTo(f.left() + 22, f.top());
    folder.lineTo(f.right(), f.top());
    folder.lineTo(f.right(), f.bottom());
    folder.lineTo(f.left(), f.bottom());
    folder.closeSubpath();
    p.fillPath(folder, QColor::fromRgba(theme::kOnPrimary));
  }
  void mouseReleaseEvent(QMouseEvent*) override {
    if (tap_) tap_();
  }

 private:
  QPixmap pixmap_;
  std::function<void()> tap_;
};

}  // namespace

// The order matters: building reads the state, and refreshing uses widgets that building creates.
// The explicit refresh at the end applies the initial values, since no change signal has arrived
// yet.
AboutScreen::AboutScreen(AboutDeps deps, QWidget* parent) : QWidget(parent) {
  setObjectName("about");
  state_ = new AboutState(std::move(deps), this);
  build();
  connect(state_, &StateNode::changed, this, &AboutScreen::refresh);
  refresh();
}

void AboutScreen::refresh() {
  AboutState& s = *state_;
  // Green text on 14 % green for success, grey on 14 % grey otherwise; nothing without a hint.
  QColor back = QColor::fromRgb(s.hintSuccess() ? 0x4CAF50 : 0x9E9E9E);
  back.setAlphaF(0.14);
  capsule_->setLook({back, QColor::fromRgb(s.hintSuccess() ? 0x2E7D32 : 0x616161), 10, 8, 2});
  capsule_->setText(s.hint().value_or(QString()));
  capsule_->setVisible(s.hint().has_value());
  switchRow_->setVisible(s.showDevModeSwitch());
  // The toggled signal leads to setDevMode. Blocking it here lets the box mirror the state without
  // writing that value back, both at the first refresh and when the mode changes elsewhere.
  const QSignalBlocker quiet(switch_);
  switch_->setChecked(s.devModeOn());
}

// Example: A is held and shown, then B starts and replaces it. When A's stop arrives late, the
// wanted ring is still B, so nothing changes. When B stops, the wanted ring is null and the slot
// is hidden.
void AboutScreen::onCopyRingChanged(bool running, CountdownController& controller) {
  // Only a different controller changes the bar; a report for one not shown is stale.
  CountdownController* wanted = running ? &controller : (shownRing_ == &controller ? nullptr : shownRing_);
  if (wanted == shownRing_) return;
  shownRing_ = wanted;
  // Deletion waits for the event loop, while the pointer is cleared or replaced at once, so
  // copyRing() does not hand out the outgoing ring.
  if (copyRing_) copyRing_->deleteLater();
  copyRing_ = nullptr;
  if (wanted) {
    copyRing_ = LongPressCountdown::buildRing(*wanted, true, 20, 2, ringSlot_);
    copyRing_->setObjectName("copyRing");
    ringSlot_->layout()->addWidget(copyRing_);
  }
  ringSlot_->setVisible(wanted != nullptr);
}

QWidget* AboutScreen::buildTable(const std::vector<AboutInfoRow>& rows, const char* objectName, QWidget* parent) {
  auto* box = new SurfaceBox(parent);
  box->setObjectName(objectName);
  auto* grid = new QGridLayout(box);
  grid->setContentsMargins(0, 0, 0, 0);
  grid->setSpacing(0);
  grid->setColumnStretch(0, 2);
  grid->setColumnStretch(1, 3);
  int line = 0;
  for (const AboutInfoRow& r : rows) {
    if (line > 0) {
      auto* d = new QFrame(box);
      d->setFixedHeight(theme::kDividerWidth);
      d->setAutoFillBackground(true);
      QPalette pal = d->palette();
      pal.setColor(QPalette::Window, QColor::fromRgba(theme::kOutlineVariant));
      d->setPalette(pal);
      grid->addWidget(d, line++, 0, 1, 2);
    }
    auto* label = new QLabel(QString::fromStdString(r.label));
    label->setFont(theme::font(13));
    theme::setTextRole(label, theme::TextRole::secondary);
    label->setContentsMargins(theme::kSpaceL, theme::kSpaceS, theme::kSpaceS, theme::kSpaceS);
    LongPressCountdownOptions o;
    // The row is captured by value because the vector passed in may be a temporary, while the hold
    // can complete much later.
    o.onComplete = [st = state_, r] { st->copyRow(r); };
    QPointer<AboutScreen> self(this);
    o.onCountdownChanged = [self](bool running, CountdownController& c) {
      if (self) self->onCopyRingChanged(running, c);
    };
    auto* hold = new LongPressCountdown(label, *state_->deps().timers, std::move(o), box);
    hold->setObjectName(QString::fromStdString("about-label-" + r.label));
    grid->addWidget(hold, line, 0);
    QLabel* value = plainLabel(QString::fromStdString(r.value), box);
    value->setObjectName(QString::fromStdString("about-value-" + r.label));
    value->setFont(theme::monoFont(13));
    value->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    value->setWordWrap(true);
    // Ignoring the width hint keeps a long value from widening its column; the 2:3 stretch decides
    // the width and the text wraps inside it.
    value->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    value->setContentsMargins(theme::kSpaceS, theme::kSpaceS, theme::kSpaceL, theme::kSpaceS);
    theme::setTextRole(value, r.link ? theme::TextRole::link : theme::TextRole::primary);
    grid->addWidget(value, line, 1);
    if (r.link) {
      // A transparent button laid over the value in the same grid cell makes the whole cell
      // clickable while the label keeps drawing the text. It is created after the label, so it
      // lies on top, and its ignored size hints leave the row's height to the texts.
      auto* tap = new QPushButton(box);
      tap->setObjectName(QString::fromStdString("about-link-" + r.label));
      tap->setFlat(true);
      tap->setStyleSheet(QStringLiteral("QPushButton{background:transparent;border:none}"));
      tap->setCursor(Qt::PointingHandCursor);
      tap->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
      connect(tap, &QPushButton::clicked, state_, [st = state_, r] { st->openRow(r); });
      grid->addWidget(tap, line, 1);
    }
    ++line;
  }
  return box;
}

void AboutScreen::build() {
  AboutState& s = *state_;
  auto* col = new QVBoxLayout(this);
  col->setContentsMargins(0, 0, 0, 0);
  col->setSpacing(0);

  // The bar: title, the ring of a held copy label, the hint capsule; version info at the right.
  auto* bar = new QWidget(this);
  styleBar(bar);
  auto* h = new QHBoxLayout(bar);
  h->setContentsMargins(theme::kSpaceS, 0, theme::kSpaceXL, 0);
  h->setSpacing(6);
  h->addWidget(makeBackButton(bar));
  auto* title = new QLabel(QStringLiteral("关于"), bar);
  title->setObjectName("pageTitle");
  title->setFont(theme::font(theme::Type::title, 600));
  // The hook receives the finished label and returns the widget to place in the bar, so the label
  // needs its name and font before this call.
  h->addWidget(s.deps().pageTitle ? s.deps().pageTitle(title, NavPages::about, bar) : title);
  ringSlot_ = new QWidget(bar);
  ringSlot_->setObjectName("copyRingSlot");
  auto* ringRow = new QHBoxLayout(ringSlot_);
  ringRow->setContentsMargins(0, 0, 0, 0);
  ringSlot_->hide();
  h->addWidget(ringSlot_);
  capsule_ = new paint::TextCapsule(12, bar);
  capsule_->setObjectName("unlockHint");
  capsule_->hide();
  h->addWidget(capsule_);
  h->addStretch(1);
  auto* info = new QPushButton(QStringLiteral("版本信息"), bar);
  info->setObjectName("versionInfo");
  info->setToolTip(QStringLiteral("版本信息"));
  theme::setButtonKind(info, theme::ButtonKind::text);
  connect(info, &QPushButton::clicked, state_, [st = state_] { st->openVersionInfo(); });
  h->addWidget(info);
  col->addWidget(bar);

  auto* scroll = new QScrollArea(this);
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  auto* body = new QWidget;
  auto* v = new QVBoxLayout(body);
  v->setContentsMargins(theme::kSpaceXL, theme::kSpaceS, theme::kSpaceXL, theme::kSpaceL);
  v->setSpacing(theme::kSpaceM);
  // The path is read once here; a later change in the state would not reach the icon.
  auto* icon = new AppIcon(s.iconPath(), [st = state_] { st->handleDevIconTap(); }, body);
  icon->setObjectName("appIcon");
  v->addWidget(icon, 0, Qt::AlignHCenter);
  auto* name = new QLabel(QStringLiteral("Vostrel"), body);
  name->setObjectName("productName");
  name->setFont(theme::font(24, 700));
  v->addWidget(name, 0, Qt::AlignHCenter);

  auto* row = new SurfaceBox(body);
  row->setObjectName("devModeRow");
  auto* rh = new QHBoxLayout(row);
  rh->setContentsMargins(theme::kSpaceL, theme::kSpaceS, theme::kSpaceL, theme::kSpaceS);
  rh->addWidget(new QLabel(QStringLiteral("开发者模式"), row), 1);
  switch_ = new QCheckBox(row);
  switch_->setObjectName("devModeSwitch");
  // Connected before the first refresh, which is why refresh has to block the signal when it sets
  // the initial value.
  connect(switch_, &QCheckBox::toggled, state_, [st = state_](bool on) { st->setDevMode(on); });
  rh->addWidget(switch_);
  switchRow_ = row;
  v->addWidget(row);

  // Without timers both tables are left out entirely, along with the link buttons inside them.
  if (s.deps().timers) {
    v->addWidget(buildTable(s.rows(), "aboutTable", body));
    v->addWidget(buildTable(buildEntityRows(), "entityTable", body));
  }

  auto* links = new QWidget(body);
  auto* lh = new QHBoxLayout(links);
  lh->setContentsMargins(0, 0, 0, 0);
  lh->addStretch(1);
  // Captures by reference, so it may run only during build(). The click handler keeps its own copy
  // of the function; an empty one leaves a visible button that does nothing.
  auto linkButton = [&](const QString& text, const char* objectName, std::function<void()> open) {
    auto* b = new QPushButton(text, links);
    b->setObjectName(objectName);
    theme::setButtonKind(b, theme::ButtonKind::text);
    b->setFont(theme::font(13));
    connect(b, &QPushButton::clicked, state_, [open] {
      if (open) open();
    });
    lh->addWidget(b);
  };
  linkButton(QStringLiteral("《隐私政策》"), "privacyLink", s.deps().openPrivacy);
  auto* sep = new QFrame(links);
  sep->setFixedSize(1, 12);
  sep->setAutoFillBackground(true);
  QPalette pal = sep->palette();
  pal.setColor(QPalette::Window, QColor::fromRgba(theme::kOutlineVariant));
  sep->setPalette(pal);
  lh->addWidget(sep);
  linkButton(QStringLiteral("《用户协议》"), "termsLink", s.deps().openTerms);
  lh->addStretch(1);
  v->addWidget(links);
  auto* footer = plainLabel(QStringLiteral("© 2026 %1 版权所有").arg(QString::fromUtf8(ov::kCompany)), body);
  footer->setObjectName("aboutFooter");
  footer->setFont(theme::font(theme::Type::caption));
  theme::setTextRole(footer, theme::TextRole::tertiary);
  v->addWidget(footer, 0, Qt::AlignHCenter);
  v->addSpacing(theme::kSpaceL);
  // Takes up spare height in a tall window, so the content stays at the top.
  v->addStretch(1);
  scroll->setWidget(inContentColumn(body));
  col->addWidget(scroll, 1);
}

}  // namespace vostrel::app
