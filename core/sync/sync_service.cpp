// The engine object, its settings, the server capabilities it learned, the
// field codec of pushed tasks, the progress events and the backlog gate.
#include "core/sync/sync_service.h"

#include <algorithm>

#include "core/base/gofmt.h"
#include "core/base/text.h"
#include "core/domain/apptime.h"
#include "core/model/jsonform.h"
#include "core/repository/errors.h"
#include "core/repository/tag_uuids.h"
#include "core/tclog/tclog.h"

namespace vostrel::sync {

namespace {

// The seed state is free text in the settings store; seedMode below reacts to the single value
// "uploading" and treats the rest, a missing key included, as no seed running.
constexpr std::string_view kSeedState = "sync_seed_state";
constexpr std::string_view kServerFields = "sync_server_fields";
constexpr size_t kMaxEventRows = 20;
// Ten minutes in milliseconds, compared with a task's age since creation and not with the time it
// was first held back.
constexpr int64_t kGateHoldMs = 600000;

constexpr auto kPendingItemJson = model::JsonFields<PendingItem>({
    model::Key<&PendingItem::UUID>("uuid"),
    model::Key<&PendingItem::Title>("title"),
});

constexpr auto kPendingEdgeJson = model::JsonFields<PendingEdge>({
    model::Key<&PendingEdge::TaskUUID>("task_uuid"),
    model::Key<&PendingEdge::DependsOnUUID>("depends_on_uuid"),
    model::Key<&PendingEdge::TaskTitle>("task_title"),
    model::Key<&PendingEdge::TaskDisplayID>("task_display_id"),
    model::Key<&PendingEdge::DependsOnTitle>("depends_on_title"),
    model::Key<&PendingEdge::DependsOnDisplayID>("depends_on_display_id"),
});

// The header marks several SyncResult members "not in JSON"; they have no entry here, so a result
// read back from JSON holds their defaults. A new member travels only once it is listed.
constexpr auto kSyncResultJson = model::JsonFields<SyncResult>({
    model::Key<&SyncResult::Pushed>("pushed"),
    model::Key<&SyncResult::Pulled>("pulled"),
    model::JsonField<SyncResult>{"rejected",
                                 [](model::OJson& j, const char* key, const SyncResult& r) {
                                   // Starting from an explicit array makes a run without
                                   // rejections write an empty list instead of null.
                                   model::OJson list = model::OJson::array();
                                   for (const auto& x : r.Rejected) list.push_back({{"uuid", x.uuid}, {"reason", x.reason}});
                                   j[key] = std::move(list);
                                 },
                                 [](const model::Json& j, const char* key, SyncResult& r) {
                                   auto it = j.find(key);
                                   // A missing key or a value that is no array leaves r.Rejected
                                   // as it was; the old entries are dropped only once a real list
                                   // is at hand.
                                   if (it == j.end() || !it->is_array()) return;
                                   r.Rejected.clear();
                                   for (const auto& x : *it) {
                                     cloud::UuidReason u;
                                     cloud::from_json(x, u);
                                     r.Rejected.push_back(std::move(u));
                                   }
                                 }},
    model::Key<&SyncResult::Blocked>("blocked"),
    model::Key<&SyncResult::NextSeq>("next_seq"),
    model::Omit<&SyncResult::Pending>("pending"),
    model::Key<&SyncResult::Truncated>("truncated"),
    model::Key<&SyncResult::StillPending>("still_pending"),
    model::Key<&SyncResult::MoreRemaining>("more_remaining"),
    model::Omit<&SyncResult::SeedState>("seed_state"),
    model::Key<&SyncResult::SeedTotal>("seed_total"),
    model::Key<&SyncResult::SeedDone>("seed_done"),
    model::Key<&SyncResult::SeedCandidates>("seed_candidates"),
    model::Key<&SyncResult::NeedsSeed>("needs_seed"),
    model::Key<&SyncResult::Renumbered>("renumbered"),
    model::Omit<&SyncResult::RejectedReasons>("rejected_reasons"),
    model::Key<&SyncResult::EdgesPushed>("edges_pushed"),
    model::Key<&SyncResult::EdgesPulled>("edges_pulled"),
    model::Omit<&SyncResult::PendingEdges>("pending_edges"),
    model::Omit<&SyncResult::EdgeRejectedReasons>("edge_rejected_reasons"),
    model::Key<&SyncResult::EdgeBlocked>("edge_blocked"),
    model::Key<&SyncResult::EdgeStillPending>("edge_still_pending"),
    model::Key<&SyncResult::EdgeSyncUnsupported>("edge_sync_unsupported"),
    model::Key<&SyncResult::LogsPushed>("logs_pushed"),
    model::Key<&SyncResult::LogsPulled>("logs_pulled"),
    model::Key<&SyncResult::PendingLogs>("pending_logs"),
    model::Key<&SyncResult::LogSyncUnsupported>("log_sync_unsupported"),
    model::Omit<&SyncResult::LogSyncError>("log_sync_error"),
    model::Key<&SyncResult::CommentsPushed>("comments_pushed"),
    model::Key<&SyncResult::CommentsPulled>("comments_pulled"),
    model::Key<&SyncResult::CommentStillPending>("comment_still_pending"),
    model::Key<&SyncResult::CommentSyncUnsupported>("comment_sync_unsupported"),
    model::Key<&SyncResult::CommentRejected>("comment_rejected"),
    model::Omit<&SyncResult::CommentRejectedReasons>("comment_rejected_reasons"),
    model::Omit<&SyncResult::CommentSyncError>("comment_sync_error"),
});

constexpr auto kSyncRowViewJson = model::JsonFields<SyncRowView>({
    model::Key<&SyncRowView::UUID>("uuid"),
    model::Key<&SyncRowView::Title>("title"),
    model::Key<&SyncRowView::DisplayID>("display_id"),
});

constexpr auto kSyncPhaseJson = model::JsonFields<SyncPhasePayload>({
    model::Key<&SyncPhasePayload::LoopID>("loop_id"),
    model::Key<&SyncPhasePayload::Round>("round"),
    model::Key<&SyncPhasePayload::Phase>("phase"),
    model::Key<&SyncPhasePayload::Total>("total"),
    model::Key<&SyncPhasePayload::BatchTotal>("batch_total"),
    model::Key<&SyncPhasePayload::Seed>("seed"),
    model::List<&SyncPhasePayload::Rows>("rows"),
    model::Key<&SyncPhasePayload::RowsTruncated>("rows_truncated"),
});

constexpr auto kSyncBatchJson = model::JsonFields<SyncBatchPayload>({
    model::Key<&SyncBatchPayload::LoopID>("loop_id"),
    model::Key<&SyncBatchPayload::Round>("round"),
    model::Key<&SyncBatchPayload::Phase>("phase"),
    model::Key<&SyncBatchPayload::Index>("index"),
    model::Key<&SyncBatchPayload::BatchTotal>("batch_total"),
    model::Key<&SyncBatchPayload::Done>("done"),
    model::Key<&SyncBatchPayload::OK>("ok"),
    model::Key<&SyncBatchPayload::Failed>("failed"),
    model::Omit<&SyncBatchPayload::RejectedReasons>("rejected_reasons"),
    model::List<&SyncBatchPayload::Rows>("rows"),
    model::Key<&SyncBatchPayload::RowsTruncated>("rows_truncated"),
    model::Key<&SyncBatchPayload::ElapsedMS>("elapsed_ms"),
    model::Omit<&SyncBatchPayload::HasMore>("has_more"),
});

// The rows an event carries: the first 20, and how many were left out.
int64_t trimRows(std::vector<SyncRowView>& rows) {
  if (rows.size() <= kMaxEventRows) return 0;
  // The count must be taken before the resize: 23 rows give 3, and afterwards the size would be
  // 20.
  const auto cut = static_cast<int64_t>(rows.size() - kMaxEventRows);
  rows.resize(kMaxEventRows);
  return cut;
}

// An unset time travels as null, so it can't be mistaken for a real moment.
model::Json msOrNull(const domain::UnixTime& t) {
  if (t.IsZero()) return nullptr;
  return t.UnixMilli();
}

template <class NullTime>
model::Json setMsOrNull(const NullTime& t) {
  // Both tests are needed: a value flagged valid can still hold the zero time, and that too goes
  // out as null.
  if (!t.Valid || t.Time.IsZero()) return nullptr;
  return t.Time.UnixMilli();
}

}  // namespace

VOSTREL_JSON_FORM(PendingItem, "sync.PendingItem", kPendingItemJson)
VOSTREL_JSON_FORM(PendingEdge, "sync.PendingEdge", kPendingEdgeJson)
VOSTREL_JSON_FORM(SyncResult, "sync.SyncResult", kSyncResultJson)
VOSTREL_JSON_FORM(SyncRowView, "sync.SyncRowView", kSyncRowViewJson)
VOSTREL_JSON_FORM(SyncPhasePayload, "sync.SyncPhasePayload", kSyncPhaseJson)
VOSTREL_JSON_FORM(SyncBatchPayload, "sync.SyncBatchPayload", kSyncBatchJson)

bool pushRetryWait(const base::Ctx& ctx, std::chrono::milliseconds d) {
  // Negated because RetryWait promises true for a wait that ran its full length, while waitFor
  // reports the opposite case, the context ending first.
  return !ctx.waitFor(d);
}

SyncResult NewSyncResult() {
  return SyncResult{};
}

// Covers only what the task record itself holds. buildPushTask adds the tree position and the tags
// to this object, then strips what the server can't take.
model::Json TaskToSyncValues(const domain::Task& t) {
  model::Json v = model::Json::object();
  v["title"] = t.Title;
  v["description"] = t.Description;
  v["status"] = static_cast<int64_t>(t.Status);
  v["priority"] = t.Priority;
  v["progress"] = t.Progress;
  // Sent as the number 0 or 1, not as a JSON boolean.
  v["star"] = static_cast<int64_t>(t.Star ? 1 : 0);
  v["date_lock"] = static_cast<int64_t>(t.DateLock);
  v["start_date_ms"] = msOrNull(t.StartDate);
  v["due_date_ms"] = msOrNull(t.DueDate);
  v["completed_at_ms"] = setMsOrNull(t.CompletedAt);
  v["deleted_at_ms"] = setMsOrNull(t.DeletedAt);
  v["points_centi"] = t.PointsCenti;
  v["assignee_uuid"] = t.AssigneeUUID;
  // The two row times are copied as the integers they are stored as, with no null for zero, unlike
  // the four dates above.
  v["created_at_ms"] = t.CreatedAt;
  v["updated_at_ms"] = t.UpdatedAt;
  return v;
}

// Example: "title, ,star" gives {star, title}, as the blank middle piece is trimmed to nothing and
// skipped.
std::optional<std::set<std::string>> parseFieldVocabulary(std::string_view text) {
  std::set<std::string> out;
  size_t from = 0;
  // The test is <= so that the last piece is read too. After it, from becomes size + 1 and the
  // loop ends; an empty text passes once, yields an empty name and stops.
  while (from <= text.size()) {
    size_t comma = text.find(',', from);
    if (comma == std::string_view::npos) comma = text.size();
    const std::string name(base::TrimSpace(text.substr(from, comma - from)));
    if (!name.empty()) out.insert(name);
    from = comma + 1;
  }
  // None and an empty set mean different things to buildPushTask: none says the server's fields
  // are unknown, while an empty set would exclude each stamped field.
  if (out.empty()) return std::nullopt;
  return out;
}

BuiltPushTask buildPushTask(bool seed, bool renumber, bool tagsOn, bool assigneeOn,
                            const std::optional<std::set<std::string>>& vocabulary,
                            const domain::SyncTaskBundle& b) {
  // Both facts are taken from the untouched bundle, because the filters below add and remove
  // stamps and the final decision compares against the starting state.
  const size_t stampsBefore = b.Meta.FieldHLC.size();
  const bool hadTagStamp = b.Meta.FieldHLC.contains("tag_uuids");
  std::set<std::string> excluded;
  // A known vocabulary decides alone, and assigneeOn then has no effect; the flag counts only
  // while no vocabulary is stored. Only stamped keys are tested, so an unstamped value stays in
  // the fields even if the server didn't name it.
  if (vocabulary) {
    for (const auto& [k, _] : b.Meta.FieldHLC)
      if (!vocabulary->contains(k)) excluded.insert(k);
  } else if (!assigneeOn) {
    excluded.insert("assignee_uuid");
  }

  BuiltPushTask out;
  cloud::PushTask& p = out.task;
  p.uuid = b.Task.UUID;
  p.hlc = {b.Meta.HLC.MS, b.Meta.HLC.Counter, b.Meta.HLC.Node};
  p.client_change_id = b.Meta.ChangeID;
  // A copy, so dropping stamps for this request leaves the bundle's own stamps alone and the
  // bundle can be built again, for example for a resend.
  p.field_hlc = b.Meta.FieldHLC;
  p.fields = TaskToSyncValues(b.Task);
  p.fields["parent_uuid"] = b.Tree.ParentTaskUUID ? model::Json(*b.Tree.ParentTaskUUID) : model::Json(nullptr);
  // Set to null whatever root the task has locally; the position is described by the parent, the
  // depth and the sort order.
  p.fields["root_uuid"] = nullptr;
  p.fields["depth"] = b.Tree.Depth;
  p.fields["sort_order"] = b.Tree.SortOrder;
  if (tagsOn) {
    const std::vector<std::string> none;
    // A bundle without a tag list is sent as having no tags, so the key is present whenever tags
    // are on.
    p.fields["tag_uuids"] = repository::normalizeTagUUIDs(b.TagUUIDs ? *b.TagUUIDs : none);
    // A tag value without a stamp of its own borrows the task's clock. This made-up stamp is
    // discounted at the end, so it can't by itself make a task worth sending.
    if (!p.field_hlc.contains("tag_uuids")) p.field_hlc["tag_uuids"] = b.Meta.HLC.String();
  } else {
    // Without tag support the stamp must go as well as the value: a task stamped only for tags
    // then ends with no stamps and isn't included.
    p.fields.erase("tag_uuids");
    p.field_hlc.erase("tag_uuids");
  }
  // Runs after the tag step, so a vocabulary lacking "tag_uuids" also removes the tags of a task
  // that came with a tag stamp.
  for (const auto& k : excluded) {
    p.fields.erase(k);
    p.field_hlc.erase(k);
  }
  // In an ordinary push the local number stays out of the request. Even in a seed or renumber run,
  // a root (depth 0) and a missing or non-positive number are left without one.
  if ((seed || renumber) && b.Tree.Depth > 0 && b.Tree.DisplayID && *b.Tree.DisplayID > 0)
    p.display_id = *b.Tree.DisplayID;
  size_t left = p.field_hlc.size();
  // Example: stamps {star}, vocabulary {title}, tags on. Star is dropped and the borrowed tag
  // stamp remains, so left goes from 1 to 0 and, as stampsBefore was 1, the task is not included.
  if (!hadTagStamp && p.field_hlc.contains("tag_uuids")) --left;
  // A task that had no stamps from the start is still sent; only one whose stamps were all
  // filtered away is skipped.
  out.include = left > 0 || stampsBefore == 0;
  return out;
}

// The retry wait and the clock get working defaults here, so the engine runs without further
// setup; SetRetryWait and SetClock replace them. Tag, teammate and other optional repositories
// stay null until their setters are called.
SyncService::SyncService(std::shared_ptr<repository::TaskRepository> repo,
                         std::shared_ptr<service::CurrentUserService> userSvc,
                         std::shared_ptr<service::SettingStore> settings,
                         std::shared_ptr<cloud::SyncTransport> transport)
    : repo_(std::move(repo)),
      userSvc_(std::move(userSvc)),
      settings_(std::move(settings)),
      transport_(std::move(transport)),
      retryWait_(pushRetryWait),
      nowMs_([] { return domain::NowStorage(base::Ctx::Background()); }) {}

// The context isn't used. Passing an empty function switches progress events off, since emit
// returns early without an emitter.
void SyncService::SetProgressEmitter(const base::Ctx&, ProgressEmitter emitter) {
  emitter_ = std::move(emitter);
}

void SyncService::resetRunFlags() {
  edgeUnsupportedThisRun_ = false;
  logUnsupportedThisRun_ = false;
  commentUnsupportedThisRun_ = false;
}

// ---- settings --------------------------------------------------------------------------

base::Result<std::optional<std::string>> SyncService::readSettingOpt(const base::Ctx& ctx, std::string_view key) {
  // Without a store a read answers "missing key", whereas writeSetting fails: capabilities then
  // simply read as off, but nothing can pretend to have been saved.
  if (!settings_) return std::optional<std::string>();
  auto s = settings_->GetByKey(ctx, key);
  if (!s) {
    // Only "not found" turns into none. Other store errors go up, so a broken read can be told
    // from a key that was never written.
    if (s.error().is(repository::ErrNotFound)) return std::optional<std::string>();
    return base::Fail(s.error());
  }
  return std::optional<std::string>(s->Value);
}

base::Result<std::string> SyncService::readSetting(const base::Ctx& ctx, std::string_view key) {
  auto v = readSettingOpt(ctx, key);
  if (!v) return base::Fail(v.error());
  // Missing and empty become the same here; callers that must tell them apart use readSettingOpt.
  return v->value_or(std::string());
}

base::Status SyncService::writeSetting(const base::Ctx& ctx, std::string_view key, std::string_view value) {
  if (!settings_) return base::Fail("sync: no settings store");
  auto st = settings_->SetValue(ctx, key, value);
  // Logged here and also returned, so the key that failed is on record whatever the caller does
  // with the status.
  if (!st) tclog::WithContext(ctx).Error("sync: write setting failed", "key", key, "error", st.error());
  return st;
}

base::Result<bool> SyncService::seedMode(const base::Ctx& ctx) {
  auto v = readSetting(ctx, kSeedState);
  if (!v) return base::Fail(v.error());
  return *v == "uploading";
}

// A failed read warns and counts as off instead of stopping the run. The feature is then left out
// for the moment; the stored flag is not changed.
bool SyncService::flagOn(const base::Ctx& ctx, std::string_view key, std::string_view warning) {
  auto v = readSetting(ctx, key);
  if (!v) {
    tclog::WithContext(ctx).Warn(warning, "error", v.error());
    return false;
  }
  return *v == "1";
}

bool SyncService::tagsCapable(const base::Ctx& ctx) {
  return flagOn(ctx, "sync_tags_supported", "sync: read tag capability failed");
}
bool SyncService::assigneeCapable(const base::Ctx& ctx) {
  return flagOn(ctx, "sync_assignee_supported", "sync: read assignee capability failed");
}
bool SyncService::teammatesCapable(const base::Ctx& ctx) {
  return flagOn(ctx, "sync_teammates_supported", "sync: read teammate capability failed");
}
bool SyncService::entityTagsCapable(const base::Ctx& ctx) {
  return flagOn(ctx, "sync_entity_tags_supported", "sync: read entity tag capability failed");
}
bool SyncService::logEntityCapable(const base::Ctx& ctx) {
  return flagOn(ctx, "sync_log_entity_supported", "sync: read log entity capability failed");
}
bool SyncService::commentEntityCapable(const base::Ctx& ctx) {
  return flagOn(ctx, "sync_comment_entity_supported", "sync: read comment entity capability failed");
}

std::optional<std::set<std::string>> SyncService::fieldCapable(const base::Ctx& ctx) {
  auto v = readSetting(ctx, kServerFields);
  // A failed read and an empty setting both end as none, which sends buildPushTask back to the
  // assignee flag alone.
  if (!v) return std::nullopt;
  return parseFieldVocabulary(*v);
}

base::Status SyncService::noteLogEntityCapability(const base::Ctx& ctx, bool supported) {
  // The flag only ever goes on here: an answer without support doesn't clear it, and a flag
  // already on is not written again.
  if (!supported || logEntityCapable(ctx)) return {};
  tclog::WithContext(ctx).Info("sync: change log entity capability enabled");
  return writeSetting(ctx, "sync_log_entity_supported", "1");
}

base::Status SyncService::noteCommentEntityCapability(const base::Ctx& ctx, bool supported) {
  if (!supported || commentEntityCapable(ctx)) return {};
  tclog::WithContext(ctx).Info("sync: comment entity capability enabled");
  return writeSetting(ctx, "sync_comment_entity_supported", "1");
}

// Called when a server answer says whether assignees are supported. On the first yes, owned tasks
// must be queued again, since buildPushTask may have stripped their assignee from earlier pushes.
base::Status SyncService::noteAssigneeCapability(const base::Ctx& ctx, bool supported) {
  if (!supported || assigneeCapable(ctx)) return {};
  // Marking comes before the flag is stored. If it fails, the flag stays off and the next report
  // tries again; with the order reversed, a failure would leave the flag on and the tasks unmarked
  // for good.
  auto n = repo_->MarkOwnedTasksPending(ctx);
  if (!n) {
    tclog::WithContext(ctx).Error("sync: mark owned tasks pending failed", "error", n.error());
    return base::Fail(n.error());
  }
  tclog::WithContext(ctx).Info("sync: assignee capability enabled", "marked", *n);
  return writeSetting(ctx, "sync_assignee_supported", "1");
}

base::Status SyncService::noteFieldVocabulary(const base::Ctx& ctx, const std::vector<std::string>& fields) {
  // An empty list is taken as no information, so the stored vocabulary survives it.
  if (fields.empty()) return {};
  // The set removes duplicates and fixes the order, so the same names give the same stored text in
  // whatever order they arrive.
  const std::set<std::string> now(fields.begin(), fields.end());
  auto stored = readSetting(ctx, kServerFields);
  if (!stored) return base::Fail(base::Errorf("read field vocabulary: %w", stored.error()));
  // With nothing stored yet there is no earlier state to compare with, so the first vocabulary is
  // saved without marking tasks. Example: stored "star,title", new names title, star and progress:
  // only progress is marked, and "progress,star,title" is saved.
  if (auto before = parseFieldVocabulary(*stored)) {
    for (const auto& f : now) {  // a std::set walks in byte order
      if (before->contains(f)) continue;
      // Names the server sent are stored, but only the stamp keys are ever marked.
      if (std::find(domain::kSyncFieldKeys.begin(), domain::kSyncFieldKeys.end(), f) == domain::kSyncFieldKeys.end())
        continue;
      // These tasks may have gone out with this field filtered away, so they must be sent again. A
      // failure returns before the write below, which keeps the old vocabulary and lets the next
      // call find the same difference.
      auto n = repo_->MarkTasksPendingForField(ctx, f);
      if (!n) return base::Fail(base::Errorf("mark tasks pending for field %q: %w", f, n.error()));
      tclog::WithContext(ctx).Info("sync: field became supported", "field", f, "marked", *n);
    }
  }
  std::string text;
  for (const auto& f : now) {
    if (!text.empty()) text += ",";
    text += f;
  }
  // The new list replaces the old one and isn't merged with it: a name the server stopped sending
  // disappears, and is marked as new if it returns.
  return writeSetting(ctx, kServerFields, text);
}

// ---- change-log notes ---------------------------------------------------------------

static void storeNumberNotes(const base::Ctx& ctx, repository::TaskRepository& repo,
                             std::vector<domain::TaskChangeLog>& logs, std::string_view failLine) {
  if (logs.empty()) return;
  std::vector<domain::TaskChangeLog*> ptrs;
  // The pointers refer to elements of logs, so the vector must not grow or shrink until the insert
  // has returned.
  for (auto& l : logs) ptrs.push_back(&l);
  // The notes are only a record of number changes, so a failed insert is warned about and the run
  // goes on.
  if (auto st = repo.InsertChangeLogs(ctx, ptrs); !st)
    tclog::WithContext(ctx).Warn(failLine, "count", logs.size(), "error", st.error());
}

static domain::TaskChangeLog numberNote(const base::Ctx& ctx, const std::string& uuid, std::string text) {
  return domain::NewEntityChangeLog(ctx, domain::kEntityTask, uuid, {{"_action", "", std::move(text), {}, {}}},
                                    "sync", "system");
}

void SyncService::logOfflineAssignments(const base::Ctx& ctx, const std::vector<domain::SyncedTask>& tasks) {
  std::vector<domain::TaskChangeLog> logs;
  for (const auto& t : tasks)
    if (t.DisplayID) logs.push_back(numberNote(ctx, t.UUID, base::Sprintf("无网络，已分配离线编号 #%d", *t.DisplayID)));
  storeNumberNotes(ctx, *repo_, logs, "sync: offline number changelog failed");
}

void SyncService::logCloudNumberReplacement(const base::Ctx& ctx, const std::map<std::string, int64_t>& offline,
                                            const std::vector<cloud::PushAccepted>& accepted) {
  // A note needs three things: a number in the server's answer, an offline number for the same
  // task, and a difference between them. Offline 12 answered with 15 is noted as #12 → #15; 12
  // answered with 12 leaves no note.
  std::vector<domain::TaskChangeLog> logs;
  for (const auto& a : accepted) {
    if (!a.display_id) continue;
    auto it = offline.find(a.uuid);
    if (it == offline.end() || it->second == *a.display_id) continue;
    logs.push_back(numberNote(ctx, a.uuid, base::Sprintf("编号已更新 #%d → #%d（云端）", it->second, *a.display_id)));
  }
  storeNumberNotes(ctx, *repo_, logs, "sync: replacement changelog failed");
}

// ---- events ------------------------------------------------------------------------

void SyncService::emit(const base::Ctx& ctx, std::string_view event, const model::OJson& payload) {
  if (!emitter_) return;
  // An emitter's error ends here as a warning, so a failing progress display can't fail the sync
  // itself.
  if (auto st = emitter_(ctx, event, payload); !st)
    tclog::WithContext(ctx).Warn("sync progress: emit failed", "event", event, "error", st.error());
}

void SyncService::emitSyncPushPhase(const base::Ctx& ctx, int64_t total, int64_t batchTotal, bool seed,
                                    std::vector<SyncRowView> rows, const SyncOptions& opts) {
  emitPhase(ctx, opts, "push", total, batchTotal, seed, std::move(rows));
}

void SyncService::emitPhase(const base::Ctx& ctx, const SyncOptions& opts, std::string_view phase, int64_t total,
                            int64_t batchTotal, bool seed, std::vector<SyncRowView> rows) {
  SyncPhasePayload p;
  p.LoopID = opts.LoopID;
  p.Round = opts.Round;
  p.Phase = std::string(phase);
  p.Total = total;
  p.BatchTotal = batchTotal;
  p.Seed = seed;
  p.Rows = std::move(rows);
  // Trimmed after the move, so the cut is made in the payload's own rows. Total is the caller's
  // figure and still counts the tasks whose rows were dropped.
  p.RowsTruncated = trimRows(p.Rows);
  model::OJson j = p;
  emit(ctx, "sync_phase", j);
}

// The payload is taken by value and its LoopID, Round and RowsTruncated are overwritten here, so
// whatever a caller put in those three is lost.
void SyncService::emitSyncBatch(const base::Ctx& ctx, const SyncOptions& opts, SyncBatchPayload payload) {
  payload.LoopID = opts.LoopID;
  payload.Round = opts.Round;
  payload.RowsTruncated = trimRows(payload.Rows);
  model::OJson j = payload;
  emit(ctx, "sync_batch", j);
}

// ---- backlog gate --------------------------------------------------------------------

base::Result<SyncService::GateResult> SyncService::gateBackloggedOffline(const base::Ctx& ctx,
                                                                        std::vector<domain::SyncTaskBundle> bundles) {
  // Walks the number consumers of each root in creation order and holds back an offline-numbered
  // task while something before it is unsettled. Tasks not numbered offline are always kept; they
  // are looked at only for their effect on the order.
  GateResult out;
  const bool anyOffline = std::any_of(bundles.begin(), bundles.end(),
                                      [](const domain::SyncTaskBundle& b) { return b.Tree.DidOffline == 1; });
  // Only offline numbers can be held, so without one the whole list passes and the repository
  // isn't asked.
  if (!anyOffline) {
    out.keep = std::move(bundles);
    return out;
  }
  auto consumers = repo_->ListNumberConsumers(ctx);
  if (!consumers) return base::Fail(consumers.error());
  // Points into bundles, so it may be used only until the elements are moved out at the end; the
  // vector must not change before that.
  std::map<std::string, const domain::SyncTaskBundle*> pending;
  for (const auto& b : bundles) pending[b.Task.UUID] = &b;
  std::map<std::string, std::vector<domain::NumberConsumer>> byRoot;
  for (const auto& c : *consumers) byRoot[c.RootUUID].push_back(c);
  // Read once, so that all tasks of this call are aged against the same moment.
  const int64_t now = nowMs();
  std::set<std::string> held;
  for (auto& [root, group] : byRoot) {
    // Creation time first, then ID, then UUID, so tasks created in the same millisecond still get
    // one fixed order and the same tasks are held on each call.
    std::stable_sort(group.begin(), group.end(), [](const domain::NumberConsumer& a, const domain::NumberConsumer& b) {
      if (a.CreatedAtMS != b.CreatedAtMS) return a.CreatedAtMS < b.CreatedAtMS;
      if (a.ID != b.ID) return a.ID < b.ID;
      return a.UUID < b.UUID;
    });
    // Below zero, so a first task with push order 0 isn't taken as out of order.
    int64_t highest = -1;
    bool blocked = false;
    for (const auto& c : group) {
      // Out of order means an earlier task blocks, or an earlier-created task has a higher push
      // order. With push orders 0, 2, 1 in creation order, the third is out of order because 1 <
      // 2.
      const bool outOfOrder = blocked || c.PushOrder < highest;
      auto it = pending.find(c.UUID);
      // A consumer that is not among the bundles won't go out with them, so later offline tasks of
      // this root have to wait for it.
      if (it == pending.end()) {
        blocked = true;
      } else if (it->second->Tree.DidOffline == 1 && outOfOrder) {
        const int64_t age = now - c.CreatedAtMS;
        // At exactly 600000 ms the task is still held; at 600001 it is let go, so a blocker that
        // never settles can't keep it here forever.
        if (age <= kGateHoldMs) {
          held.insert(c.UUID);
          // A held task blocks those after it as well. A task released by age adds no block of its
          // own, but one set earlier remains for the rest of the root.
          blocked = true;
        } else {
          tclog::WithContext(ctx).Warn("sync: backlog gate released by timeout", "uuid", c.UUID, "root", root,
                                       "waitedMS", age);
        }
      }
      // Raised for held and absent tasks too, since the order check concerns creation order and
      // not what is sent this time.
      highest = std::max(highest, c.PushOrder);
    }
  }
  if (held.empty()) {
    out.keep = std::move(bundles);
    return out;
  }
  // Walks the original list, so the kept bundles stay in the order they came in. Only kept bundles
  // are moved; for a held one just the uuid is returned.
  for (auto& b : bundles) {
    if (held.contains(b.Task.UUID))
      out.held.push_back(b.Task.UUID);
    else
      out.keep.push_back(std::move(b));
  }
  tclog::WithContext(ctx).Info("sync: backlog gate deferred local numbers", "held", out.held.size(), "pushed",
                               out.keep.size());
  return out;
}

}  // namespace vostrel::sync
