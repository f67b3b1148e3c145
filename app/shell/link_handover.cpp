/*
 * Passes a link over a local socket to a process that already runs and reports back whether it was
 * taken. listen() makes the server, and accept() reads one line per connection and answers with
 * one byte; send() is the other end and turns that byte, a socket error or the deadline into a
 * single bool. Both ends check the link with isHandoverLink() and must use the same socket name.
 */
#include "app/shell/link_handover.h"

#include <QCryptographicHash>
#include <QLocalServer>
#include <QLocalSocket>
#include <QPointer>
#include <QTimer>
#include <QUrl>

#include <unistd.h>

#include <memory>
#include <utility>

#include "app/core_bridge/app_logger.h"
#include "app/platform/app_links.h"
#include "app/support/timers.h"

namespace vostrel::app {

namespace {
// The one answer the running instance writes once it took a link.
constexpr char kTaken = '+';
}  // namespace

bool isHandoverLink(const QString& link) {
  // The limit counts UTF-8 bytes, not characters: 2000 Chinese characters take 6000 bytes and are
  // refused. A newline inside the link would cut it short, since a newline ends the message on the
  // wire.
  if (link.toUtf8().size() > LinkHandover::kMaxLinkBytes || link.contains(QLatin1Char('\n'))) return false;
  const QUrl url(link);
  return url.isValid() && url.scheme().compare(QLatin1String(platform::kLinkScheme), Qt::CaseInsensitive) == 0;
}

QString LinkHandover::serverName(const std::string& lockPath) {
  // Hashing keeps the name equally short for any lock path and leaves no slash in it.
  const QByteArray digest =
      QCryptographicHash::hash(QByteArray::fromStdString(lockPath), QCryptographicHash::Sha256).toHex().left(16);
  return QStringLiteral("vostrel-links-%1-%2").arg(::getuid()).arg(QString::fromLatin1(digest));
}

LinkHandover::LinkHandover(QObject* parent) : QObject(parent) {}

LinkHandover::~LinkHandover() = default;

bool LinkHandover::listen(const QString& name, std::function<void(const QString&)> onLink, QString* why) {
  onLink_ = std::move(onLink);
  delete server_;
  server_ = new QLocalServer(this);
  // Set before listen(), because the option takes effect as the socket is made.
  server_->setSocketOptions(QLocalServer::UserAccessOption);
  // This process holds the lock, so a socket left under the name belongs to a run that ended.
  QLocalServer::removeServer(name);
  if (!server_->listen(name)) {
    if (why) *why = server_->errorString();
    delete server_;
    server_ = nullptr;
    return false;
  }
  connect(server_, &QLocalServer::newConnection, this, &LinkHandover::accept);
  return true;
}

bool LinkHandover::listening() const {
  return server_ && server_->isListening();
}

void LinkHandover::accept() {
  // One signal may stand for several waiting connections, so the queue is emptied.
  while (QLocalSocket* socket = server_->nextPendingConnection()) {
    connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    // A peer that connects and says nothing is not kept waiting on.
    QTimer::singleShot(kSendTimeoutMs, socket, [socket] { socket->abort(); socket->deleteLater(); });
    auto buffer = std::make_shared<QByteArray>();
    QPointer<LinkHandover> self(this);
    connect(socket, &QLocalSocket::readyRead, this, [self, socket, buffer] {
      if (!self) return;
      buffer->append(socket->readAll());
      const qsizetype end = buffer->indexOf('\n');
      // The line may arrive in pieces. 4096 bytes without a newline still wait, as it may come
      // next; 4097 can no longer become a valid link and are refused.
      if (end < 0 && buffer->size() <= kMaxLinkBytes) return;  // more to come
      const QString link = end < 0 ? QString() : QString::fromUtf8(buffer->left(end));
      buffer->clear();
      if (end < 0 || !isHandoverLink(link)) {
        ++self->refused_;
        freshLogger().error("[DeepLink] refused a handed-over link: not a short vostrel: link");
        socket->abort();
        socket->deleteLater();
        return;
      }
      socket->write(&kTaken, 1);
      socket->flush();
      socket->disconnectFromServer();
      // Called after the answer is written, so a slow handler does not use up the sender's time
      // limit.
      if (self->onLink_) self->onLink_(link);
    });
  }
}

Future<bool> LinkHandover::send(const QString& name, const QString& link, Timers& timers, int timeoutMs) {
  if (!isHandoverLink(link)) return Future<bool>::done(false);
  Promise<bool> out;
  auto* socket = new QLocalSocket;
  auto settled = std::make_shared<bool>(false);
  auto finish = [out, socket, settled](bool taken) {
    // Answer, error and deadline all end here, and abort() may raise further signals; the first
    // call settles the promise and later ones return.
    if (std::exchange(*settled, true)) return;
    out.resolve(taken);
    socket->abort();
    socket->deleteLater();
  };
  auto deadline = std::shared_ptr<TimerHandle>(timers.start(timeoutMs, [finish] { finish(false); }));
  QObject::connect(socket, &QLocalSocket::connected, socket,
                   [socket, link] { socket->write(link.toUtf8() + '\n'); });
  QObject::connect(socket, &QLocalSocket::readyRead, socket, [socket, finish, deadline] {
    finish(socket->readAll().contains(kTaken));
  });
  QObject::connect(socket, &QLocalSocket::errorOccurred, socket, [finish, deadline](QLocalSocket::LocalSocketError) {
    finish(false);
  });
  socket->connectToServer(name);
  return out.future();
}

}  // namespace vostrel::app
