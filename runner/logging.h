#pragma once

#include <QLoggingCategory>

// The runner's own log, outside the shared log file.
Q_DECLARE_LOGGING_CATEGORY(lcShell)
Q_DECLARE_LOGGING_CATEGORY(lcUpdate)
