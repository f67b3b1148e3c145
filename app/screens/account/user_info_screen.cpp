/*
 * Draws the personal-info page by tearing down and rebuilding its widgets from UserInfoState
 * whenever that state signals a change. The constructor makes what has to last: the state, the
 * header and body containers, the nickname field and the e-mail form. rebuild() then fills header
 * and body for a loading, failed, signed-in or signed-out user, and asks keyArea() for the key
 * section when signed in. Clicks go to methods of the state, and their outcome becomes visible at
 * the next redraw.
 */
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include "app/screens/account/user_info.h"
#include "app/state/account_session.h"
#include "app/support/user_facing_message.h"
#include "app/ui/app_bar.h"
#include "app/ui/error_line.h"
#include "app/ui/icons.h"
#include "app/ui/plain_label.h"
#include "app/ui/spinner.h"
#include "app/ui/surface_box.h"
#include "app/ui/theme.h"
#include "app/widgets/account_forms.h"
#include "app/widgets/email_otp_form.h"
#include "app/widgets/widget_paint.h"
#include "app/ui/content_column.h"

namespace vostrel::app {

namespace {

constexpr int kAvatar = 80;
constexpr int kLoginButtonHeight = 44;
constexpr int kLogoutHeight = 48;
// Comes on top of the layout's own spacing between rows.
constexpr int kLogoutGap = 32;

// A filled disc with centred text. The text is fixed at construction; a changed name gets a new
// Avatar at the next redraw.
class Avatar final : public QWidget {
 public:
  Avatar(QString text, QWidget* parent) : QWidget(parent), text_(std::move(text)) { setFixedSize(kAvatar, kAvatar); }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    // fromRgba keeps the alpha channel of the theme value, which the plain QColor(QRgb)
    // constructor would ignore.
    p.setBrush(QColor::fromRgba(theme::kPrimary));
    p.drawEllipse(rect());
    // drawText uses the pen, which was switched off above so that the disc has no outline.
    p.setPen(QColor::fromRgba(theme::kOnPrimary));
    p.setFont(theme::font(32, 600));
    p.drawText(rect(), Qt::AlignCenter, text_);
  }

 private:
  QString text_;
};

QLabel* caption(const QString& text, QWidget* parent) {
  auto* l = new QLabel(text, parent);
  l->setFont(theme::font(theme::Type::caption));
  theme::setTextRole(l, theme::TextRole::secondary);
  return l;
}

// A read-only box of one line, with an optional trailing icon button.
QWidget* box(const QString& text, bool mono, QWidget* trailing, QWidget* parent, const char* name) {
  auto* w = new SurfaceBox(parent);
  w->setObjectName(name);
  auto* row = new QHBoxLayout(w);
  row->setContentsMargins(theme::kSpaceM, theme::kSpaceS, theme::kSpaceS, theme::kSpaceS);
  QLabel* value = plainLabel(text, w);
  // The label's name derives from the box's: "uidBox" holds "uidBoxText".
  value->setObjectName(QString::fromLatin1(name) + "Text");
  value->setFont(mono ? theme::monoFont(theme::kBodyPx) : theme::font(theme::Type::body));
  // Keeps a line's height when the text is empty, as for the UID of a signed-out user.
  value->setMinimumHeight(28);
  row->addWidget(value, 1);
  // Adding the button to the row also makes it a child of the box, so callers may create it
  // without a parent.
  if (trailing) row->addWidget(trailing);
  return w;
}

QWidget* divider(QWidget* parent) {
  auto* d = new QFrame(parent);
  d->setFixedHeight(theme::kDividerWidth);
  // Without this a child widget does not paint its palette's Window colour, and the line would be
  // invisible.
  d->setAutoFillBackground(true);
  QPalette pal = d->palette();
  pal.setColor(QPalette::Window, QColor::fromRgba(theme::kOutlineVariant));
  d->setPalette(pal);
  return d;
}

// The enabled state is set once here: a redraw replaces the button instead of updating it.
QPushButton* textButton(const QString& text, const char* name, bool enabled, QWidget* parent) {
  auto* b = new QPushButton(text, parent);
  b->setObjectName(name);
  theme::setButtonKind(b, theme::ButtonKind::text);
  b->setEnabled(enabled);
  return b;
}

// Gives only the look; the caller connects the click and decides what is copied.
icons::IconButton* copyButton(const char* name, bool enabled, QWidget* parent) {
  auto* b = new icons::IconButton(icons::Icon::copy, 20, QColor::fromRgba(theme::kPrimary), parent);
  b->setObjectName(name);
  b->setToolTip(QStringLiteral("复制"));
  b->setEnabled(enabled);
  return b;
}

}  // namespace

