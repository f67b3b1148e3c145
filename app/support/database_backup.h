#pragma once

#include <string>

#include "app/support/core_error.h"

namespace vostrel::app {

// Copies a database into one self-contained file through SQLite's backup interface, so pages
// still in the write-ahead log are part of the copy.
Result<Unit> backupDatabase(const std::string& source, const std::string& target);

}  // namespace vostrel::app
