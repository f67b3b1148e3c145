// The sync engine of a run over the open library: the cloud transport with
// the APP key as its bearer when the tool is signed in with one (otherwise
// the engine's owner uid travels as the token, the internal-test identity of
// alpha), no client record, no account guard and no progress reporter.
#pragma once

#include "cli/app.h"

namespace vostrel::cli {

// Builds the engine over the wired session, keeps it in the session and
// sets the run's sync port to it (refusing every round outside alpha without
// an APP key). Leaves a sync port the runtime already has alone.
void WireServerSync(App& app);

}  // namespace vostrel::cli
