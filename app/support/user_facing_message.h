#pragma once

#include <string>

#include "app/support/core_error.h"

namespace vostrel::app {

// The one place a failure becomes words for a user: a Chinese sentence saying what happened and
// what to do. Codes, ids, network and database internals never reach the screen (they stay in the
// log); a message the core already wrote in Chinese for a user is kept, cleaned of codes and ids.
std::string userText(const CoreError& error);

// The same for the account screens, which also pick the server's own account messages out of the
// error and otherwise fall back to a general sentence.
std::string userFacingMessage(const CoreError& error);

}  // namespace vostrel::app
