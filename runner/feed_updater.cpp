/*
 * Asks an update feed whether a newer version exists and reports the outcome to a delegate and a
 * dialog. checkForUpdates starts one request, its finished handler passes the reply to answered,
 * and that uses parseFeed and compareVersions to choose between the two results. Failures along
 * this path go through fail. The checking_ flag covers the time from sending the request to its
 * finished signal, so checks do not overlap.
 */
#include "runner/feed_updater.h"

#include <QDesktopServices>
#include <QDialog>
#include <QHBoxLayout>
#include <QHostAddress>
#include <QLabel>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPushButton>
#include <QVBoxLayout>

#include <nlohmann/json.hpp>

#include <charconv>
#include <utility>
#include <vector>

#include "app/ui/plain_label.h"
#include "app/ui/sheet.h"
#include "app/ui/theme.h"

namespace vostrel::runner {

namespace {

// The feed is a flat object; anything nested deeper is not ours.
constexpr int kMaxFeedDepth = 2;

// After parseVersion, parts holds exactly three numbers. Without a "+" suffix build stays 0, so
// 1.2.3 and 1.2.3+0 compare as equal.
struct Version {
  std::vector<unsigned long> parts;
  unsigned long build = 0;
};

std::optional<unsigned long> number(std::string_view text) {
  // Nine digits are at most 999999999, which fits even a 32-bit unsigned long, so the conversion
  // cannot overflow.
  if (text.empty() || text.size() > 9) return std::nullopt;
  unsigned long value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // from_chars stops at the first character it cannot use, so the end has to be checked too: 12a
  // would otherwise pass as 12.
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// Splits off the build at the first plus sign, then reads the dotted parts: 1.4.0+52 gives parts
// 1, 4, 0 and build 52. 1.4+52 fails for having two parts, 1..4 for an empty part, and 1.4.0+ for
// an empty build.
std::optional<Version> parseVersion(std::string_view text) {
  Version v;
  const std::size_t plus = text.find('+');
  if (plus != std::string_view::npos) {
    auto build = number(text.substr(plus + 1));
    if (!build) return std::nullopt;
    v.build = *build;
    text = text.substr(0, plus);
  }
  while (true) {
    const std::size_t dot = text.find('.');
    // For the last part dot is npos, and substr then takes all that remains.
    auto part = number(text.substr(0, dot));
    if (!part) return std::nullopt;
    v.parts.push_back(*part);
    if (dot == std::string_view::npos) break;
    text = text.substr(dot + 1);
  }
  if (v.parts.size() != 3) return std::nullopt;
  return v;
}

bool isHttps(const QUrl& url) {
  return url.isValid() && url.scheme() == QLatin1String("https") && !url.host().isEmpty();
}

// The one dialog of the app: the text and a detail line under the title, the footer's answers.
app::DialogParts updateDialog(QWidget* parent, const QString& title, const QString& text, const QString& detail,
                              const QString& cancel, const QString& confirm, const char* cancelName,
                              const char* confirmName) {
  // An empty detail adds no second line. The texts go through plainLabel, the feed's display
  // version among them.
  app::DialogParts d =
      app::makeDialog(parent, {title, cancel, confirm, app::DialogTone::primary, "updateDialog", cancelName, confirmName});
  // The title label is found under the name makeDialog gives it and renamed for this dialog, so
  // that lookup depends on the name staying dialogTitle.
  d.dialog->findChild<QLabel*>("dialogTitle")->setObjectName("updateDialogTitle");
  auto* body = app::plainLabel(text, d.dialog);
  body->setObjectName("updateDialogText");
  body->setWordWrap(true);
  app::fitDialogText(body);
  d.body->addWidget(body, 0, Qt::AlignLeft);
  if (!detail.isEmpty()) {
    auto* more = app::plainLabel(detail, d.dialog);
    more->setObjectName("updateDialogDetail");
    more->setWordWrap(true);
    more->setFont(app::theme::font(app::theme::Type::caption));
    app::theme::setTextRole(more, app::theme::TextRole::secondary);
    d.body->addWidget(more);
  }
  return d;
}

}  // namespace

// Compares numerically from the left, and the build decides only between equal parts: 1.10.0 is
// newer than 1.9.5+80 because 10 > 9. An unreadable version on either side gives no answer rather
// than an order.
std::optional<int> compareVersions(std::string_view a, std::string_view b) {
  auto va = parseVersion(a), vb = parseVersion(b);
  if (!va || !vb) return std::nullopt;
  for (std::size_t i = 0; i < va->parts.size(); ++i) {
    if (va->parts[i] != vb->parts[i]) return va->parts[i] < vb->parts[i] ? -1 : 1;
  }
  if (va->build != vb->build) return va->build < vb->build ? -1 : 1;
  return 0;
}

std::expected<FeedEntry, std::string> parseFeed(std::string_view body) {
  if (body.size() > kMaxFeedBytes) return std::unexpected("更新信息过大");
  bool tooDeep = false;
  auto bounded = [&tooDeep](int depth, nlohmann::json::parse_event_t, nlohmann::json&) {
    if (depth > kMaxFeedDepth) tooDeep = true;
    return !tooDeep;
  };
  // The last argument turns exceptions off, so malformed text comes back as a discarded value. The
  // callback only drops values that lie too deep and the parse could still yield an object, which
  // is why tooDeep is tested separately.
  nlohmann::json feed = nlohmann::json::parse(body, bounded, false);
  if (tooDeep || feed.is_discarded() || !feed.is_object()) return std::unexpected("更新信息无法识别");
  // A missing key and a value that is not a string look the same to the caller.
  auto text = [&feed](const char* key) -> std::optional<std::string> {
    auto it = feed.find(key);
    if (it == feed.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
  };
  FeedEntry entry;
  entry.version = text("version").value_or("");
  if (!parseVersion(entry.version)) return std::unexpected("更新信息中的版本号无法识别");
  // The fallback is the version without its build, so 1.4.0+52 is shown as 1.4.0.
  entry.displayVersion = text("displayVersion").value_or(entry.version.substr(0, entry.version.find('+')));
  // Only an https page is offered to open; anything else is left out.
  const std::string page = text("page").value_or("");
  if (isHttps(QUrl(QString::fromStdString(page), QUrl::StrictMode))) entry.page = page;
  return entry;
}

bool feedAddressAllowed(const QUrl& url) {
  if (isHttps(url)) return true;
  if (!url.isValid() || url.scheme() != QLatin1String("http")) return false;
  const QString host = url.host();
  if (host == QLatin1String("localhost")) return true;
  QHostAddress address;
  // setAddress only parses a literal IP and looks up no names, so plain http to a host name other
  // than localhost is refused even if that name resolves to loopback.
  return address.setAddress(host) && address.isLoopback();
}

DialogUpdateUi::DialogUpdateUi(QWidget* parent, std::function<void(const QUrl&)> openUrl)
    : parent_(parent), openUrl_(std::move(openUrl)) {}

// The empty cancel label leaves the confirm button as the one answer, so here it carries the name
// updateDialogClose, which showUpdate gives to the cancel button.
void DialogUpdateUi::showUpToDate(const QString& currentVersion) {
  app::DialogParts d = updateDialog(parent_, QStringLiteral("检查更新"), QStringLiteral("已是最新版本"),
                                    QStringLiteral("当前版本 %1").arg(currentVersion), QString(), QStringLiteral("好"),
                                    "updateDialogUnused", "updateDialogClose");
  (void)app::openDialog(d.dialog);
}

void DialogUpdateUi::showUpdate(const QString& currentVersion, const FeedEntry& entry) {
  // Without a page to open, "稍后" is the one way out.
  const bool page = !entry.page.empty();
  app::DialogParts d = updateDialog(parent_, QStringLiteral("发现新版本"),
                                    QStringLiteral("新版本 %1 已发布").arg(QString::fromStdString(entry.displayVersion)),
                                    QStringLiteral("当前版本 %1").arg(currentVersion), QStringLiteral("稍后"),
                                    page ? QStringLiteral("查看新版本") : QString(), "updateDialogClose",
                                    page ? "updateDialogOpenPage" : "updateDialogUnused");
  if (page) {
    const QUrl url(QString::fromStdString(entry.page));
    // Copied so that the click handler does not depend on this object.
    auto open = openUrl_;
    QDialog* dialog = d.dialog;
    // Drops the connections from this button to the dialog, so a click runs only the handler
    // below, which opens the page before closing. It has to come before the connect, because the
    // new handler also has the dialog as its receiver and would be removed with the rest.
    QObject::disconnect(d.confirm, &QPushButton::clicked, dialog, nullptr);
    QObject::connect(d.confirm, &QPushButton::clicked, dialog, [dialog, open, url] {
      if (open) open(url);
      dialog->accept();
    });
  }
  (void)app::openDialog(d.dialog);
}

void DialogUpdateUi::showFailure(const QString& reason) {
  app::DialogParts d = updateDialog(parent_, QStringLiteral("检查更新失败"), reason, {}, QString(), QStringLiteral("好"),
                                    "updateDialogUnused", "updateDialogClose");
  (void)app::openDialog(d.dialog);
}

// The delegate and the UI are held by reference and must outlive the updater.
FeedUpdater::FeedUpdater(QUrl feed, QString currentVersion, UpdaterDelegate& delegate, UpdateUi& ui)
    : feed_(std::move(feed)),
      currentVersion_(std::move(currentVersion)),
      delegate_(delegate),
      ui_(ui),
      network_(std::make_unique<QNetworkAccessManager>()) {
  // A feed never moves on its own: a redirect counts as a failure.
  network_->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
}

FeedUpdater::~FeedUpdater() = default;

void FeedUpdater::checkForUpdates() {
  // A second call during a check is dropped without telling the delegate. The address failures
  // below return before the flag is set, so they do not block a later check.
  if (checking_) return;
  if (feed_.isEmpty()) return fail(noFeed, "这个版本没有设置更新地址");
  if (!feedAddressAllowed(feed_)) return fail(noFeed, "更新地址不是 https 地址");
  checking_ = true;
  QNetworkRequest request(feed_);
  // A stalled transfer ends in the finished handler; without the timeout checking_ could stay set
  // and block further checks.
  request.setTransferTimeout(kTimeoutMs);
  request.setHeader(QNetworkRequest::UserAgentHeader, QStringLiteral("Vostrel/%1").arg(currentVersion_));
  QNetworkReply* reply = network_->get(request);
  auto body = std::make_shared<QByteArray>();
  auto tooLarge = std::make_shared<bool>(false);
  QObject::connect(reply, &QNetworkReply::readyRead, network_.get(), [reply, body, tooLarge] {
    // Reads at most one byte past the limit in total. That extra byte is enough to show that the
    // feed is too large, and the buffer grows no further.
    body->append(reply->read(qint64(kMaxFeedBytes) + 1 - body->size()));
    if (body->size() > qsizetype(kMaxFeedBytes)) {
      *tooLarge = true;
      // Aborting leads to the finished signal, whose handler reads tooLarge, so the flag is set
      // first.
      reply->abort();
    }
  });
  // network_ is the context object, so destroying the updater also drops this handler and its
  // captured this.
  QObject::connect(reply, &QNetworkReply::finished, network_.get(), [this, reply, body, tooLarge] {
    reply->deleteLater();
    // Cleared before any outcome is reported, so a delegate or dialog may start the next check.
    checking_ = false;
    // Tested before the reply's error, because the abort also sets one and would read as a
    // connection failure.
    if (*tooLarge) return fail(badFeed, "更新信息过大");
    // Qt also reports statuses such as 404 as errors. Those have a status code and go on to
    // answered, which names it; only a reply without one counts as unreachable.
    if (reply->error() != QNetworkReply::NoError &&
        reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isNull()) {
      return fail(unreachable, "无法连接更新服务器", reply->errorString().toStdString());
    }
    // Collects what is still unread, under the same cap. If that passes the limit, parseFeed
    // refuses the body by its size.
    body->append(reply->read(qint64(kMaxFeedBytes) + 1 - body->size()));
    answered(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), *body, {});
  });
}

void FeedUpdater::answered(int httpStatus, const QByteArray& body, const QString&) {
  // Redirects end here as well, since the network manager does not follow them.
  if (httpStatus != 200) return fail(unreachable, "更新服务器回答 " + std::to_string(httpStatus));
  auto entry = parseFeed(std::string_view(body.constData(), std::size_t(body.size())));
  if (!entry) return fail(badFeed, entry.error());
  // parseFeed has already accepted the feed's version, so a missing order can only come from
  // currentVersion_.
  const std::optional<int> order = compareVersions(entry->version, currentVersion_.toStdString());
  if (!order) return fail(badFeed, "本机版本号无法识别");
  const UpdateItem item{entry->displayVersion, entry->version};
  // Only a strictly newer feed is offered; an equal or older one counts as up to date. In both
  // cases the delegate hears the result before the dialog is opened and the end of the cycle after
  // that call.
  if (*order > 0) {
    delegate_.didFindValidUpdate(item);
    delegate_.willHandleShowingUpdate(true, item, true);
    ui_.showUpdate(currentVersion_, *entry);
  } else {
    delegate_.didNotFindUpdate(UpdateError{kErrorDomain, 0, "已是最新版本 " + currentVersion_.toStdString(), std::nullopt});
    ui_.showUpToDate(currentVersion_);
  }
  delegate_.didFinishUpdateCycle(std::nullopt);
}

// The delegate gets the abort and the end of the cycle before the dialog appears. It receives the
// description and the underlying text separately, while the dialog shows them joined, the latter
// in brackets.
void FeedUpdater::fail(long long code, const std::string& description, std::optional<std::string> underlying) {
  UpdateError error{kErrorDomain, code, description, std::move(underlying)};
  delegate_.didAbortWithError(error);
  delegate_.didFinishUpdateCycle(error);
  QString reason = QString::fromStdString(description);
  if (error.underlying) reason += QStringLiteral("（%1）").arg(QString::fromStdString(*error.underlying));
  ui_.showFailure(reason);
}

UpdaterFactory feedUpdaterFactory(QUrl feed, QString currentVersion, QWidget* parent) {
  // The captured feed and version are copied for each updater, so the factory can be called more
  // than once. The parent is a plain pointer and has to stay valid for the updaters made with it.
  return [feed = std::move(feed), currentVersion = std::move(currentVersion),
          parent](UpdaterDelegate& delegate) -> std::unique_ptr<Updater> {
    struct Owned final : Updater {
      Owned(QUrl f, QString v, UpdaterDelegate& d, QWidget* p)
          : ui(p, [](const QUrl& url) { QDesktopServices::openUrl(url); }), updater(std::move(f), std::move(v), d, ui) {}
      void checkForUpdates() override { updater.checkForUpdates(); }
      // Declared before updater because members are built in this order and updater keeps a
      // reference to ui; destruction runs the other way round.
      DialogUpdateUi ui;
      FeedUpdater updater;
    };
    return std::make_unique<Owned>(feed, currentVersion, delegate, parent);
  };
}

}  // namespace vostrel::runner
