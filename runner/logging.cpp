/*
 * Defines the two log categories that the runner's sources write to.
 */
#include "runner/logging.h"

Q_LOGGING_CATEGORY(lcShell, "com.calvessio.vostrel.shell")
Q_LOGGING_CATEGORY(lcUpdate, "com.calvessio.vostrel.update")
