#pragma once

#include <QString>

#include "runner/updater.h"

namespace vostrel::runner {

struct RunnerOptions {
  // The interface library; empty: libApp.so beside the executable.
  QString appLibrary;
  // Empty: the build's own update feed, read when the user asks (feed_updater.h).
  UpdaterFactory updaterFactory;
};

// The process entry of the desktop application.
int runDesktopApp(int argc, char** argv, const RunnerOptions& options = {});

}  // namespace vostrel::runner
