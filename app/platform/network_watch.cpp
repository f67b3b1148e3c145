/*
 * Ties a callback to Qt's network information, loading the default backend only when no instance
 * exists yet. Each precondition is checked before connecting, and `context` as the receiver ends
 * the connection when it is destroyed.
 */
#include "app/platform/network_watch.h"

#include <QNetworkInformation>
#include <QObject>

namespace vostrel::app::platform {

bool watchNetworkChanges(QObject* context, std::function<void()> changed) {
  if (!context || !changed) return false;
  if (!QNetworkInformation::instance() && !QNetworkInformation::loadDefaultBackend()) return false;
  QNetworkInformation* info = QNetworkInformation::instance();
  if (!info || !info->supports(QNetworkInformation::Feature::Reachability)) return false;
  QObject::connect(info, &QNetworkInformation::reachabilityChanged, context,
                   [changed = std::move(changed)](QNetworkInformation::Reachability) { changed(); });
  return true;
}

}  // namespace vostrel::app::platform
