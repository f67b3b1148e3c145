/*
 * Loads the account's device list and shows it as one of several page states: spinner, sign-in
 * prompt, error with retry, empty note or rows. ClientDevicesState runs the request, turns its
 * result into a phase and emits changed(); the screen answers each change by rebuilding its whole
 * body from that phase. F5, an upward wheel turn and the retry button lead back into the same
 * load. Answers may arrive out of order or after the page has closed, so each is checked against
 * the newest request number first.
 */
#include "app/screens/sync/client_devices.h"

#include <QKeyEvent>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <QWheelEvent>

#include "app/core_bridge/app_logger.h"
#include "app/state/account_session.h"
#include "app/support/time_format.h"
#include "app/ui/error_line.h"
#include "app/ui/plain_label.h"
#include "app/ui/icons.h"
#include "app/ui/spinner.h"
#include "app/ui/theme.h"
#include "app/ui/app_bar.h"
#include "app/ui/content_column.h"

namespace vostrel::app {

ClientDevicesState::ClientDevicesState(Lister list, QObject* parent) : StateNode(parent), lister_(std::move(list)) {
  load();
}

// The phase is set and announced before the load starts, so that an answer arriving at once is not
// overwritten by the spinner.
void ClientDevicesState::retry() {
  phase_ = Phase::loading;
  emit changed();
  load();
}

void ClientDevicesState::refresh() { load(); }

void ClientDevicesState::load() {
  // Two quick refreshes might take numbers 2 and 3. When the answer to 2 arrives, request_ is
  // already 3 and the answer is dropped, even if it comes last.
  const std::uint64_t mine = ++request_;
  const BoundLogger log = AppLogger::fromContext(TraceContext::create());
  QPointer<ClientDevicesState> self(this);
  // Without a lister an empty list answers, so the page ends in the ready phase with its empty
  // note.
  Future<ClientDeviceList> answer = lister_ ? lister_() : Future<ClientDeviceList>::done(ClientDeviceList{});
  answer.then([self, mine, log](const Result<ClientDeviceList>& r) {
    if (!self || mine != self->request_) return;
    if (r) {
      self->list_ = *r;
      self->phase_ = Phase::ready;
      log.info("[ClientDevice] list ok count=" + std::to_string(r->devices.size()));
    } else {
      // A failed refresh drops the earlier list too: the page then shows the error instead of old
      // rows, and list() is filled just in the ready phase.
      self->list_.reset();
      const CoreError& e = r.error();
      if (e.kind == CoreError::Kind::rpc) {
        const std::string code = e.code.value_or("");
        log.warn("[ClientDevice] list failed code=" + code);
        // Two codes get a page of their own; any other code, a missing one included, counts as a
        // plain failure, as do errors that are not of the rpc kind.
        self->phase_ = code == "UNAUTHORIZED"       ? Phase::unauthorized
                       : code == "METHOD_NOT_FOUND" ? Phase::unsupported
                                                    : Phase::failed;
      } else {
        log.warn("[ClientDevice] list failed: " + e.text());
        self->phase_ = Phase::failed;
      }
    }
    emit self->changed();
  });
}

// Falls back to the platform's label when the device reports no model, so that the row still has a
// name.
std::string clientDeviceTitle(const ClientDeviceEntry& e) {
  std::string title = e.deviceModel.empty() ? devicePlatformLabel(e.platform) : e.deviceModel;
  return e.isCurrent ? title + "（本机）" : title;
}

std::string clientDeviceSubtitle(const ClientDeviceEntry& e, std::int64_t serverNowMs) {
  std::string out;
  // Each part brings its own separator, so an empty one leaves no stray dot: without a version the
  // line reads "abc123 · 5 分钟前".
  for (const std::string* part : {&e.deviceIdPrefix, &e.appVersion}) {
    if (part->empty()) continue;
    out += *part + " · ";
  }
  // Measured against the time the server sent with the list, so a wrong local clock does not shift
  // the ages.
  return out + formatRelativeTime(e.lastSeenMs, serverNowMs);
}

ClientDevicesScreen::ClientDevicesScreen(ClientDevicesState::Lister list, QWidget* parent) : QWidget(parent) {
  setObjectName("client-devices");
  setFocusPolicy(Qt::StrongFocus);
  auto* page = new QVBoxLayout(this);
  page->setContentsMargins(0, 0, 0, 0);
  page->setSpacing(0);
  page->addWidget(new AppBar(QStringLiteral("设备"), this));
  auto* outer = new QVBoxLayout;
  outer->setContentsMargins(theme::kSpaceXL, theme::kSpaceS, theme::kSpaceXL, theme::kSpaceL);
  page->addLayout(outer, 1);
  body_ = new QWidget(this);
  layout_ = new QVBoxLayout(body_);
  layout_->setContentsMargins(0, 0, 0, 0);
  layout_->setSpacing(theme::kSpaceS);
  outer->addWidget(inContentColumn(body_), 1);
  // Created after body_ and layout_, which rebuild() needs. The load already starts in this
  // constructor, before the signal is connected; the explicit rebuild() below draws whatever state
  // has been reached by then.
  state_ = new ClientDevicesState(std::move(list), this);
  connect(state_, &StateNode::changed, this, &ClientDevicesScreen::rebuild);
  rebuild();
}

void ClientDevicesScreen::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_F5) {
    state_->refresh();
    return;
  }
  QWidget::keyPressEvent(event);
}

