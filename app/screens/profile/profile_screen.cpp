/*
 * Builds the profile tab: a title bar over a scrolling column that holds a user card and a list of
 * rows. ProfileState merges the change signals of the user, the developer-mode flag and the sync
 * flag into one signal, and the screen answers it by building card and rows anew from the getters.
 * The unread count takes a second path and updates the message row in place. Taps go through
 * navigateTo, except the AI model row, whose opener pushes its own page. Tap and future callbacks
 * hold the screen by QPointer, since they may run after it is gone.
 */
#include "app/screens/profile/profile_screen.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QScrollArea>
#include <QVBoxLayout>

#include "app/core_bridge/app_logger.h"
#include "app/nav/nav_tracking.h"
#include "app/platform/clipboard.h"
#include "app/screens/profile/profile_style.h"
#include "app/state/account_session.h"
#include "app/state/dev_mode.h"
#include "app/ui/icons.h"
#include "app/ui/navigator.h"
#include "app/ui/plain_label.h"
#include "app/ui/theme.h"
#include "app/ui/content_column.h"
#include "app/widgets/pick_target.h"
#include "app/widgets/small_tiles.h"

namespace vostrel::app {

namespace {
// These controls keep the address of the page entry, which a constexpr allows because the entry
// has static storage.
constexpr PickControl kPickTitle{"ctl-o20DzgEOvyqkQ8JA", "页标题", &NavPages::profile};
constexpr PickControl kPickUserCard{"ctl-zmVLYzJTQgRDWP1o", "用户信息卡", &NavPages::profile};
constexpr int kRowIconSize = 22;  // the message row paints its bell at this size

// The clipboard is a function static: made on the first call, shared by the targets made here and
// kept until the program exits, so it does not depend on the life of one screen.
QWidget* pick(const PickControl& control, QWidget* child) {
  static platform::SystemClipboard clipboard;
  return new PickTarget(control, child, {}, clipboard);
}

// The round avatar: the name's first character, or a person drawn while no user is loaded.
class Avatar final : public QWidget {
 public:
  // A missing text and an empty one differ: nullopt draws the person, while an empty string counts
  // as text and leaves a plain disc.
  Avatar(std::optional<QString> text, QWidget* parent) : QWidget(parent), text_(std::move(text)) {
    setObjectName("avatar");
    setFixedSize(profile_style::kAvatarSize, profile_style::kAvatarSize);
  }
  const std::optional<QString>& text() const { return text_; }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor::fromRgb(theme::kPrimaryContainer));
    const QRectF r = QRectF(rect());
    p.drawEllipse(r);
    const QColor ink = QColor::fromRgb(theme::kOnPrimaryContainer);
    if (text_) {
      p.setPen(ink);
      p.setFont(theme::font(28, QFont::DemiBold));
      p.drawText(r, Qt::AlignCenter, *text_);
      return;
    }
    // The figure is laid out in fractions of the width, so it scales with the avatar. At 64 pixels
    // the head is a circle of about 18 pixels that ends near y = 31, and the shoulders span x = 14
    // to 50 with their top near y = 37, which leaves a gap for the neck.
    p.setBrush(ink);
    const qreal s = r.width();
    p.drawEllipse(QRectF(s * 0.36, s * 0.2, s * 0.28, s * 0.28));
    QPainterPath body;
    body.moveTo(s * 0.22, s * 0.78);
    body.cubicTo(s * 0.22, s * 0.52, s * 0.78, s * 0.52, s * 0.78, s * 0.78);
    // Closing the path draws the straight lower edge between the two ends of the curve.
    body.closeSubpath();
    p.drawPath(body);
  }

 private:
  std::optional<QString> text_;
};
}  // namespace

// Each source may be null and is then not followed. The pointers are kept as they are and read
// again by the getters, so a source that is given must outlive this object.
ProfileState::ProfileState(Deps deps, QObject* parent) : QObject(parent), deps_(std::move(deps)) {
  if (deps_.user) connect(deps_.user, &StateNode::changed, this, &ProfileState::changed);
  if (deps_.devMode) connect(deps_.devMode, &StateNode::changed, this, &ProfileState::changed);
  // The card's mode label follows a sign-in or sign-out at once.
  if (deps_.syncEnabled) connect(deps_.syncEnabled, &StateNode::changed, this, &ProfileState::changed);
}

// Without a loader this is a finished success, so callers need no check of their own. A failure is
// logged and turned into a success as well, which leaves the old count standing and gives the
// caller no error to handle.
Future<Unit> ProfileState::loadMsgBoxUnread() {
  if (!deps_.loadUnread) return Future<Unit>::done(ok());
  const TraceContext ctx = TraceContext::create();
  // The load may finish after the tab is gone; the guard then skips the update.
  QPointer<ProfileState> self(this);
  return deps_.loadUnread(ctx)
      .map([self](const std::int64_t& n) -> Result<Unit> {
        // An equal count emits nothing: the count starts at 0, so a first load that returns 0
        // causes no update.
        if (self && self->unread_ != n) {
          self->unread_ = n;
          emit self->unreadChanged();
        }
        return ok();
      })
      .recover([ctx](const CoreError& e) -> Result<Unit> {
        AppLogger::fromContext(ctx).warn("[Profile] msg box unread failed: " + e.text());
        return ok();
      });
}

