// Re-owning the local data under the signed-in account, and handing the
// session to a per-account database file.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "core/base/ctx.h"
#include "core/base/error.h"
#include "core/crypto/secretbox.h"
#include "core/repository/identity_repository.h"
#include "core/repository/sqlite/db/db.h"

namespace vostrel::sqlite {

class IdentityRepo final : public repository::IdentityRepository {
 public:
  explicit IdentityRepo(std::shared_ptr<Db> db) : db_(std::move(db)) {}

  // Fails with "align owner: uuid is empty (from=%q, to=%q)" before touching
  // the database; equal uuids change nothing.
  base::Status AlignOwner(const base::Ctx& ctx, std::string_view from, std::string_view to) override;
  base::Status ClearSyncCursor(const base::Ctx& ctx) override;

 private:
  std::shared_ptr<Db> db_;
};

// Inside AlignOwner: renames the owner's teammate row to the account (pending
// upload under a new change id), or drops it when the account has its row.
[[nodiscard]] base::Status alignTeammateMirror(const base::Ctx& ctx, Executor& tx, std::string_view from,
                                               std::string_view to, int64_t nowMs);

// Opens (and upgrades) the database at `path` and stores the session as its
// "account_session" setting, sealed at rest with `box`.
[[nodiscard]] base::Status CopySessionRow(const base::Ctx& ctx, const std::string& path, std::string_view session,
                                          std::shared_ptr<crypto::SecretBox> box);

}  // namespace vostrel::sqlite
