/*
 * Keeps a task's stored links in step with its description. The text is scanned for link tails,
 * rows whose target is no longer linked are deleted, and the current targets are inserted. A link
 * that stays is skipped by the delete, so it does not lose its row on each save.
 */
#include "core/repository/sqlite/task/reference_sync.h"

#include <unordered_set>

#include "core/base/gofmt.h"
#include "core/domain/apptime.h"
#include "core/domain/funcs.h"
#include "core/repository/sqlite/task/task_repo.h"

namespace vostrel::sqlite {

namespace {

// Plain ASCII ranges, so the locale has no effect and any byte of a multi-byte UTF-8 character
// ends the id.
bool isRefChar(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
}

}  // namespace

std::vector<std::string> deriveRefs(const base::Ctx&, std::string_view text) {
  constexpr std::string_view kHead = "](task:";
  std::vector<std::string> out;
  // The views point into the caller's text, which outlives this call, so checking for duplicates
  // copies nothing.
  std::unordered_set<std::string_view> seen;
  size_t pos = 0;
  while ((pos = text.find(kHead, pos)) != std::string_view::npos) {
    const size_t start = pos + kHead.size();
    size_t end = start;
    while (end < text.size() && isRefChar(text[end])) ++end;
    // An id counts only if it is not empty and is closed by a bracket.
    // "[a](task:x1)[b](task:)[c](task:x1)" gives just x1: the second link is empty and the third
    // is a repeat.
    if (end > start && end < text.size() && text[end] == ')') {
      const std::string_view id = text.substr(start, end - start);
      if (seen.insert(id).second) out.emplace_back(id);
      pos = end + 1;
    } else {
      // Resuming after the head, not at it, keeps the loop moving on a broken link.
      pos = start;
    }
  }
  return out;
}

// A task's link to itself is dropped and never stored.
base::Status TaskRepo::syncReferencesTx(const base::Ctx& ctx, Executor& tx, std::string_view referrerUUID,
                                        std::string_view description) {
  std::vector<std::string> ids;
  for (std::string& id : deriveRefs(ctx, description))
    if (id != referrerUUID) ids.push_back(std::move(id));
  // Handled apart so that the NOT IN below is never given an empty list.
  if (ids.empty()) {
    if (auto r = tx.exec(ctx, "DELETE FROM task_references WHERE referrer_uuid = ?", {referrerUUID}); !r)
      return base::Fail(base::Errorf("sync references: clear referrer %s: %w", referrerUUID, r.error()));
    return {};
  }
  if (auto r = tx.exec(ctx, "DELETE FROM task_references WHERE referrer_uuid = ? AND referenced_uuid NOT IN ?",
                       {referrerUUID, In(ids)});
      !r)
    return base::Fail(base::Errorf("sync references: prune referrer %s: %w", referrerUUID, r.error()));
  const int64_t now = domain::NowStorage(ctx);
  for (const std::string& id : ids) {
    auto rowID = domain::NewNanoID();
    if (!rowID) return base::Fail(rowID.error().wrap("sync references"));
    auto r = tx.exec(ctx,
                     "INSERT OR IGNORE INTO task_references (uuid, referrer_uuid, referenced_uuid, created_at, "
                     "updated_at) VALUES (?, ?, ?, ?, ?)",
                     {*rowID, referrerUUID, id, now, now});
    if (!r) return base::Fail(base::Errorf("sync references: insert %s -> %s: %w", referrerUUID, id, r.error()));
  }
  return {};
}

}  // namespace vostrel::sqlite