// Without a notifier the mode reads as off, which keeps the developer row out of the list.
bool ProfileState::devModeOn() const { return deps_.devMode && deps_.devMode->state().enabled; }

QString ProfileState::userName() const {
  if (!deps_.user || !deps_.user->state().value) return QStringLiteral("用户");
  return QString::fromStdString(deps_.user->state().value->name);
}

// Returns nullopt under the same condition that makes userName fall back to its default, so the
// drawn person and the default name appear together.
std::optional<QString> ProfileState::avatarChar() const {
  if (!deps_.user || !deps_.user->state().value) return std::nullopt;
  return QString::fromStdString(deps_.user->state().value->avatarChar());
}

// A missing flag counts as offline.
QString ProfileState::syncModeLabel() const {
  const bool on = deps_.syncEnabled && deps_.syncEnabled->value();
  return on ? QStringLiteral("联网同步") : QStringLiteral("本地离线");
}

// env_ is declared before state_ in the class and is therefore initialised first; state_ is built
// from env_.state, not from the moved-from parameter. Swapping the two members would break this.
ProfileScreen::ProfileScreen(ProfileScreenEnv env, QWidget* parent)
    : QWidget(parent), env_(std::move(env)), state_(new ProfileState(env_.state, this)) {
  setObjectName("profileScreen");
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  auto* content = new QWidget;
  content->setObjectName("profileContent");
  paintPage(content);
  auto* column = new QVBoxLayout(content);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  auto* title = plainLabel(QStringLiteral("我的"));
  title->setObjectName("pageTitle");
  title->setFont(theme::font(theme::Type::headline, QFont::Bold));
  // The label has no parent yet. holdingTitle gives it one or wraps it, and the title bar then
  // takes the result as its own child.
  QWidget* held = holdingTitle(title, NavPages::profile, env_.core, env_.timers, content);
  column->addWidget(pageTitleBar(QString(), {}, content, pick(kPickTitle, held)));
  auto* scroll = new QScrollArea(content);
  scroll->setObjectName("profileScroll");
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  auto* page = new QWidget;
  paintPage(page);
  body_ = new QVBoxLayout(page);
  body_->setContentsMargins(theme::kSpaceL, theme::kSpaceL, theme::kSpaceL, theme::kSpaceXL);
  body_->setSpacing(theme::kSpaceL);
  // The stretch is the one lasting item of this layout. redraw inserts card and rows before it, so
  // spare height gathers below them.
  body_->addStretch(1);
  scroll->setWidget(inContentColumn(page));
  column->addWidget(scroll, 1);
  // In pick mode a tap outside the registered controls does nothing.
  outer->addWidget(new PickMissAbsorber(content));
  connect(state_, &ProfileState::changed, this, &ProfileScreen::redraw);
  connect(state_, &ProfileState::unreadChanged, this, [this] {
    // The pointer is replaced whenever the list is rebuilt, so the count reaches the row now on
    // show.
    if (msgTile_) msgTile_->setUnreadCount(static_cast<int>(state_->unreadCount()));
  });
  // The first build runs before the count is requested, so the message row already exists when an
  // answer arrives and shows 0 until then.
  redraw();
  (void)state_->loadMsgBoxUnread();
}

// The old widgets go by deleteLater because a redraw may start inside a click handler of one of
// their rows. Until the event loop removes them they sit behind the new pair: the layout briefly
// holds new card, new list, old card, old list, stretch.
void ProfileScreen::redraw() {
  if (card_) card_->deleteLater();
  if (list_) list_->deleteLater();
  card_ = buildUserCard();
  list_ = buildSettingsList();
  body_->insertWidget(0, card_);
  body_->insertWidget(1, list_);
}

