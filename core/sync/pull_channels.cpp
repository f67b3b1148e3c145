// The pulled edges, change logs and comments, and the tag, teammate and
// entity-tag lists that a pull applies once it has ended.
#include <optional>

#include "core/sync/push_parts.h"
#include "core/sync/sync_service.h"
#include "core/tclog/tclog.h"

namespace vostrel::sync {

namespace {

// "" is a task; "task", "tag" and "teammate" stand; anything else is unknown.
std::optional<std::string> entityTypeOf(const std::string& t) {
  if (t.empty()) return std::string(domain::kEntityTask);
  if (t == "task" || t == "tag" || t == "teammate") return t;
  return std::nullopt;
}

// A row that names only its task_uuid still gets an identity: "" with "t1" gives "t1", while "g1"
// with "t1" gives "g1". The fallback looks at the uuid alone and not at the entity type.
const std::string& entityUUIDOf(const std::string& entityUUID, const std::string& taskUUID) {
  return entityUUID.empty() ? taskUUID : entityUUID;
}

}  // namespace

// The result has three outcomes: an error when the repository fails, false when it took the edge
// without applying it, and true when it was applied. A caller must not read false as a failure.
base::Result<bool> SyncService::applyPulledEdge(const base::Ctx& ctx, const cloud::PullEdge& e) {
  domain::RemoteDependency d{e.task_uuid, e.depends_on_uuid, e.type, e.deleted_at_ms, stampOfWire(e.hlc)};
  auto applied = repo_->ApplyRemoteDependency(ctx, d);
  if (!applied) {
    tclog::WithContext(ctx).Error("sync: apply pulled edge failed", "task_uuid", e.task_uuid, "depends_on_uuid",
                                  e.depends_on_uuid, "error", applied.error());
    return base::Fail(applied.error());
  }
  // Both conditions matter: an added edge cannot free others, and a removal that was not applied
  // changed nothing. If the unblocking fails, the call returns an error although the edge itself
  // has already been applied.
  if (*applied && e.deleted_at_ms) {
    // A removed edge may be what kept others from being accepted.
    if (auto st = repo_->UnblockAllDependencies(ctx); !st) return base::Fail(st.error());
  }
  return *applied;
}

// Bad rows are logged and dropped one by one, so a single malformed log cannot hold up the rest,
// while a repository failure fails the whole call. The good rows go to the repository in one
// insert. With five logs, one without a uuid and one of an unknown type, three are inserted and 3
// is returned.
base::Result<int64_t> SyncService::applyPulledChangeLogs(const base::Ctx& ctx,
                                                         const std::vector<cloud::PullChangeLog>& logs) {
  if (logs.empty()) return int64_t{0};
  auto log = tclog::WithContext(ctx);
  std::vector<domain::TaskChangeLog> built;
  for (const auto& pl : logs) {
    const cloud::ChangeLogComb& l = pl.l;
    if (l.uuid.empty()) {
      log.Warn("sync: pulled change log has empty uuid, skipped", "task_uuid", l.task_uuid);
      continue;
    }
    auto type = entityTypeOf(l.entity_type);
    if (!type) {
      log.Warn("sync: pulled change log has unknown entity type, skipped", "uuid", l.uuid, "entity_type",
               l.entity_type);
      continue;
    }
    domain::TaskChangeLog c;
    // Null and "" both mean a log without change entries, which is kept with an empty Changes
    // list. The is_string test has to come before get, because get<std::string> throws on any
    // other JSON type.
    const bool empty = l.changes.is_null() || (l.changes.is_string() && l.changes.get<std::string>().empty());
    if (!empty) {
      if (!l.changes.is_array()) {
        log.Warn("sync: pulled change log has invalid changes, skipped", "uuid", l.uuid, "task_uuid", l.task_uuid,
                 "error", "changes 不是数组");
        continue;
      }
      // Converting an element throws when its JSON does not fit a ChangeEntry. The catch drops the
      // whole log, and entries already converted go with it because c is local to this turn of the
      // loop.
      try {
        for (const auto& e : l.changes) c.Changes.push_back(e.get<domain::ChangeEntry>());
      } catch (const std::exception& ex) {
        log.Warn("sync: pulled change log has invalid changes, skipped", "uuid", l.uuid, "task_uuid", l.task_uuid,
                 "error", ex.what());
        continue;
      }
    }
    c.ID = l.uuid;
    c.EntityType = *type;
    // TaskUUID carries the uuid of whatever entity the log belongs to, so it has to be read
    // together with EntityType.
    c.TaskUUID = entityUUIDOf(l.entity_uuid, l.task_uuid);
    c.Source = l.source;
    c.Operator = l.operator_;
    c.Platform = l.platform;
    c.CreatedAt = l.created_at;
    built.push_back(std::move(c));
  }
  if (built.empty()) return int64_t{0};
  if (auto st = repo_->InsertPulledChangeLogs(ctx, built); !st) {
    log.Error("sync: insert pulled change logs failed", "count", built.size(), "error", st.error());
    return base::Fail(st.error());
  }
  // Counts the rows handed to the insert, which does not itself report how many were new.
  return static_cast<int64_t>(built.size());
}

// Comments are applied one at a time and counted into applied, which is added to and never reset
// here. When one fails, the loop stops, and those before it stay applied and counted.
base::Status SyncService::applyPulledComments(const base::Ctx& ctx, const std::vector<cloud::PullComment>& comments,
                                              int64_t& applied) {
  for (const auto& pc : comments) {
    const cloud::CommentComb& c = pc.c;
    if (c.uuid.empty()) continue;
    auto type = entityTypeOf(c.entity_type);
    if (!type) {
      tclog::WithContext(ctx).Warn("sync: pulled comment has unknown entity type, skipped", "uuid", c.uuid,
                                   "entity_type", c.entity_type);
      continue;
    }
    domain::RemoteComment r;
    r.UUID = c.uuid;
    r.EntityType = *type;
    r.TaskUUID = entityUUIDOf(c.entity_uuid, c.task_uuid);
    r.Content = c.content;
    r.EditCount = c.edit_count;
    r.Deleted = c.deleted;
    r.HLC = stampOfWire(c.hlc);
    // The times and the sequence number come from the wrapper pc, the content and the stamp from
    // the comment inside it.
    r.CreatedAtMS = pc.created_at_ms;
    r.UpdatedAtMS = pc.updated_at_ms;
    r.Seq = pc.seq;
    auto ok = repo_->ApplyRemoteComment(ctx, r);
    if (!ok) return base::Fail(ok.error());
    // False from the repository means the comment was taken without effect, so it is neither
    // counted nor an error.
    if (*ok) ++applied;
  }
  return {};
}

// Without a tag list in the answer nothing happens, whereas a present but empty list is still
// applied as a snapshot. The order is snapshot, marking, settings, and an error at one step keeps
// the later ones from running.
base::Status SyncService::finishPullTags(const base::Ctx& ctx, const std::vector<cloud::PullTag>& tags, bool present,
                                         int64_t headMS, bool headSupported) {
  if (!present || !tagRepo_) return {};
  auto log = tclog::WithContext(ctx);
  // Has to be read before sync_tags_supported is written below, so that it describes the state
  // before this pull.
  const bool wasOn = tagsCapable(ctx);
  std::vector<domain::SyncTagSnapshot> snap;
  snap.reserve(tags.size());
  for (const auto& t : tags)
    snap.push_back({t.t.uuid, t.t.name, t.t.color, t.t.deleted_at_ms, stampOfWire(t.t.hlc), t.updated_at_ms});
  auto n = tagRepo_->ApplyTagSnapshot(ctx, snap);
  if (!n) return base::Fail(n.error());
  log.Info("sync: tags snapshot applied", "applied", *n);
  // Runs only when the capability was off until now. It comes before the setting is written, so a
  // failed marking does not leave the capability recorded as on.
  if (!wasOn) {
    auto marked = tagRepo_->MarkTaggedTasksPending(ctx);
    if (!marked) {
      log.Error("sync: mark tagged tasks pending failed", "error", marked.error());
      return base::Fail(marked.error());
    }
    log.Info("sync: tag capability enabled", "marked", *marked);
  }
  if (auto st = writeSetting(ctx, "sync_tags_supported", "1"); !st) return st;
  // The head time is stored last, once the tags it stands for have been applied; a failure earlier
  // on leaves the previous value in place.
  if (headSupported) return writeSetting(ctx, "sync_last_tag_ms", std::to_string(headMS));
  return {};
}

base::Status SyncService::finishPullTeammates(const base::Ctx& ctx, const std::vector<cloud::PullTeammate>& mates,
                                              bool present, bool supported) {
  if (!present || !teammateRepo_) return {};
  auto log = tclog::WithContext(ctx);
  // An answer that carries the list but denies support is ignored with a success status, so
  // neither local teammates nor the setting change.
  if (!supported) {
    log.Warn("sync: 服务端发了成员数组却声明不支持，跳过", "count", mates.size());
    return {};
  }
  const bool wasOn = teammatesCapable(ctx);
  std::vector<domain::SyncTeammateSnapshot> snap;
  // Uuids that came with the snapshot. When the capability turns on, they are exempt from the
  // marking below, since the cloud has just shown that it holds them.
  std::vector<std::string> keep;
  for (const auto& m : mates) {
    snap.push_back({m.t.uuid, m.t.nickname, m.t.email, m.t.phone, m.t.remark, m.t.account_id, stampOfWire(m.t.hlc),
                    m.created_at_ms, m.updated_at_ms});
    keep.push_back(m.t.uuid);
  }
  auto n = teammateRepo_->ApplyTeammateSnapshot(ctx, snap);
  if (!n) return base::Fail(n.error());
  log.Info("sync: teammates snapshot applied", "applied", *n);
  if (!wasOn) {
    auto marked = teammateRepo_->MarkTeammatesPendingExcept(ctx, keep);
    if (!marked) {
      log.Error("sync: mark local teammates pending failed", "error", marked.error());
      return base::Fail(marked.error());
    }
    log.Info("sync: teammate capability enabled", "marked", *marked);
  }
  return writeSetting(ctx, "sync_teammates_supported", "1");
}

base::Status SyncService::finishPullEntityTags(const base::Ctx& ctx, const std::vector<cloud::EntityTagComb>& tags,
                                               bool present, bool supported) {
  if (!present || !entityTagRepo_) return {};
  auto log = tclog::WithContext(ctx);
  if (!supported) {
    log.Warn("sync: 服务端发了边数组却声明不支持，跳过", "count", tags.size());
    return {};
  }
  const bool wasOn = entityTagsCapable(ctx);
  // The wire form used here brings no update time, so one local clock reading is taken, and all
  // rows of the snapshot share it.
  const int64_t now = nowMs();
  std::vector<domain::SyncEntityTagSnapshot> snap;
  for (const auto& t : tags)
    snap.push_back({t.entity_type, t.entity_uuid, t.tag_uuid, stampOfWire(t.hlc), now, t.deleted_at_ms});
  auto n = entityTagRepo_->ApplyEntityTagSnapshot(ctx, snap);
  if (!n) return base::Fail(n.error());
  log.Info("sync: entity tags snapshot applied", "applied", *n);
  // As with tags, the first snapshot leads to a marking of local rows, and the setting is written
  // only after that has succeeded.
  if (!wasOn) {
    auto marked = entityTagRepo_->MarkEntityTagsPending(ctx);
    if (!marked) return base::Fail(marked.error());
    log.Info("sync: entity tag capability enabled", "marked", *marked);
  }
  return writeSetting(ctx, "sync_entity_tags_supported", "1");
}

}  // namespace vostrel::sync
