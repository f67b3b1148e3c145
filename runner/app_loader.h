#pragma once

#include <QString>

#include <expected>
#include <string>

#include "app/channel/engine.h"

namespace vostrel::runner {

// Loads the interface library and finds its entry point. The library stays loaded for the
// life of the process.
std::expected<VostrelAppMainFn, std::string> loadAppLibrary(const QString& path);

}  // namespace vostrel::runner
