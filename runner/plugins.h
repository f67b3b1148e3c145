#pragma once

#include "app/channel/plugins.h"
#include "runner/main_window.h"

namespace vostrel::runner {

// Registers the platform plug-ins in their fixed order of roles: incoming application links,
// network connectivity, file picker, package information, screen information, share sheet,
// preferences store, tray icon and menu, URL launcher, web view, window manager.
void RegisterGeneratedPlugins(engine::PluginRegistry& registry, MainWindow& window);

}  // namespace vostrel::runner
