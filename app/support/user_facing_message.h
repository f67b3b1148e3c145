#pragma once

#include <string>

#include "app/support/core_error.h"

namespace vostrel::app {

// The Chinese text an account screen shows for a failure: an expired login, one of the server's
// own messages when the error carries it, else a general one.
std::string userFacingMessage(const CoreError& error);

}  // namespace vostrel::app