UserInfoScreen::UserInfoScreen(UserInfoDeps deps, Timers* timers, QWidget* parent)
    : QWidget(parent), timers_(timers) {
  setObjectName("user-info");
  // Owned by the screen as its QObject child, and created before the form below, whose callbacks
  // capture it.
  state_ = new UserInfoState(std::move(deps), this);
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->setSpacing(0);
  header_ = new QWidget(this);
  styleBar(header_);
  outer->addWidget(header_);
  auto* scroll = new QScrollArea(this);
  // Lets the content follow the viewport's size. Width matters because the horizontal scroll bar
  // is off, and height because the stretches added in rebuild() need spare room to share out.
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // Has no parent yet: it goes through inContentColumn() into the scroll area, which takes
  // ownership of the widget it is given.
  body_ = new QWidget;
  layout_ = new QVBoxLayout(body_);
  layout_->setContentsMargins(theme::kSpaceXL, theme::kSpaceL, theme::kSpaceXL, theme::kSpaceXL);
  layout_->setSpacing(theme::kSpaceS);
  scroll->setWidget(inContentColumn(body_));
  outer->addWidget(scroll, 1);

  nickname_ = new QLineEdit(body_);
  nickname_->setObjectName("nickname");
  nickname_->setFixedHeight(40);
  // The field takes 20 characters as a reader counts them; the save counts code points.
  connect(nickname_, &QLineEdit::textEdited, state_, [this](const QString& typed) {
    // With 21 characters typed, kept holds 20 and the field is rewritten. setText() does not emit
    // textEdited, so this handler is not entered again. The state receives the clamped text, so
    // field and state agree when the next redraw compares them.
    const QString kept = clampToGraphemes(typed, kNicknameMaxCodePoints);
    if (kept != typed) nickname_->setText(kept);
    state_->typeNickname(kept);
  });

  EmailOtpFormOptions o;
  o.submitLabel = QStringLiteral("登录");
  o.timers = timers_;
  o.errorText = [](const CoreError& e) { return userFacingMessage(e); };
  UserInfoState* st = state_;
  o.onSendCode = [st](const std::string& email) { return st->sendLoginCode(email); };
  o.onSubmit = [st](const std::string& email, const std::string& code) { return st->submitEmailLogin(email, code); };
  // Makes loginButtonsEnabled() false while the form works, so a WeChat login cannot be started
  // from the page at the same time.
  o.onBusyChanged = [st](bool busy) { st->setEmailBusy(busy); };
  emailForm_ = new EmailOtpForm(std::move(o), body_);
  // Starts hidden; rebuild() shows it when the state says the form is open.
  emailForm_->hide();

  // Connected last, because rebuild() uses the header, the body layout, the field and the form
  // without checking them for null. The first drawing is then called directly instead of waiting
  // for a change.
  connect(state_, &StateNode::changed, this, &UserInfoScreen::rebuild);
  rebuild();
}

