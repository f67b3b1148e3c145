#include "cli/engine_sync.h"

namespace vostrel::cli {

namespace {

class EngineSync final : public CloudSync {
 public:
  explicit EngineSync(std::shared_ptr<sync::SyncService> engine) : engine_(std::move(engine)) {}

  base::Result<SyncResult> Sync(const base::Ctx& ctx, const SyncOptions& o) override {
    sync::SyncOptions opts;
    opts.PushOnly = o.pushOnly;
    opts.PullOnly = o.pullOnly;
    opts.All = o.all;
    opts.DryRun = o.dryRun;
    opts.Limit = static_cast<int>(o.limit);
    // A push that cannot reach the server numbers the tasks it carried that
    // still have none, as the desktop does: every task made offline can be
    // named by its number once the command returns.
    opts.OfflineDisplayFallback = !o.dryRun;
    sync::SyncOutcome out = engine_->Sync(ctx, opts);
    if (out.Err) return base::Fail(*out.Err);
    SyncResult r;
    if (!out.Result) return r;
    const sync::SyncResult& s = *out.Result;
    r.pushed = s.Pushed;
    for (const auto& x : s.Rejected) r.rejected.push_back({x.uuid, x.reason});
    r.deferredByBacklog = s.DeferredByBacklog;
    r.logSyncError = s.LogSyncError;
    r.moreRemaining = s.MoreRemaining;
    r.pulled = s.Pulled;
    r.nextSeq = s.NextSeq;
    for (const auto& p : s.Pending) r.pending.push_back({p.UUID, p.Title});
    r.truncated = s.Truncated;
    r.stillPending = s.StillPending;
    r.edgesPushed = s.EdgesPushed;
    r.edgesPulled = s.EdgesPulled;
    r.edgeStillPending = s.EdgeStillPending;
    r.edgeBlocked = s.EdgeBlocked;
    r.edgeSyncUnsupported = s.EdgeSyncUnsupported;
    r.logsPushed = s.LogsPushed;
    r.logsPulled = s.LogsPulled;
    r.pendingLogs = s.PendingLogs;
    r.logSyncUnsupported = s.LogSyncUnsupported;
    r.commentsPushed = s.CommentsPushed;
    r.commentsPulled = s.CommentsPulled;
    r.commentStillPending = s.CommentStillPending;
    r.commentSyncUnsupported = s.CommentSyncUnsupported;
    r.commentSyncError = s.CommentSyncError;
    to_json(r.record, s);
    return r;
  }

  // A failed check counts as no candidate: the round that follows decides again.
  bool HasRootBootstrapCandidate(const base::Ctx& ctx) override {
    auto c = engine_->NeedsRootBootstrap(ctx);
    return c && *c;
  }

 private:
  std::shared_ptr<sync::SyncService> engine_;
};

}  // namespace

std::shared_ptr<CloudSync> NewEngineSync(std::shared_ptr<sync::SyncService> engine) {
  if (!engine) return nullptr;
  return std::make_shared<EngineSync>(std::move(engine));
}

}  // namespace vostrel::cli
