// Which file the chat, activity-log and AI-usage repositories work on: the
// device-local database when it opened, the main one otherwise.
#pragma once

#include <memory>

#include "core/repository/sqlite/db/db.h"
#include "core/repository/sqlite/db/local.h"

namespace vostrel::sqlite {

[[nodiscard]] inline std::shared_ptr<Db> activityDB(const LocalDatabase& local, std::shared_ptr<Db> main) {
  return local.db ? local.db : std::move(main);
}

}  // namespace vostrel::sqlite
