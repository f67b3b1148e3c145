#pragma once

#include <cstdio>
#include <functional>
#include <string>

namespace vostrel::app {

// Lines for the developer console only (standard error), never the application log.
using ConsoleSink = std::function<void(const std::string& line)>;
inline ConsoleSink debugConsole() {
  return [](const std::string& line) { std::fprintf(stderr, "%s\n", line.c_str()); };
}

}  // namespace vostrel::app