QWidget* ProfileScreen::buildUserCard() {
  auto* card = new Card;
  QPointer<ProfileScreen> self(this);
  auto* tap = new TapRow([self] {
    // The opener is read at the time of the tap; an empty one makes navigateTo return without a
    // push.
    if (self) (void)self->navigateTo(NavPages::userInfo, self->env_.openers.userInfo);
  }, card);
  tap->setObjectName("userCard");
  auto* h = new QHBoxLayout(tap);
  h->setContentsMargins(theme::kSpaceL, theme::kSpaceL, theme::kSpaceL, theme::kSpaceL);
  h->setSpacing(theme::kSpaceM);
  h->addWidget(new Avatar(state_->avatarChar(), tap));
  auto* texts = new QVBoxLayout;
  texts->setSpacing(theme::kSpaceXS);
  auto* name = plainLabel(state_->userName(), tap);
  name->setObjectName("userName");
  name->setFont(theme::font(theme::Type::title, QFont::Bold));
  texts->addWidget(name);
  auto* mode = plainLabel(state_->syncModeLabel(), tap);
  mode->setObjectName("syncMode");
  mode->setFont(theme::font(theme::Type::caption));
  theme::setTextRole(mode, theme::TextRole::secondary);
  texts->addWidget(mode);
  // The stretch of 1 gives the texts the spare width and so keeps the chevron at the right edge.
  h->addLayout(texts, 1);
  h->addWidget(chevron(tap));
  auto* l = new QVBoxLayout(card);
  l->setContentsMargins(0, 0, 0, 0);
  l->addWidget(pick(kPickUserCard, tap));
  return card;
}

QWidget* ProfileScreen::buildSettingsList() {
  auto* card = new Card;
  card->setObjectName("profileRows");
  auto* rows = new QVBoxLayout(card);
  rows->setContentsMargins(0, theme::kSpaceXS, 0, theme::kSpaceXS);
  rows->setSpacing(0);
  QPointer<ProfileScreen> self(this);
  // The tile starts with the known count, so a redraw for another reason does not lose the unread
  // mark.
  msgTile_ = new MsgBoxEntryTile(static_cast<int>(state_->unreadCount()), [self] {
    if (self) self->openMessages();
  }, card);
  msgTile_->setObjectName("row-messages");
  rows->addWidget(msgTile_);
  // Adds a divider and then the row. The message row went in first and by itself, so the card does
  // not begin with a line.
  auto item = [&](const QString& title, const char* name, icons::Icon glyph, std::function<void()> onTap) {
    rows->addWidget(divider(card));
    auto* r = new TapRow(std::move(onTap), card);
    r->setObjectName(name);
    r->setMinimumHeight(profile_style::kRowHeight);
    auto* h = new QHBoxLayout(r);
    h->setContentsMargins(theme::kSpaceL, 0, theme::kSpaceL, 0);
    h->setSpacing(theme::kSpaceM);
    // The same size and colour as the message row's bell above, so the icons form one column.
    h->addWidget(icons::view(glyph, QColor::fromRgba(theme::kTextPrimary), kRowIconSize, r));
    h->addWidget(plainLabel(title, r), 1);
    h->addWidget(chevron(r));
    rows->addWidget(r);
  };
  // The opener is named by a member pointer and looked up in env_ when tapped. The page is held by
  // reference, so pass a lasting entry such as those in NavPages, never a temporary.
  auto push = [self](const NavPage& page, std::function<QWidget*()> ProfileOpeners::*which) {
    return [self, &page, which] {
      if (self) (void)self->navigateTo(page, self->env_.openers.*which);
    };
  };
  item(QStringLiteral("设置"), "row-settings", icons::Icon::settings, push(NavPages::settings, &ProfileOpeners::settings));
  item(QStringLiteral("设备"), "row-devices", icons::Icon::laptop, push(NavPages::devices, &ProfileOpeners::devices));
  // This opener receives the screen as its starting point and pushes the page itself, so the check
  // for an empty one has to be made here rather than in navigateTo.
  item(QStringLiteral("设置AI模型"), "row-aiConfig", icons::Icon::assistant, [self] {
    if (self && self->env_.openers.aiConfig) (void)self->env_.openers.aiConfig(self);
  });
  item(QStringLiteral("关于"), "row-about", icons::Icon::info, push(NavPages::about, &ProfileOpeners::about));
  item(QStringLiteral("实验室"), "row-lab", icons::Icon::lab, push(NavPages::lab, &ProfileOpeners::lab));
  // The row exists only while the flag is on. A change of the flag arrives as changed() and
  // rebuilds the list, which adds or drops the row.
  if (state_->devModeOn()) {
    item(QStringLiteral("开发者模式"), "row-devMode", icons::Icon::wrench, push(NavPages::developerMode, &ProfileOpeners::devMode));
  }
  return card;
}

// Without a navigator or a builder the result is an already finished future with an empty value,
// so callers can chain on it without a special case.
Future<std::any> ProfileScreen::navigateTo(const NavPage& page, const std::function<QWidget*()>& build) {
  Navigator* nav = Navigator::of(this);
  if (!nav || !build) return Future<std::any>::done(std::any());
  return nav->push(trackedRoute(page, build));
}

void ProfileScreen::openMessages() {
  QPointer<ProfileScreen> self(this);
  // The count is read again once the message box is closed, while the tab is still here.
  navigateTo(NavPages::messages, env_.openers.messages).then([self](const Result<std::any>&) {
    // The result of the route is not looked at: the count is read again however the page ended.
    if (self) (void)self->state_->loadMsgBoxUnread();
  });
}

}  // namespace vostrel::app