// Refreshes in the ready phase alone; while loading or after an error a wheel turn starts no
// request. The event still goes on to the base class.
void ClientDevicesScreen::wheelEvent(QWheelEvent* event) {
  // A wheel turned up past the top pulls the list down to refresh.
  if (event->angleDelta().y() > 0 && state_->phase() == ClientDevicesState::Phase::ready) state_->refresh();
  QWidget::wheelEvent(event);
}

void ClientDevicesScreen::setSignIn(std::function<void()> signIn) {
  signIn_ = std::move(signIn);
  // The callback usually comes after the first build, and the sign-in button exists just when it
  // is set, so the body is built again.
  rebuild();
}

// Empties the layout and fills it for the current phase. Each branch except ready returns on its
// own, after closing its column with a stretch.
void ClientDevicesScreen::rebuild() {
  while (QLayoutItem* item = layout_->takeAt(0)) {
    // Hidden at once: until it is deleted an old widget would still paint at the page's corner.
    if (QWidget* w = item->widget()) {
      w->hide();
      // Deferred because the rebuild can start from a click on one of these widgets, such as
      // retry; deleting it at once would destroy the sender inside its own signal.
      w->deleteLater();
    }
    // takeAt() hands the layout item over to the caller, and deleting it does not delete the
    // widget it holds.
    delete item;
  }
  // Adds the stretch above the text but not the one below, so a caller can put a button under it
  // first and then close the column.
  auto centred = [&](const QString& text, const char* key) {
    layout_->addStretch(1);
    QLabel* l = plainLabel(text, body_);
    l->setObjectName(key);
    l->setAlignment(Qt::AlignCenter);
    l->setFont(theme::font(theme::kBodyPx));
    layout_->addWidget(l);
    return l;
  };
  using P = ClientDevicesState::Phase;
  switch (state_->phase()) {
    case P::loading: {
      layout_->addStretch(1);
      auto* spin = new BusySpinner(kPageSpinnerSize, body_);
      spin->setObjectName("client-devices-loading");
      layout_->addWidget(spin, 0, Qt::AlignHCenter);
      layout_->addStretch(1);
      return;
    }
    case P::unauthorized:
      centred(QStringLiteral("登录后可查看多端设备"), "client-devices-unauthorized");
      if (signIn_) {
        auto* b = new QPushButton(QStringLiteral("重新登录"), body_);
        b->setObjectName("client-devices-sign-in");
        theme::setButtonKind(b, theme::ButtonKind::filled);
        connect(b, &QPushButton::clicked, this, [this] { signIn_(); });
        layout_->addWidget(b, 0, Qt::AlignHCenter);
      }
      layout_->addStretch(1);
      return;
    case P::unsupported:
    case P::failed: {
      // Both phases share one layout and one retry; the flag picks the text and the object name.
      const bool unsupported = state_->phase() == P::unsupported;
      layout_->addStretch(1);
      layout_->addWidget(new ErrorLine(
          unsupported ? QStringLiteral("服务端暂不支持设备列表，请升级服务端") : QStringLiteral("加载失败"),
          [st = QPointer<ClientDevicesState>(state_)] {
            if (st) st->retry();
          },
          unsupported ? "client-devices-unsupported" : "client-devices-failed", "client-devices-retry", body_));
      layout_->addStretch(1);
      return;
    }
    case P::ready: break;
  }
  QLabel* caption = new QLabel(QStringLiteral("最近一次同步的时间"), body_);
  caption->setFont(theme::font(theme::kCaptionPx));
  theme::setTextRole(caption, theme::TextRole::secondary);
  layout_->addWidget(caption);
  // The ready phase is entered together with a filled list, so the optional holds a value here.
  const ClientDeviceList& list = *state_->list();
  if (list.devices.empty()) {
    layout_->addSpacing(theme::kSpaceXXL * 2);
    QLabel* empty = new QLabel(QStringLiteral("暂无同步记录"), body_);
    empty->setObjectName("client-devices-empty");
    empty->setAlignment(Qt::AlignCenter);
    layout_->addWidget(empty);
    layout_->addStretch(1);
    return;
  }
  auto* scroll = new QScrollArea(body_);
  scroll->setObjectName("client-devices-list");
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setWidgetResizable(true);
  auto* rows = new QWidget;
  auto* rowsLayout = new QVBoxLayout(rows);
  rowsLayout->setContentsMargins(0, 0, 0, 0);
  rowsLayout->setSpacing(0);
  for (const auto& e : list.devices) {
    auto* row = new QWidget(rows);
    row->setObjectName(QString::fromStdString("client-device-" + e.deviceIdPrefix));
    auto* h = new QHBoxLayout(row);
    h->setContentsMargins(0, theme::kSpaceS, 0, theme::kSpaceS);
    h->setSpacing(theme::kSpaceM);
    h->addWidget(icons::view(icons::Icon::desktop, QColor::fromRgba(theme::kTextSecondary), 22, row));
    auto* texts = new QVBoxLayout;
    texts->setSpacing(theme::kSpaceXXS);
    QLabel* title = plainLabel(QString::fromStdString(clientDeviceTitle(e)), row);
    title->setObjectName("client-device-title");
    title->setFont(theme::font(theme::kBodyPx, 600));
    QLabel* sub = plainLabel(QString::fromStdString(clientDeviceSubtitle(e, list.serverNowMs)), row);
    sub->setObjectName("client-device-subtitle");
    sub->setFont(theme::font(theme::kCaptionPx));
    theme::setTextRole(sub, theme::TextRole::secondary);
    texts->addWidget(title);
    texts->addWidget(sub);
    h->addLayout(texts, 1);
    if (e.isCurrent) {
      auto* check = new QLabel(QStringLiteral("✓"), row);
      check->setObjectName("client-device-current");
      theme::setTextRole(check, theme::TextRole::link);
      check->setFont(theme::font(theme::kTitlePx, 600));
      h->addWidget(check);
    }
    rowsLayout->addWidget(row);
  }
  // Takes up the spare height, so that a few rows stay at the top instead of spreading over the
  // page.
  rowsLayout->addStretch(1);
  scroll->setWidget(rows);
  layout_->addWidget(scroll, 1);
}

// The lister keeps the address of `core`, which must therefore outlive the screen, and makes a new
// service for each load.
QWidget* makeClientDevicesScreen(CoreService& core) {
  CoreService* c = &core;
  return new ClientDevicesScreen([c] { return ClientDeviceService(*c).list(); });
}

}  // namespace vostrel::app
