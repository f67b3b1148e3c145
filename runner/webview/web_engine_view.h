#pragma once

#include "app/channel/plugins.h"

// The web view over Qt WebEngine, built as a module of its own that the runner opens on first
// use, so a start that shows no web page never loads the engine.
extern "C" {
// `forTests` allows a run without the engine's sandbox (as root under Xvfb) and then loads
// local files only; the product passes false: https pages only, the sandbox always on.
__attribute__((visibility("default"))) vostrel::engine::WebViewPlugin* vostrel_web_engine_plugin(bool forTests);
}
