#pragma once

#include <QObject>
#include <QString>

#include <functional>
#include <string>

#include "app/support/future.h"

class QLocalServer;

namespace vostrel::app {

class Timers;

// Hands a "vostrel:" link from a second instance to the instance that holds the database, over a
// local socket beside the single-instance lock. Only the user's own processes may connect; the
// running one reads one short line per connection and drops anything longer or not a link.
class LinkHandover final : public QObject {
  Q_OBJECT
 public:
  // Longest link accepted, in bytes of UTF-8, the closing newline left out.
  static constexpr qsizetype kMaxLinkBytes = 4096;
  static constexpr int kSendTimeoutMs = 3000;

  // One name per user and lock file: another HOME, or another user, never reaches this instance.
  static QString serverName(const std::string& lockPath);

  explicit LinkHandover(QObject* parent = nullptr);
  ~LinkHandover() override;

  // The holder of the lock: listens under `name` (a stale socket of an ended run is replaced);
  // every accepted link goes to `onLink`. False with `why` when the socket cannot be made.
  bool listen(const QString& name, std::function<void(const QString& link)> onLink, QString* why = nullptr);
  bool listening() const;
  // How many messages were refused (too long, not a link), for the log and the tests.
  int refused() const { return refused_; }

  // A second instance: true once the running one took `link` whole; false when nobody listens,
  // the link is refused here already, or the answer did not come within `timeoutMs`.
  static Future<bool> send(const QString& name, const QString& link, Timers& timers,
                           int timeoutMs = kSendTimeoutMs);

 private:
  void accept();

  QLocalServer* server_ = nullptr;
  std::function<void(const QString&)> onLink_;
  int refused_ = 0;
};

// A "vostrel:" link of at most kMaxLinkBytes, the only thing the handover carries.
bool isHandoverLink(const QString& link);

}  // namespace vostrel::app
