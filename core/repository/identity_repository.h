// Re-owning local data when the user signs in: the storage port the identity
// service of the cloud account works through.
#pragma once

#include <string_view>

#include "core/base/ctx.h"
#include "core/base/error.h"

namespace vostrel::repository {

class IdentityRepository {
 public:
  virtual ~IdentityRepository() = default;
  // Renames the local owner `from` to the account `to` everywhere it is named
  // (user row, bindings, the owner's teammate mirror, task creators and
  // assignees) and forgets the pull cursor, all in one transaction.
  [[nodiscard]] virtual base::Status AlignOwner(const base::Ctx& ctx, std::string_view from, std::string_view to) = 0;
  // Forgets the pull cursor and the owner it was kept for.
  [[nodiscard]] virtual base::Status ClearSyncCursor(const base::Ctx& ctx) = 0;
};

}  // namespace vostrel::repository