// Replaces the header and body contents with new widgets matching the current state. The nickname
// field and the e-mail form are the exceptions: they are taken out, hidden, and put back only in
// the branch that needs them.
void UserInfoScreen::rebuild() {
  UserInfoState& s = *state_;
  // Has to come before the reads below: it may fill in the nickname that the field takes over
  // further down.
  s.userShown();
  // The header: title and, signed out with a changed name, "保存".
  delete header_->layout();
  // Hidden at once: until deleted an old title would still paint under the new one.
  for (QWidget* w : header_->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
    w->hide();
    // Deletion is deferred because the redraw may stem from a click on one of these buttons, and
    // destroying a sender while its signal is still being delivered would crash.
    w->deleteLater();
  }
  // Possible only because the old layout was deleted above: Qt refuses a second layout on a widget
  // that already has one.
  auto* bar = new QHBoxLayout(header_);
  bar->setContentsMargins(theme::kSpaceS, 0, theme::kSpaceXL, 0);
  bar->addWidget(makeBackButton(header_));
  auto* title = new QLabel(QStringLiteral("个人信息"), header_);
  title->setObjectName("pageTitle");
  title->setFont(theme::font(theme::Type::title, 600));
  bar->addWidget(title);
  bar->addStretch(1);
  if (!s.signedIn() && s.nicknameChanged()) {
    auto* save = textButton(s.saving() ? QStringLiteral("保存中…") : QStringLiteral("保存"), "saveNickname",
                            !s.saving(), header_);
    connect(save, &QPushButton::clicked, state_, [st = state_] { (void)st->save(); });
    bar->addWidget(save);
  }

  // The field and the form outlive every redraw: typed text and focus stay.
  nickname_->hide();
  // The field may still sit inside the previous nickname row. Moving it back to the body keeps it
  // from being destroyed together with that row.
  nickname_->setParent(body_);
  while (QLayoutItem* item = layout_->takeAt(0)) {
    if (QWidget* w = item->widget(); w && w != nickname_ && w != emailForm_) {
      w->hide();
      w->deleteLater();
    }
    delete item->layout();
    delete item;
  }
  nickname_->hide();
  // Taking a widget out of a layout does not hide it. Unless a branch below shows them again, the
  // field and the form stay invisible children of the body, with their text kept.
  emailForm_->hide();

  const bool in = s.signedIn();
  // The body follows the current user: a wait, a failure with retry, or the list.
  if (s.userPhase() != UserInfoState::UserPhase::ready) {
    // Spare height is shared 1 to 2 with the stretch below, so of 300 spare pixels 100 lie above
    // the indicator and 200 below.
    layout_->addStretch(1);
    const bool failed = s.userPhase() == UserInfoState::UserPhase::failed;
    if (failed) {
      layout_->addWidget(new ErrorLine(
          QStringLiteral("加载失败"),
          [st = QPointer<UserInfoState>(state_)] {
            if (st) st->retryUser();
          },
          "userFailed", "retryUser", body_));
    } else {
      auto* spin = new BusySpinner(kPageSpinnerSize, body_);
      spin->setObjectName("userLoading");
      layout_->addWidget(spin, 0, Qt::AlignHCenter);
    }
    layout_->addStretch(2);
    // Nothing below runs until the user is ready, so neither the name nor the login or key
    // sections appear during a wait or after a failure.
    return;
  }
  const QString shown = s.shownName();
  // A temporary User serves only to derive the avatar text, so an account name and a local
  // nickname follow the same rule.
  auto* av = new Avatar(QString::fromStdString(User{"", shown.toStdString()}.avatarChar()), body_);
  av->setObjectName("avatar");
  layout_->addWidget(av, 0, Qt::AlignHCenter);
  layout_->addSpacing(theme::kSpaceL);

  layout_->addWidget(caption(QStringLiteral("昵称"), body_));
  if (in) {
    layout_->addWidget(box(shown, false, nullptr, body_, "nicknameBox"));
  } else {
    // A widget instead of a bare layout: the clean-up loop removes widgets, so the row and its
    // dice button go together at the next redraw.
    auto* row = new QWidget(body_);
    row->setObjectName("nicknameRow");
    auto* h = new QHBoxLayout(row);
    h->setContentsMargins(0, 0, 0, 0);
    // Written only when different, as after a new random name. setText() moves the cursor to the
    // end and clears the undo history, so an unconditional call would disturb someone typing in
    // the middle of the name whenever the page redraws.
    if (nickname_->text() != s.nickname()) nickname_->setText(s.nickname());
    nickname_->setParent(row);
    nickname_->show();
    h->addWidget(nickname_, 1);
    auto* dice = new icons::IconButton(icons::Icon::dice, 24, QColor::fromRgba(theme::kPrimary), row);
    dice->setObjectName("rollName");
    dice->setToolTip(QStringLiteral("换一个"));
    connect(dice, &QAbstractButton::clicked, state_, [st = state_] { (void)st->rollName(); });
    h->addWidget(dice);
    layout_->addWidget(row);
  }

  layout_->addWidget(caption(QStringLiteral("UID"), body_));
  if (in) {
    auto* copyUid = copyButton("copyUid", true, nullptr);
    connect(copyUid, &QAbstractButton::clicked, state_, [st = state_] { st->copyUid(); });
    layout_->addWidget(box(s.uid(), true, copyUid, body_, "uidBox"));
  } else {
    layout_->addWidget(box({}, true, nullptr, body_, "uidBox"));
  }

  layout_->addWidget(caption(QStringLiteral("当前模式"), body_));
  {
    auto* mode = new SurfaceBox(body_);
    mode->setObjectName("modeBox");
    auto* h = new QHBoxLayout(mode);
    h->setContentsMargins(theme::kSpaceM, theme::kSpaceS, theme::kSpaceM, theme::kSpaceS);
    h->addWidget(icons::view(icons::Icon::cloud, QColor::fromRgba(theme::kPrimary), 20, mode));
    // Follows the syncEnabled callback, not the sign-in; with no callback set it reads as local.
    // The value is taken at redraw time, so a switch elsewhere shows only after the next change
    // signal.
    auto* text = new QLabel(s.syncOn() ? QStringLiteral("联网同步") : QStringLiteral("本地离线"), mode);
    text->setObjectName("modeText");
    text->setMinimumHeight(28);
    h->addWidget(text, 1);
    layout_->addWidget(mode);
  }
  layout_->addSpacing(theme::kSpaceS);

  if (in) {
    BindingTileOptions t;
    t.icon = icons::Icon::person;
    t.title = QStringLiteral("账号详情");
    t.trailing = icons::view(icons::Icon::chevronRight, QColor::fromRgba(theme::kOutline), 18, nullptr);
    t.onTap = [st = state_] { st->openAccountDetail(); };
    auto* tile = new BindingTile(std::move(t), body_);
    tile->setObjectName("accountRow");
    layout_->addWidget(tile);
    layout_->addSpacing(theme::kSpaceS);
    layout_->addWidget(caption(QStringLiteral("APP key"), body_));
    layout_->addWidget(keyArea(body_));
  } else {
    layout_->addWidget(caption(QStringLiteral("登录"), body_));
    auto* buttons = new QWidget(body_);
    auto* h = new QHBoxLayout(buttons);
    h->setContentsMargins(0, 0, 0, 0);
    h->setSpacing(theme::kSpaceM);
    auto* wechat = new QPushButton(s.wechatBusy() ? QStringLiteral("登录中…") : QStringLiteral("微信登录"), buttons);
    wechat->setObjectName("wechatLogin");
    theme::setButtonKind(wechat, theme::ButtonKind::filled);
    // WeChat's own green marks its button.
    wechat->setStyleSheet(QStringLiteral("QPushButton{background:#07C160;color:white;border:none;border-radius:8px}"
                                         "QPushButton:disabled{background:#9BDDB8}"));
    wechat->setFixedHeight(kLoginButtonHeight);
    // A running WeChat or e-mail login disables all three entries: this button, the e-mail button
    // and the registration link. The label changes only for WeChat.
    wechat->setEnabled(s.loginButtonsEnabled());
    connect(wechat, &QPushButton::clicked, state_, [st = state_] { (void)st->loginWithWechat("login"); });
    auto* email = new QPushButton(QStringLiteral("邮箱登录"), buttons);
    email->setObjectName("emailLogin");
    theme::setButtonKind(email, theme::ButtonKind::outlined);
    email->setFixedHeight(kLoginButtonHeight);
    email->setEnabled(s.loginButtonsEnabled());
    connect(email, &QPushButton::clicked, state_, [st = state_] { st->toggleEmailForm(); });
    h->addWidget(wechat, 1);
    h->addWidget(email, 1);
    layout_->addWidget(buttons);
    if (s.emailFormShown()) {
      // Only a running WeChat login locks the form; its own request leaves it enabled.
      emailForm_->setEnabled(s.emailFormEnabled());
      emailForm_->show();
      layout_->addWidget(emailForm_);
    }
    auto* reg = textButton(QStringLiteral("还没有账号？微信注册 →"), "wechatRegister", s.loginButtonsEnabled(), body_);
    // Runs the same flow as the WeChat button, with another intent.
    connect(reg, &QPushButton::clicked, state_, [st = state_] { (void)st->loginWithWechat("register"); });
    layout_->addWidget(reg, 0, Qt::AlignHCenter);
    if (s.errorText()) {
      QLabel* err = plainLabel(*s.errorText(), body_);
      err->setObjectName("loginError");
      err->setAlignment(Qt::AlignCenter);
      err->setWordWrap(true);
      theme::setTextRole(err, theme::TextRole::danger);
      layout_->addWidget(err);
    }
  }

  if (in) {
    layout_->addSpacing(kLogoutGap);
    auto* out = new QPushButton(s.loggingOut() ? QStringLiteral("退出中…") : QStringLiteral("退出登录"), body_);
    out->setObjectName("logout");
    theme::setButtonKind(out, theme::ButtonKind::danger);
    out->setFixedHeight(kLogoutHeight);
    out->setEnabled(!s.loggingOut());
    connect(out, &QPushButton::clicked, state_, [st = state_] { (void)st->logout(); });
    layout_->addWidget(out);
  }
  // Takes up the spare height, so that a short page stays at the top of the viewport.
  layout_->addStretch(1);
}

