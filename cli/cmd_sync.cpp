// sync: push then pull through the sync engine, or a status report read
// straight from the library without any network.
#include "cli/app.h"
#include "cli/bootstrap.h"
#include "cli/commands.h"
#include "cli/sync.h"
#include "cli/taskref.h"
#include "core/base/gofmt.h"
#include "core/model/time.h"
#include "core/repository/errors.h"
#include "core/tclog/tclog.h"

namespace vostrel::cli {

namespace {

constexpr std::string_view kSyncCommandWarn = "⚠️  ";
constexpr std::string_view kNoSyncService = "同步服务未初始化";

// The record of a round whose engine gave none (the keys it has, in the engine's order).
nlohmann::ordered_json SyncResultJSON(const SyncResult& r) {
  // Starts as an explicit array so that no rejections print as [] and not null. Pending rows are
  // handled differently: their key is left out when there are none.
  nlohmann::ordered_json rejected = nlohmann::ordered_json::array();
  for (const auto& x : r.rejected) rejected.push_back({{"uuid", x.uuid}, {"reason", x.reason}});
  nlohmann::ordered_json j = {{"pushed", r.pushed}, {"pulled", r.pulled}, {"rejected", rejected},
                              {"next_seq", r.nextSeq}};
  if (!r.pending.empty()) {
    nlohmann::ordered_json pending = nlohmann::ordered_json::array();
    for (const auto& p : r.pending) pending.push_back({{"uuid", p.uuid}, {"title", p.title}});
    j["pending"] = pending;
  }
  // The ordered JSON type keeps insertion order, so moving one of these lines changes the output.
  // The two error keys appear only when there is an error text, and readers must accept their
  // absence.
  j["truncated"] = r.truncated;
  j["still_pending"] = r.stillPending;
  j["more_remaining"] = r.moreRemaining;
  j["edges_pushed"] = r.edgesPushed;
  j["edges_pulled"] = r.edgesPulled;
  j["edge_blocked"] = r.edgeBlocked;
  j["edge_still_pending"] = r.edgeStillPending;
  j["edge_sync_unsupported"] = r.edgeSyncUnsupported;
  j["logs_pushed"] = r.logsPushed;
  j["logs_pulled"] = r.logsPulled;
  j["pending_logs"] = r.pendingLogs;
  j["log_sync_unsupported"] = r.logSyncUnsupported;
  if (!r.logSyncError.empty()) j["log_sync_error"] = r.logSyncError;
  j["comments_pushed"] = r.commentsPushed;
  j["comments_pulled"] = r.commentsPulled;
  j["comment_still_pending"] = r.commentStillPending;
  j["comment_sync_unsupported"] = r.commentSyncUnsupported;
  if (!r.commentSyncError.empty()) j["comment_sync_error"] = r.commentSyncError;
  return j;
}

// A value of -1 means the figure couldn't be read, which keeps it apart from a real 0.
struct SyncStatusReport {
  int64_t pending = 0;
  int64_t pendingLogs = 0;
  int64_t pendingComments = 0;
  int64_t lastSeq = 0;
};

// Gathers the figures without ever failing as a whole: a read that goes wrong is logged and
// becomes -1, and the others are still reported.
SyncStatusReport buildSyncStatus(App& app) {
  auto log = tclog::WithContext(app.ctx);
  SyncStatusReport r;
  auto counted = [&](base::Result<int64_t> n, const char* what) -> int64_t {
    if (n) return *n;
    log.Warn(what, "error", n.error());
    return -1;
  };
  r.pending = counted(app.s.taskRepo->CountPendingSync(app.ctx), "sync --status: 计数待推条数失败");
  r.pendingLogs = counted(app.s.taskRepo->CountPendingChangeLogs(app.ctx), "sync --status: 计数待推变更记录失败");
  r.pendingComments =
      counted(app.s.taskRepo->CountPendingSyncComments(app.ctx), "sync --status: 计数待推评论失败");
  auto seq = app.s.settings->GetByKey(app.ctx, "sync_last_seq");
  // A missing cursor is normal and leaves lastSeq at 0, as does an empty value. Another read error
  // or text that isn't an integer gives -1. So "42" yields 42, "abc" yields -1, and no row yields
  // 0.
  if (!seq) {
    if (!seq.error().is(repository::ErrNotFound)) {
      log.Warn("sync --status: 读取拉取游标失败", "error", seq.error());
      r.lastSeq = -1;
    }
  } else if (!seq->Value.empty()) {
    auto n = model::ParseInt64(seq->Value);
    if (!n) {
      log.Warn("sync --status: 拉取游标不是整数", "error", n.error(), "value", seq->Value);
      r.lastSeq = -1;
    } else {
      r.lastSeq = *n;
    }
  }
  return r;
}

// Turns the -1 of a failed count into words, while 0 is printed as an ordinary count.
std::string countText(int64_t n) {
  return n < 0 ? std::string("未知（计数失败）") : base::Sprintf("%d 条", n);
}

base::Status printStatus(App& app) {
  const SyncStatusReport r = buildSyncStatus(app);
  // JSON passes -1 through unchanged, so a consumer has to treat negative numbers as unknown; the
  // text form below spells that out. daemon_online is a constant here and not the result of a
  // probe.
  if (app.json())
    return app.outputOrderedJSON({{"pending", r.pending},
                                  {"pending_logs", r.pendingLogs},
                                  {"pending_comments", r.pendingComments},
                                  {"last_seq", r.lastSeq},
                                  {"daemon_online", false}});
  app.out() << "待推送:      " << countText(r.pending) << "\n";
  app.out() << "待推变更记录:" << countText(r.pendingLogs) << "\n";
  app.out() << "待推评论:    " << countText(r.pendingComments) << "\n";
  app.out() << "拉取游标:    seq=" << (r.lastSeq < 0 ? std::string("未知（读取失败）") : std::to_string(r.lastSeq))
            << "\n";
  app.out() << "daemon:      不在（CLI 直连库）\n";
  return {};
}

// The separator is added only once there is text before it, so "a" and "b" give "a；b" and a single
// part stays bare.
std::string joinedParts(const std::vector<std::string>& parts) {
  std::string out;
  for (const auto& p : parts) out += (out.empty() ? "" : "；") + p;
  return out;
}

// The negative case must be tested first, or a failed count would be printed as -1 rows.
void printStillPending(App& app, const SyncResult& r) {
  if (r.stillPending < 0)
    app.out() << "剩余待推送：未知（计数失败）\n";
  else if (r.truncated)
    app.out() << base::Sprintf("剩余待推送 %d 条（本批清单取满单批上限）\n", r.stillPending);
  else
    app.out() << base::Sprintf("剩余待推送 %d 条\n", r.stillPending);
}

// Collects up to three lines, for dependency edges, change logs and comments. Zero counts stay
// silent and negative ones are shown as unknown. With 2 edges pushed, none pulled and 1 blocked,
// the first line reads "依赖边 推 2 / 拉 0；依赖边被拒 1"; a group with nothing to say prints no line.
void printSignalLines(App& app, const SyncResult& r) {
  std::vector<std::string> edges;
  if (r.edgesPushed > 0 || r.edgesPulled > 0) edges.push_back(base::Sprintf("依赖边 推 %d / 拉 %d", r.edgesPushed, r.edgesPulled));
  if (r.edgeStillPending < 0)
    edges.push_back("依赖边剩余未知");
  else if (r.edgeStillPending > 0)
    edges.push_back(base::Sprintf("依赖边待推 %d", r.edgeStillPending));
  if (r.edgeBlocked < 0)
    edges.push_back("依赖边被拒数未知");
  else if (r.edgeBlocked > 0)
    edges.push_back(base::Sprintf("依赖边被拒 %d", r.edgeBlocked));
  if (r.edgeSyncUnsupported) edges.push_back("服务端暂不支持依赖同步");
  std::vector<std::string> logs;
  if (r.logsPushed > 0 || r.logsPulled > 0) logs.push_back(base::Sprintf("变更记录 推 %d / 拉 %d", r.logsPushed, r.logsPulled));
  if (r.pendingLogs < 0)
    logs.push_back("变更记录剩余未知");
  else if (r.pendingLogs > 0)
    logs.push_back(base::Sprintf("变更记录待推 %d", r.pendingLogs));
  if (r.logSyncUnsupported) logs.push_back("服务端暂不支持变更记录同步");
  std::vector<std::string> comments;
  if (r.commentsPushed > 0 || r.commentsPulled > 0)
    comments.push_back(base::Sprintf("评论 推 %d / 拉 %d", r.commentsPushed, r.commentsPulled));
  if (r.commentStillPending < 0)
    comments.push_back("评论剩余未知");
  else if (r.commentStillPending > 0)
    comments.push_back(base::Sprintf("评论待推 %d", r.commentStillPending));
  if (r.commentSyncUnsupported) comments.push_back("服务端暂不支持评论同步");
  for (const auto* parts : {&edges, &logs, &comments})
    if (!parts->empty()) app.out() << joinedParts(*parts) << "\n";
}

base::Status runSync(App& app) {
  auto log = tclog::WithContext(app.ctx);
  // Status is answered before anything else, so it needs no sync service, skips AlignOwner and
  // ignores the other mode flags, even a conflicting pair.
  if (app.inv.on("status")) return printStatus(app);
  const bool pushOnly = app.inv.on("push-only");
  const bool pullOnly = app.inv.on("pull-only");
  const bool dryRun = app.inv.on("dry-run");
  if (pushOnly && pullOnly) {
    log.Error("sync: 互斥 flag");
    return base::Fail("--push-only 与 --pull-only 只能二选一");
  }
  // A dry run promises not to write, so the owner is left as it is. Other runs align it before the
  // engine starts, and a failure there ends the command.
  if (!dryRun) {
    if (auto st = AlignOwner(app); !st) {
      log.Error("sync: align owner failed", "error", st.error());
      return st;
    }
  }
  if (!app.rt.sync) {
    log.Error("sync command failed", "error", std::string(kNoSyncService));
    return base::Fail(std::string(kNoSyncService));
  }
  SyncOptions opts;
  opts.pushOnly = pushOnly;
  opts.pullOnly = pullOnly;
  opts.all = app.inv.on("push-all");
  opts.dryRun = dryRun;
  opts.limit = app.inv.integer("limit");
  auto res = app.rt.sync->Sync(app.ctx, opts);
  if (!res) {
    log.Error("sync command failed", "error", res.error());
    return base::Fail(res.error());
  }
  // A reference into res, which therefore has to stay in scope until the function ends.
  const SyncResult& r = *res;
  // A failed change log or comment stage doesn't fail the command. The warning goes to the error
  // stream, which keeps JSON on standard output parseable.
  if (!r.logSyncError.empty()) {
    app.err() << kSyncCommandWarn
              << base::Sprintf("变更记录未同步（%s），任务已同步；稍后可用 vostrelcli sync 重试", OneLine(r.logSyncError))
              << "\n";
    log.Warn("sync: change log stage failed", "error", r.logSyncError);
  }
  if (!r.commentSyncError.empty()) {
    app.err() << kSyncCommandWarn
              << base::Sprintf("评论未同步（%s），任务已同步；稍后可用 vostrelcli sync 重试", OneLine(r.commentSyncError))
              << "\n";
    log.Warn("sync: comment stage failed", "error", r.commentSyncError);
  }
  if (app.json()) {
    // The engine's own record is preferred, and SyncResultJSON is built only when that is null. If
    // writing the output fails, that error is returned and the rejection check below isn't
    // reached.
    if (auto st = app.outputOrderedJSON(r.record.is_null() ? SyncResultJSON(r) : r.record); !st) return st;
  } else if (dryRun) {
    // Only the text form of a dry run comes here and returns early; with --json it takes the
    // branch above and goes on to the rejection check.
    app.out() << base::Sprintf("待推送 %d 条（本批清单，游标 seq=%d）:\n", static_cast<int64_t>(r.pending.size()),
                               r.nextSeq);
    for (const auto& p : r.pending) app.out() << base::Sprintf("  %s  %s\n", p.uuid, p.title);
    printStillPending(app, r);
    printSignalLines(app, r);
    app.out() << "（--dry-run 不发网络请求、不落库）\n";
    return {};
  } else {
    app.out() << base::Sprintf("✅ 推送 %d 条，拉取 %d 条（游标 seq=%d）\n", r.pushed, r.pulled, r.nextSeq);
    printStillPending(app, r);
    printSignalLines(app, r);
    if (!r.rejected.empty()) {
      app.out() << base::Sprintf("⚠️  被拒 %d 条:\n", static_cast<int64_t>(r.rejected.size()));
      for (const auto& x : r.rejected) app.out() << base::Sprintf("  %s  %s\n", x.uuid, x.reason);
    }
  }
  // Rejected rows fail the command only after the report is out. With 10 rows pushed and 2
  // rejected, the user sees both figures and a script still gets an error.
  if (!r.rejected.empty()) {
    const std::string msg = base::Sprintf("有 %d 条被服务端拒绝", static_cast<int64_t>(r.rejected.size()));
    log.Error("sync: 有任务被服务端拒绝", "count", static_cast<int64_t>(r.rejected.size()), "error", msg);
    return base::Fail(msg);
  }
  return {};
}

}  // namespace

void AddSyncCommand(Command& root, App& app) {
  auto sync = MakeCommand("sync", "Sync local tasks with the cloud (push then pull)",
                          "把本地的待推变更推到云端，再把云端的变更拉回本地。\n\n"
                          "顺序**恒为「先推后拉」**：反过来的话，拉下来的远端值会先落库、再被本地待推的\n"
                          "旧值推上去，把远端的新值冲掉。\n\n"
                          "本地号与云端号：CLI 创建的任务默认**不在本地发号**，display_id 由云端的发号器\n"
                          "发放后回填；推送失败时该任务留空（终端显示 #-），下次 sync 会重试。\n\n"
                          "--env 默认 alpha（联调）；推正式环境必须显式 --env prod。");
  // This table doesn't express that --push-only and --pull-only exclude each other; runSync
  // enforces it. The limit default is written as text but read as an integer, and runSync hands it
  // to the engine without clamping it.
  sync->flags = {
      {"push-only", FlagType::Bool, "", "只推不拉"},
      {"pull-only", FlagType::Bool, "", "只拉不推"},
      {"dry-run", FlagType::Bool, "", "不发网络请求、不落库，只打印待推送清单与当前游标"},
      {"push-all", FlagType::Bool, "",
       "推全部未软删任务（默认只推 sync_state = 1 的待推行）；单批最多 500 条，超出部分本次推不完"},
      {"limit", FlagType::Int, "200", "单次拉取的条数上限（上限 500）"},
      {"status", FlagType::Bool, "",
       "只报告同步状态（待推任务数 / 待推变更记录数 / 待推评论数 / 拉取游标 / daemon 是否在线），不发网络请求"},
  };
  BindAction(*sync, app, runSync);
  root.add(std::move(sync));
}

}  // namespace vostrel::cli
