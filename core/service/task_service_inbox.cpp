/*
 * Finds or creates the Inbox root and keeps its identity in two settings, a UUID and a source mark
 * of the form kind:uuid. Ordinary lookups accept whatever live root the repository returns and
 * record it as claimed, while a newly created or explicitly set Inbox is recorded as observed.
 * Repairs are stricter: ReparentOrphansToInbox moves data only after RepairTargetUUID has found an
 * identity that is present, live and observed. The two settings are written separately, so readers
 * must treat a pair that disagrees as not observed.
 */
#include <string>
#include <utility>

#include "core/base/gofmt.h"
#include "core/domain/funcs.h"
#include "core/repository/errors.h"
#include "core/service/task_service.h"
#include "core/tclog/tclog.h"

namespace vostrel::service {

namespace {

// An observed or cloud mark makes an identity good enough for repairs; a claimed one does not.
constexpr std::string_view kObserved = "observed";
constexpr std::string_view kClaimed = "claimed";
constexpr std::string_view kCloud = "cloud";

// The mark repeats the UUID, as in "claimed:ab12", so that a reader can tell whether it belongs to
// the UUID stored beside it.
std::string sourceText(std::string_view kind, std::string_view uuid) {
  std::string s(kind);
  s += ':';
  s += uuid;
  return s;
}

}  // namespace

base::Result<domain::Task> TaskService::GetOrCreateInbox(const base::Ctx& ctx) {
  return resolveInbox(ctx);
}

base::Result<domain::Task> TaskService::resolveInbox(const base::Ctx& ctx) {
  // Read before the root is looked up, because both outcomes need it: a found root is recorded,
  // and a new one marked, only if no observed identity stands.
  const bool observed = inboxIdentityObserved(ctx);
  auto root = repo_->GetRootTask(ctx);
  if (root) {
    // An observed identity is never replaced by a fallback root.
    if (!observed) recordInboxIdentity(ctx, root->UUID, kClaimed);
    return root;
  }
  // Only a definite "not found" may lead to creation. Any other error is returned, since creating
  // after a failed read could add a second Inbox beside a live one.
  if (!root.error().is(repository::ErrNotFound)) {
    tclog::WithContext(ctx).Error("task_service resolve inbox failed", "error", root.error());
    return base::Fail(root.error());
  }
  return createInbox(ctx, observed);
}

// Follows the same path as resolveInbox but reads just the UUID, so a change to the rules of one
// belongs in the other as well.
base::Result<std::string> TaskService::resolveInboxUUID(const base::Ctx& ctx) {
  const bool observed = inboxIdentityObserved(ctx);
  auto root = repo_->GetRootTaskUUID(ctx);
  if (root) {
    if (!observed) recordInboxIdentity(ctx, *root, kClaimed);
    return root;
  }
  if (!root.error().is(repository::ErrNotFound)) {
    tclog::WithContext(ctx).Error("task_service resolve inbox failed", "error", root.error());
    return base::Fail(root.error());
  }
  auto created = createInbox(ctx, observed);
  if (!created) return base::Fail(created.error());
  return std::move(created->UUID);
}

// No live root: a new Inbox, whose identity is recorded unless an observed one
// names a root that is gone.
base::Result<domain::Task> TaskService::createInbox(const base::Ctx& ctx, bool observed) {
  auto log = tclog::WithContext(ctx);
  CreateOptions opts;
  opts.Title = "Inbox";
  // The Inbox is a container, so it is created without default dates and with zero points.
  opts.SkipDateDefaults = true;
  opts.Points = 0.0;
  auto created = CreateTreeTask(ctx, std::move(opts), {WithSource("app")});
  if (!created) {
    log.Error("task_service create inbox failed", "error", created.error());
    return base::Fail(created.error());
  }
  // The cast moves out just the domain::Task part of what CreateTreeTask returned.
  domain::Task inbox = static_cast<domain::Task&&>(std::move(*created));
  // When an observed identity already exists, the new root is used but not recorded. The settings
  // go on naming the old root, and RepairTargetUUID keeps refusing while that one is not live.
  if (observed)
    log.Warn("task_service resolve inbox: 身份是观察所得的但库里没有活根，铸临时根但不落身份");
  else
    recordInboxIdentity(ctx, inbox.UUID, kObserved);
  return inbox;
}

void TaskService::recordInboxIdentity(const base::Ctx& ctx, std::string_view uuid, std::string_view kind) {
  // Recording is best effort: failures are logged and not returned, so the caller still gets its
  // Inbox.
  if (!settings_ || uuid.empty()) return;
  auto log = tclog::WithContext(ctx);
  auto stored = settings_->GetByKey(ctx, kInboxUUIDKey);
  // If the stored identity cannot be read, nothing is written, as the write might replace one that
  // should stay.
  if (!stored && !stored.error().is(repository::ErrNotFound)) {
    log.Warn("task_service read inbox identity failed", "error", stored.error());
    return;
  }
  // The source mark is left alone for a UUID already stored, so a claimed identity does not turn
  // into an observed one here; SetInboxIdentity does that.
  if (stored && stored->Value == uuid) return;
  const std::string source = sourceText(kind, uuid);
  // The two writes are separate steps so that their order can depend on kind. Take A stored with
  // "claimed:A". Claiming B writes "claimed:B" first, and a stop there leaves a claimed mark.
  // Creating B writes the UUID first, and a stop there leaves B beside a mark that names A.
  // Neither pair passes inboxIdentityObserved.
  auto writeSource = [&]() -> bool {
    if (auto s = settings_->SetValue(ctx, kInboxSourceKey, source); !s) {
      log.Warn("task_service record inbox identity source failed", "uuid", uuid, "kind", kind, "error", s.error());
      return false;
    }
    return true;
  };
  auto writeUUID = [&]() -> bool {
    if (auto s = settings_->SetValue(ctx, kInboxUUIDKey, uuid); !s) {
      log.Warn("task_service record inbox identity failed", "uuid", uuid, "error", s.error());
      return false;
    }
    return true;
  };
  // Either order leaves a half-written pair that does not read as observed.
  const bool ok = kind == kClaimed ? writeSource() && writeUUID() : writeUUID() && writeSource();
  if (ok) log.Info("task_service recorded inbox identity", "uuid", uuid, "kind", kind);
}

base::Result<std::string> TaskService::InboxIdentityUUID(const base::Ctx& ctx) {
  // An empty string with no error means there is no identity, whether the settings repository or
  // the key is absent. Only a real read failure is an error.
  if (!settings_) return std::string();
  auto s = settings_->GetByKey(ctx, kInboxUUIDKey);
  if (!s) {
    if (s.error().is(repository::ErrNotFound)) return std::string();
    return base::Fail(s.error());
  }
  return s->Value;
}

bool TaskService::inboxIdentityObserved(const base::Ctx& ctx) {
  if (!settings_) return false;
  auto uuid = InboxIdentityUUID(ctx);
  // A missing value, a failed read and an unparsable mark all answer false, so doubt never counts
  // as observed.
  if (!uuid || uuid->empty()) return false;
  auto source = settings_->GetByKey(ctx, kInboxSourceKey);
  if (!source) return false;
  auto parsed = domain::ParseInboxIdentitySource(ctx, source->Value);
  if (!parsed.OK) return false;
  // The mark must name the stored UUID as well: UUID A beside "observed:B" is a half-finished
  // write and does not count.
  return (parsed.Source == kObserved || parsed.Source == kCloud) && parsed.Value == *uuid;
}

// Reports the first state that applies, from missing through not a live root to claimed or OK. It
// changes nothing, so it can be called just to look.
base::Result<InboxIdentityState> TaskService::InboxIdentity(const base::Ctx& ctx) {
  auto uuid = InboxIdentityUUID(ctx);
  if (!uuid) return base::Fail(uuid.error());
  if (uuid->empty()) return InboxIdentityState{"", std::string(kInboxStateMissing)};
  auto live = repo_->IsLiveRoot(ctx, *uuid);
  if (!live) return base::Fail(live.error());
  if (!*live) return InboxIdentityState{*uuid, std::string(kInboxStateNotLiveRoot)};
  return InboxIdentityState{*uuid, std::string(inboxIdentityObserved(ctx) ? kInboxStateOK : kInboxStateClaimed)};
}

// The gate for repairs. It never creates or claims an Inbox, unlike resolveInboxUUID, because
// moving tasks under a guessed root would be hard to undo.
base::Result<std::string> TaskService::RepairTargetUUID(const base::Ctx& ctx) {
  auto log = tclog::WithContext(ctx);
  auto uuid = InboxIdentityUUID(ctx);
  if (!uuid) {
    log.Warn("repair target: 读根身份失败，拒绝改动数据", "error", uuid.error());
    // A failed settings read is wrapped in the same error as a missing identity, so a caller
    // testing for that error meets both cases.
    return base::Fail(base::Errorf("%w（读 settings 失败：%v）", ErrInboxIdentityMissing(), uuid.error()));
  }
  if (uuid->empty()) {
    log.Warn("repair target: 根身份缺失，拒绝改动数据");
    return base::Fail(ErrInboxIdentityMissing());
  }
  auto live = repo_->IsLiveRoot(ctx, *uuid);
  if (!live) {
    log.Error("repair target: 判活根失败，拒绝改动数据", "uuid", *uuid, "error", live.error());
    return base::Fail(live.error());
  }
  if (!*live) {
    log.Warn("repair target: 根身份不是活根，拒绝改动数据", "uuid", *uuid);
    return base::Fail(base::Errorf("%w（identity=%s）", ErrInboxIdentityNotLiveRoot(), *uuid));
  }
  if (!inboxIdentityObserved(ctx)) {
    log.Warn("repair target: 根身份是兜底认领的，拒绝改动数据", "uuid", *uuid);
    return base::Fail(base::Errorf("%w（identity=%s）", ErrInboxIdentityNotObserved(), *uuid));
  }
  log.Info("repair target: 通过护栏，靶子可信", "uuid", *uuid);
  return uuid;
}

base::Status TaskService::SetInboxIdentity(const base::Ctx& ctx, std::string_view uuid) {
  auto log = tclog::WithContext(ctx);
  if (uuid.empty()) return base::Fail("根身份不能为空");
  // Checked before anything is written, so a UUID that is not a live root leaves the present
  // identity untouched.
  auto live = repo_->IsLiveRoot(ctx, uuid);
  if (!live) {
    log.Error("SetInboxIdentity: 判活根失败", "uuid", uuid, "error", live.error());
    return base::Fail(live.error());
  }
  if (!*live) {
    log.Warn("SetInboxIdentity: 不是活根，拒绝确立", "uuid", uuid);
    return base::Fail(base::Errorf("%w（identity=%s）", ErrInboxIdentityNotLiveRoot(), uuid));
  }
  if (!settings_) return base::Fail("设置仓库不可用：无法确立根身份");
  // The UUID goes first. If the mark then fails, the old one still names its own UUID, so a
  // changed identity does not read as observed until the call is repeated.
  if (auto s = settings_->SetValue(ctx, kInboxUUIDKey, uuid); !s) {
    log.Error("SetInboxIdentity: 写身份失败", "uuid", uuid, "error", s.error());
    return s;
  }
  if (auto s = settings_->SetValue(ctx, kInboxSourceKey, sourceText(kObserved, uuid)); !s) {
    log.Error("SetInboxIdentity: 写来源标记失败", "uuid", uuid, "error", s.error());
    return s;
  }
  log.Info("SetInboxIdentity: 已确立根身份", "uuid", uuid);
  return {};
}

// Moved counts the finished moves, Refused lists the subtrees left in place, and Status holds the
// error that stopped the run. All three can be set at once, and moves made before an error are not
// undone here.
OrphanReparent TaskService::ReparentOrphansToInbox(const base::Ctx& ctx) {
  auto log = tclog::WithContext(ctx);
  OrphanReparent out;
  auto inbox = RepairTargetUUID(ctx);
  if (!inbox) {
    log.Warn("ReparentOrphansToInbox: 靶子不可信，未改动任何数据", "error", inbox.error());
    out.Status = base::Fail(inbox.error());
    return out;
  }
  log.Info("ReparentOrphansToInbox: inbox found", "uuid", *inbox);
  if (auto s = repo_->BackfillMissingTaskTree(ctx, *inbox); !s) {
    log.Error("ReparentOrphansToInbox: BackfillMissingTaskTree failed", "error", s.error());
    out.Status = s;
    return out;
  }
  auto orphans = repo_->FindOrphanRoots(ctx, *inbox);
  if (!orphans) {
    log.Error("ReparentOrphansToInbox: FindOrphanRoots failed", "error", orphans.error());
    out.Status = base::Fail(orphans.error());
    return out;
  }
  log.Info("ReparentOrphansToInbox: orphans found", "count", orphans->size());
  // Read once, as moving subtrees under the Inbox does not change its own depth.
  auto inboxTree = repo_->GetTreeInfo(ctx, *inbox);
  if (!inboxTree) {
    log.Error("ReparentOrphansToInbox: inbox tree info failed", "uuid", *inbox, "error", inboxTree.error());
    out.Status = base::Fail(inboxTree.error());
    return out;
  }
  const std::optional<std::string> target = *inbox;
  for (size_t i = 0; i < orphans->size(); ++i) {
    const std::string& uuid = (*orphans)[i];
    log.Info("ReparentOrphansToInbox: moving", "i", i, "uuid", uuid, "total", orphans->size());
    // The level limit of every other move: a subtree that would reach past
    // the last level stays a root and is reported.
    auto deepest = repo_->GetMaxSubtreeDepth(ctx, uuid);
    if (!deepest) {
      log.Error("ReparentOrphansToInbox: get max subtree depth failed", "uuid", uuid, "error", deepest.error());
      out.Status = base::Fail(deepest.error());
      break;
    }
    // Depths count from 0 and the orphan lands one below the Inbox, hence the 2. With the Inbox at
    // depth 0 and the 16 levels named in the message, a subtree of depth 14 gives 16 and moves;
    // depth 15 gives 17 and is refused.
    if (inboxTree->Depth + *deepest + 2 > kMaxTreeLevels) {
      log.Warn("ReparentOrphansToInbox: refused, too deep", "uuid", uuid, "maxDepth", *deepest);
      out.Refused.push_back({uuid, "移动后超过最高层级限制（16 层）"});
      // Too deep is a matter of this one subtree, so the loop goes on; a repository or move error
      // ends it.
      continue;
    }
    if (auto s = moveSubtree(ctx, uuid, target, "system"); !s) {
      log.Error("ReparentOrphansToInbox: MoveSubtree failed", "uuid", uuid, "error", s.error());
      out.Status = s;
      break;
    }
    ++out.Moved;
  }
  // Also reached after a break, because the moves already made still have to be pushed.
  requestCloudPush(ctx);
  return out;
}

}  // namespace vostrel::service