// Builds the key section as a single widget for the caller to place. Four of the states return
// from inside the switch; the list state breaks out of it and is built below.
QWidget* UserInfoScreen::keyArea(QWidget* parent) {
  UserInfoState& s = *state_;
  // One flag covers the whole section: while one key is being revoked, the copy, revoke and reset
  // buttons of all rows are disabled too.
  const bool busy = s.keyBusy();
  // Captures by reference, so it may be used only during this call. The subtitle, trailing widget
  // and tap action may each be absent.
  auto tile = [&](const QString& title, std::optional<QString> subtitle, QWidget* trailing, std::function<void()> tap,
                  const char* name) {
    BindingTileOptions t;
    t.icon = icons::Icon::key;
    t.title = title;
    t.subtitle = std::move(subtitle);
    t.trailing = trailing;
    t.onTap = std::move(tap);
    auto* w = new BindingTile(std::move(t), parent);
    w->setObjectName(name);
    return w;
  };
  switch (s.keyArea()) {
    case UserInfoState::KeyArea::loading:
      return tile(QStringLiteral("加载中…"), std::nullopt, nullptr, nullptr, "keysLoading");
    case UserInfoState::KeyArea::failed:
      // The tile itself is the retry control; there is no separate button.
      return tile(QStringLiteral("加载失败"), s.keyFailureSubtitle(), nullptr, [st = state_] { st->retryKeys(); },
                  "keysFailed");
    case UserInfoState::KeyArea::empty: {
      auto* gen = textButton(QStringLiteral("生成 API key"), "generateKey", !busy, nullptr);
      connect(gen, &QPushButton::clicked, state_, [st = state_] { (void)st->generateKey(); });
      return tile(QStringLiteral("APP key"), QStringLiteral("用于在电脑上使用 vostrel 命令行"), gen, nullptr, "keysEmpty");
    }
    case UserInfoState::KeyArea::legacy: {
      // Relies on the state reporting legacy only when at least one key exists, since front() on
      // an empty vector is undefined.
      const AppSecretItem first = s.keys().front();
      auto* card = new SurfaceBox(parent);
      card->setObjectName("legacyKey");
      auto* h = new QHBoxLayout(card);
      h->setContentsMargins(theme::kSpaceM, theme::kSpaceS, theme::kSpaceS, theme::kSpaceS);
      h->setSpacing(theme::kSpaceS);
      QWidget* icon = icons::view(icons::Icon::key, QColor::fromRgba(theme::kPrimary), 20, card);
      icon->setObjectName("keyIcon");
      h->addWidget(icon);
      auto* texts = new QVBoxLayout;
      texts->setSpacing(theme::kSpaceXXS);
      const bool plain = !first.plainKey.empty();
      // Without the full key only its prefix is known, so a prefix of "ab12" shows as "ab12…".
      QLabel* key = plainLabel(QString::fromStdString(plain ? first.plainKey : first.keyPrefix + "…"), card);
      key->setObjectName("legacyKeyText");
      key->setFont(theme::monoFont(theme::kBodyPx));
      texts->addWidget(key);
      if (!plain) {
        auto* note = new QLabel(QStringLiteral("本机未保存完整密钥"), card);
        note->setObjectName("legacyKeyNote");
        note->setFont(theme::font(theme::Type::caption));
        theme::setTextRole(note, theme::TextRole::secondary);
        texts->addWidget(note);
      }
      h->addLayout(texts, 1);
      // A shortened key is of no use on the clipboard, so the button appears only with the full
      // one.
      if (plain) {
        auto* c = copyButton("copyKey", !busy, card);
        // The key text is copied into the handler, so the click does not depend on the state's
        // list staying unchanged.
        connect(c, &QAbstractButton::clicked, state_, [st = state_, k = QString::fromStdString(first.plainKey)] {
          st->copyKey(k);
        });
        h->addWidget(c);
      }
      auto* reset = textButton(QStringLiteral("重置"), "resetKey", !busy, card);
      connect(reset, &QPushButton::clicked, state_, [st = state_] { (void)st->resetKeys(NavControls::userInfoReset); });
      h->addWidget(reset);
      return card;
    }
    case UserInfoState::KeyArea::list: break;
  }
  auto* card = new SurfaceBox(parent);
  card->setObjectName("keyList");
  auto* col = new QVBoxLayout(card);
  col->setContentsMargins(theme::kSpaceM, theme::kSpaceS, theme::kSpaceS, theme::kSpaceS);
  col->setSpacing(theme::kSpaceXS);
  int index = 0;
  for (const AppSecretItem& item : s.keys()) {
    if (index > 0) col->addWidget(divider(card));
    auto* row = new QWidget(card);
    // Only the row's name carries the index, starting at keyRow0. Names inside, such as keyTitle
    // or revokeKey, repeat from row to row and have to be looked up within their row. The
    // increment comes after the divider check, so the first row gets no line above it.
    row->setObjectName(QStringLiteral("keyRow%1").arg(index++));
    auto* v = new QVBoxLayout(row);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(0);
    auto* h = new QHBoxLayout;
    // Set here: a row laid inside the column would take the column's spacing of none.
    h->setSpacing(theme::kSpaceS);
    QWidget* icon = icons::view(icons::Icon::key, QColor::fromRgba(theme::kPrimary), theme::kIconSize, row);
    icon->setObjectName("keyIcon");
    h->addWidget(icon);
    QLabel* t = plainLabel(QString::fromStdString(item.title()), row);
    t->setObjectName("keyTitle");
    t->setFont(theme::monoFont(theme::kBodyPx));
    // Ignores the width the text asks for and takes what the row has left. Otherwise a long title
    // would push the buttons past the edge, where no horizontal scroll bar could reach them.
    t->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    h->addWidget(t, 1);
    const bool plain = !item.plainKey.empty();
    // The mark and the copy button go together: both need the full key to be present in the item.
    if (plain) {
      auto* mark = new QLabel(QStringLiteral("[本机]"), row);
      mark->setObjectName("thisDevice");
      mark->setFont(theme::font(theme::Type::caption));
      theme::setTextRole(mark, theme::TextRole::link);
      h->addWidget(mark);
      auto* c = copyButton("copyKey", !busy, row);
      connect(c, &QAbstractButton::clicked, state_, [st = state_, k = QString::fromStdString(item.plainKey)] {
        st->copyKey(k);
      });
      h->addWidget(c);
    }
    auto* revoke = textButton(QStringLiteral("吊销"), "revokeKey", !busy, row);
    // Holds copies of the uuid and prefix, because item refers into the state's list, which may be
    // replaced before the click.
    connect(revoke, &QPushButton::clicked, state_, [st = state_, uuid = item.uuid, prefix = item.keyPrefix] {
      (void)st->revokeKey(uuid, prefix);
    });
    h->addWidget(revoke);
    v->addLayout(h);
    QLabel* sub = plainLabel(QString::fromStdString(appKeySubtitle(item)), row);
    sub->setObjectName("keySubtitle");
    sub->setFont(theme::font(theme::Type::caption));
    theme::setTextRole(sub, theme::TextRole::secondary);
    // Under the title, past the icon and its gap.
    sub->setContentsMargins(theme::kIconSize + theme::kSpaceS, 0, 0, 0);
    v->addWidget(sub);
    col->addWidget(row);
  }
  // Separates the last row from the reset button, so three keys give three lines: two between rows
  // and this one.
  col->addWidget(divider(card));
  auto* all = textButton(QStringLiteral("全部重置"), "resetAllKeys", !busy, card);
  // Calls the same resetKeys() as the single-key card; only the control passed along differs.
  connect(all, &QPushButton::clicked, state_, [st = state_] { (void)st->resetKeys(NavControls::userInfoResetAll); });
  col->addWidget(all, 0, Qt::AlignRight);
  return card;
}

}  // namespace vostrel::app
