#pragma once

#include <functional>

class QObject;

namespace vostrel::app::platform {

// Calls `changed` on the interface thread whenever the machine's reachability changes, for as
// long as `context` lives. False, and nothing is watched, where the platform has no backend
// that tells.
bool watchNetworkChanges(QObject* context, std::function<void()> changed);

}  // namespace vostrel::app::platform
