/*
 * Pushes a command's writes to the cloud, reports how the rows fared, and decides whether a read
 * should pull first. A write goes through PushOneTask or PushAfterRows: owner alignment, a sync
 * round, offline numbering if the server was out of reach, then a receipt drawn from the error,
 * the rejections and the row's own sync state. A read goes through EnsureFreshBeforeRead, which
 * loads the saved sync settings, asks DecideFreshness and pulls at most once. Sync failures become
 * receipts, warnings or stale marks; RequireSyncGate is the step that turns a receipt into a
 * command error.
 */
#include "cli/sync.h"

#include <chrono>

#include "cli/bootstrap.h"
#include "cli/errors.h"
#include "cli/taskref.h"
#include "core/base/gofmt.h"
#include "core/cloud/errors.h"
#include "core/repository/errors.h"
#include "core/repository/sqlite/db/db.h"
#include "core/tclog/tclog.h"

namespace vostrel::cli {

namespace {

constexpr std::string_view kWarn = "⚠️  ";

// True when the row was rejected, with the reason copied out; otherwise `reason` is left
// untouched.
bool pushedRow(const std::vector<RejectedRow>& rejected, std::string_view uuid, std::string* reason) {
  for (const auto& r : rejected)
    if (r.uuid == uuid) {
      *reason = r.reason;
      return true;
    }
  return false;
}

// A push that could not reach the server leaves the tasks waiting for a
// cloud number without one; a round whose first step already failed (the
// pull before the first push of a library's root) never reached the push
// that would have numbered them offline. They are numbered here, from their
// root's free numbers, as that push would have, so each can be named by its
// number once the command returns; the next push that gets through carries
// the numbers and the server confirms or replaces them.
void numberUnreachedTasks(App& app, const std::optional<base::Error>& pushErr) {
  // Only an unreachable server leads to local numbers; after any other error this function assigns
  // none.
  if (!pushErr || !pushErr->is(cloud::ErrUnreachable) || !app.s.taskRepo) return;
  auto log = tclog::WithContext(app.ctx);
  auto consumers = app.s.taskRepo->ListNumberConsumers(app.ctx);
  if (!consumers) {
    log.Warn("offline display ids: list number consumers failed", "error", consumers.error());
    return;
  }
  std::vector<std::string> unnumbered;
  for (const auto& c : *consumers)
    if (!c.DisplayID) unnumbered.push_back(c.UUID);
  if (unnumbered.empty()) return;
  if (auto got = app.s.taskRepo->AssignOfflineDisplayIDs(app.ctx, unnumbered); !got)
    log.Warn("offline display ids: assign failed", "error", got.error());
}

void printPushWarnings(App& app, const std::optional<base::Error>& pushErr, const SyncResult& result,
                       std::string_view op) {
  auto log = tclog::WithContext(app.ctx);
  if (pushErr) {
    app.err() << kWarn
              << base::Sprintf("未同步到云端（%s），稍后可用 vostrelcli sync 重试", OneLine(pushErr->message()))
              << "\n";
    return;
  }
  // A change log failure is a warning only: the receipt does not look at it, so a task can count
  // as pushed while its log still waits.
  if (!result.logSyncError.empty()) {
    app.err() << kWarn
              << base::Sprintf("变更记录未同步（%s），任务已同步；稍后可用 vostrelcli sync 重试",
                               OneLine(result.logSyncError))
              << "\n";
    log.Warn(std::string(op) + " change log push failed", "error", result.logSyncError);
  }
}

void printRejections(App& app, const SyncResult& result) {
  for (const auto& r : result.rejected)
    app.err() << kWarn << base::Sprintf("这一条被云端拒绝（%s），可用 vostrelcli sync 重试", OneLine(r.reason)) << "\n";
}

// A non-negative integer setting; anything else reads as 0.
int64_t settingNumber(const std::string& v) {
  auto n = model::ParseInt64(v);
  return n && *n >= 0 ? *n : 0;
}

base::Result<FreshnessState> readFreshnessState(App& app) {
  if (!app.s.settings) return base::Fail("同步状态不可用（命令未 bootstrap）");
  FreshnessState st;
  // The three settings are read on one snapshot, under one read lock.
  auto read = app.s.db->readTransaction(app.ctx, [&](sqlite::Tx&) -> base::Status {
    for (const char* key : {"sync_last_pull_at_ms", "sync_last_seq", "sync_last_owner"}) {
      auto v = app.s.settings->GetByKey(app.ctx, key);
      if (!v) {
        if (v.error().is(repository::ErrNotFound)) continue;
        return base::Fail(v.error());
      }
      const std::string k = key;
      if (k == "sync_last_pull_at_ms") st.lastPullAtMs = settingNumber(v->Value);
      if (k == "sync_last_seq") st.cursor = settingNumber(v->Value);
      if (k == "sync_last_owner") st.lastOwner = v->Value;
    }
    return {};
  });
  if (!read) return base::Fail(read.error());
  return st;
}

FreshnessMeta metaFrom(const FreshnessState& st, bool stale, std::string reason) {
  FreshnessMeta m;
  if (st.lastPullAtMs >= 1) m.lastPullAtMs = st.lastPullAtMs;
  m.cursor = st.cursor;
  m.stale = stale;
  m.reason = std::move(reason);
  return m;
}

// The configured uid wins, then the shared uid on alpha, then the library's own owner. An empty
// result matches no last owner in DecideFreshness, so data is never taken as fresh for an unknown
// owner.
std::string freshnessTargetOwner(App& app) {
  std::string uid = app.configuredUID();
  if (!uid.empty()) return uid;
  if (app.env == "alpha") return std::string(kSharedTestUID);
  auto owner = CurrentLibraryOwner(app);
  if (!owner || owner->dangling) return "";
  return owner->uuid;
}

std::string rfc3339Seconds(int64_t ms) {
  // Division truncates toward zero, so a negative remainder takes off one more second to round
  // down: -1500 ms gives -1 - 1 = -2.
  return model::Time::Unix(ms / 1000 - (ms % 1000 < 0 ? 1 : 0), 0, model::Zone::Local()).FormatRFC3339Nano();
}

// Takes the engine's place when the key is missing: a round fails with a fixed message, which the
// callers here handle like any push or pull error. It reports no bootstrap candidate, so no full
// round is asked for.
class RefusingSync final : public CloudSync {
 public:
  base::Result<SyncResult> Sync(const base::Ctx&, const SyncOptions&) override {
    return base::Fail(std::string(kProdNeedsKey));
  }
  bool HasRootBootstrapCandidate(const base::Ctx&) override { return false; }
};

}  // namespace

bool ProdNeedsKey(const App& app) {
  if (app.env == cliconfig::kEnvAlpha) return false;
  return !(app.config && app.config->Auth.Mode == cliconfig::kModeAppKey && !app.config->Auth.Key.empty());
}

std::shared_ptr<CloudSync> GuardedSync(const App& app, std::shared_ptr<CloudSync> engine) {
  if (!engine || !ProdNeedsKey(app)) return engine;
  return std::make_shared<RefusingSync>();
}

nlohmann::json ReceiptToMap(const SyncReceipt& r) {
  return {{"state", r.state}, {"local", r.local}, {"reason", r.reason ? nlohmann::json(*r.reason) : nullptr}};
}

std::string HumanSyncState(const SyncReceipt& r) {
  const bool has = r.reason && !r.reason->empty();
  if (r.state == "failed") return has ? base::Sprintf("未同步（%s）", *r.reason) : "未同步";
  if (r.state == "pushed") return "已同步到云端";
  return has ? base::Sprintf("待推送（%s）", *r.reason) : "待推送";
}

void PrintSyncLine(App& app, const SyncReceipt& r) {
  if (r.state != "pushed") app.out() << "同步:        " << HumanSyncState(r) << "\n";
}

SyncReceipt SyncReceiptOf(App& app, std::string_view uuid, const std::optional<base::Error>& pushErr,
                          const std::vector<RejectedRow>& rejected, std::string_view skipReason) {
  // The order decides: a skipped push comes first, then the round's error, then a rejection of
  // this row. Only after those is the database asked, where 0 means pushed and any other value
  // still waiting. A missing or unreadable row is reported as pending, never as pushed.
  if (!skipReason.empty()) return {"pending", true, std::string(skipReason)};
  if (pushErr) return {"failed", true, OneLine(pushErr->message())};
  std::string reason;
  if (pushedRow(rejected, uuid, &reason)) return {"failed", true, OneLine(reason)};
  auto state = LoadLocalSyncState(app, uuid);
  if (state && *state) {
    if (**state == 0) return {"pushed", true, std::nullopt};
    return {"pending", true, std::string("本地待推送")};
  }
  if (!state) return {"pending", true, "读不到本行的同步状态: " + OneLine(state.error().message())};
  return {"pending", true, std::string("读不到本行的同步状态")};
}

SyncReceipt CombinedReceipt(App& app, const std::vector<std::string>& uuids, const std::optional<base::Error>& pushErr,
                            const std::vector<RejectedRow>& rejected, std::string_view skipReason) {
  // Starting from pushed makes an empty list count as pushed. The first failed row ends the loop;
  // otherwise the last row that is not pushed gives the receipt, so pushed, pending, pushed yields
  // pending.
  SyncReceipt result{"pushed", true, std::nullopt};
  for (const auto& u : uuids) {
    SyncReceipt r = SyncReceiptOf(app, u, pushErr, rejected, skipReason);
    if (r.state == "failed") return r;
    if (r.state != "pushed") result = r;
  }
  return result;
}

base::Status RequireSyncGate(App& app, const SyncReceipt& r) {
  // Pending is refused as well as failed, so `--require-sync` together with `--no-sync` ends in
  // the error. Its kind is what leads to exit code 3; the local write stays.
  if (!app.inv.on("require-sync") || r.state == "pushed") return {};
  const std::string reason = r.reason && !r.reason->empty() ? *r.reason : "未同步到云端";
  tclog::WithContext(app.ctx).Warn("require-sync gate rejected", "state", r.state, "reason", reason);
  return base::Fail(ErrNotSynced(base::Sprintf("本地已写入，但未同步到云端（%s）", reason)));
}

FlagSpec NoSyncFlag(std::string help) {
  return {"no-sync", FlagType::Bool, "", std::move(help)};
}

FlagSpec RequireSyncFlag() {
  return {"require-sync", FlagType::Bool, "",
          "要求本次写操作必须同步到云端；未上云时退出码为 3（本地已成功）；本旗标只对本命令生效"};
}

InlinePush PushOneTask(App& app, std::string_view uuid, std::string_view op) {
  if (app.inv.on("no-sync")) return {SyncReceiptOf(app, uuid, std::nullopt, {}, "指定了 --no-sync"), 0};
  // No sync engine: nothing can be pushed, the row waits for a later sync.
  if (!app.rt.sync) return {SyncReceiptOf(app, uuid, std::nullopt, {}, ""), 0};
  auto log = tclog::WithContext(app.ctx);
  std::optional<base::Error> pushErr;
  SyncResult result;
  auto options = [&] {
    SyncOptions o;
    // Asked anew before each round: a root still waiting for its first push needs a full round,
    // and the first round may have settled that.
    o.pushOnly = !app.rt.sync->HasRootBootstrapCandidate(app.ctx);
    return o;
  };
  // The owner is aligned before the round; if that fails, no round runs and its error takes the
  // push error's place.
  if (auto st = AlignOwner(app); !st) {
    pushErr = st.error();
  } else if (auto r = app.rt.sync->Sync(app.ctx, options()); !r) {
    pushErr = r.error();
  } else {
    result = *r;
    // Rows held back by a backlog get one more round, not a loop. Its result replaces the first
    // one, so the receipt and warnings follow the later round; if it fails, the whole push counts
    // as failed.
    if (!result.deferredByBacklog.empty()) {
      auto again = app.rt.sync->Sync(app.ctx, options());
      if (!again) {
        pushErr = again.error();
        log.Warn(std::string(op) + " inline push (deferred retry) failed", "uuid", std::string(uuid), "error",
                 again.error());
      } else {
        result = *again;
      }
    }
  }
  numberUnreachedTasks(app, pushErr);
  SyncReceipt receipt = SyncReceiptOf(app, uuid, pushErr, result.rejected, "");
  if (pushErr) log.Warn(std::string(op) + " inline push failed", "uuid", std::string(uuid), "error", *pushErr);
  printPushWarnings(app, pushErr, result, op);
  if (!pushErr) printRejections(app, result);
  return {receipt, pushErr ? 0 : result.pushed};
}

SyncReceipt PushAfterRows(App& app, const std::vector<std::string>& uuids, std::string_view op) {
  if (app.inv.on("no-sync")) return CombinedReceipt(app, uuids, std::nullopt, {}, "指定了 --no-sync");
  if (!app.rt.sync) return CombinedReceipt(app, uuids, std::nullopt, {}, "");
  std::optional<base::Error> pushErr;
  SyncResult result;
  if (auto st = AlignOwner(app); !st) {
    pushErr = st.error();
  } else {
    SyncOptions o;
    // Unlike PushOneTask, this is a single push-only round with no bootstrap question and no retry
    // for deferred rows.
    o.pushOnly = true;
    if (auto r = app.rt.sync->Sync(app.ctx, o); !r)
      pushErr = r.error();
    else
      result = *r;
  }
  numberUnreachedTasks(app, pushErr);
  SyncReceipt receipt = CombinedReceipt(app, uuids, pushErr, result.rejected, "");
  if (pushErr) tclog::WithContext(app.ctx).Warn(std::string(op) + " inline push failed", "error", *pushErr);
  printPushWarnings(app, pushErr, result, op);
  if (!pushErr) printRejections(app, result);
  return receipt;
}

// Three outcomes: an error, an empty optional when no such row exists, and the stored state.
// Callers must test the result before the optional inside it.
base::Result<std::optional<int64_t>> LoadLocalSyncState(App& app, std::string_view uuid) {
  auto row = app.s.db->queryRow(app.ctx, "SELECT sync_state FROM tasks WHERE uuid = ?", {std::string(uuid)});
  if (!row) {
    if (row.error().is(sqlite::ErrNoRows)) return std::optional<int64_t>{};
    return base::Fail(row.error());
  }
  return std::optional<int64_t>(row->int64(0));
}

base::Result<int64_t> CountPendingSync(App& app) {
  return app.s.db->scalar<int64_t>(app.ctx, "SELECT COUNT(*) FROM tasks WHERE sync_state = 1");
}

base::Result<std::optional<int64_t>> DependencySyncState(App& app, std::string_view taskUUID,
                                                         std::string_view dependsOnUUID) {
  auto row = app.s.db->queryRow(app.ctx,
                                "SELECT sync_state FROM task_dependencies WHERE task_uuid = ? AND depends_on_uuid = ?",
                                {std::string(taskUUID), std::string(dependsOnUUID)});
  if (!row) {
    if (row.error().is(sqlite::ErrNoRows)) return std::optional<int64_t>{};
    return base::Fail(row.error());
  }
  return std::optional<int64_t>(row->int64(0));
}

nlohmann::json FreshnessToMap(const FreshnessMeta& m) {
  nlohmann::json j = {{"last_pull_at", m.lastPullAtMs ? nlohmann::json(rfc3339Seconds(*m.lastPullAtMs)) : nullptr},
                      {"cursor", m.cursor},
                      {"stale", m.stale}};
  if (!m.reason.empty()) j["reason"] = m.reason;
  return j;
}

FreshnessDecision DecideFreshness(const FreshnessState& st, const std::optional<std::string>& readError,
                                  std::string_view targetOwner, int64_t maxAge, int64_t nowMs) {
  if (readError) return {false, true, "读取本地同步状态失败：" + *readError};
  // A negative max age still needs a window to label the data, so 120 seconds is used: a pull 90 s
  // ago for the same owner is within it, one 121 s ago is not.
  const int64_t windowMs = (maxAge >= 0 ? maxAge : 120) * 1000;
  const bool sameOwner = !targetOwner.empty() && targetOwner == st.lastOwner;
  const int64_t age = std::max<int64_t>(0, nowMs - st.lastPullAtMs);
  const bool within = st.lastPullAtMs > 0 && sameOwner && age <= windowMs;
  if (maxAge > 0 && within) return {false, false, ""};
  // A library never synced is pulled only when forced with 0; other settings read it locally and
  // mark it stale.
  if (st.lastPullAtMs == 0 && st.cursor == 0) {
    if (maxAge == 0) return {true, false, ""};
    return {false, true, "本库从未同步"};
  }
  // No pull happens on this branch: the data is only labelled, as expired when a pull time is
  // known and as time unknown when there is just a positive cursor.
  if (maxAge < 0) {
    if (within) return {false, false, ""};
    if (st.lastPullAtMs != 0 || st.cursor < 0) return {false, true, "本地数据已过期"};
    return {false, true, "同步时刻未知"};
  }
  // Left over are 0, which pulls even inside the window, and a positive age with no pull for this
  // owner inside the window.
  return {true, false, ""};
}

FlagSpec MaxAgeFlag() {
  return {"max-age", FlagType::Int64, "120",
          "查询前自动拉取的 TTL（秒）：默认 120；0 = 强制拉一次；-1 = 不拉、只看本地"};
}

base::Status ValidateMaxAge(int64_t maxAge) {
  if (maxAge < -1)
    return base::Fail(base::Sprintf("--max-age 不接受 %d：只能是 0（强制拉取）、-1（不拉）或秒数", maxAge));
  return {};
}

// Returns no error: a failure becomes a stale mark with a reason, so the read can go on with local
// data. The cursor -1 marks a state that could not be read at all.
FreshnessMeta EnsureFreshBeforeRead(App& app, int64_t maxAge) {
  auto st = readFreshnessState(app);
  if (!st) return {std::nullopt, -1, true, "读取本地同步状态失败：" + st.error().message()};
  const auto d = DecideFreshness(*st, std::nullopt, freshnessTargetOwner(app), maxAge, app.nowMs());
  if (!d.pull) return metaFrom(*st, d.stale, d.reason);
  if (!app.rt.sync) {
    tclog::WithContext(app.ctx).Warn("读命令自动拉取失败，降级为本地读", "error", "同步服务未初始化");
    return metaFrom(*st, true, "自动拉取失败：同步服务未初始化");
  }
  // The round runs under an eight second deadline; the guard object calls cancel on each return
  // below.
  auto [bounded, cancel] = app.ctx.withTimeout(std::chrono::seconds(8));
  struct Cancel {
    base::Ctx::CancelFunc f;
    ~Cancel() {
      if (f) f();
    }
  } cancelOnExit{cancel};
  if (auto a = AlignOwner(app); !a) return metaFrom(*st, true, "同步身份对齐失败：" + a.error().message());
  SyncOptions o;
  o.pullOnly = true;
  auto r = app.rt.sync->Sync(bounded, o);
  if (!r) {
    tclog::WithContext(app.ctx).Warn("读命令自动拉取失败，降级为本地读", "error", r.error());
    return metaFrom(*st, true, "自动拉取失败：" + r.error().message());
  }
  // The round may have moved the saved pull time and cursor, so the state is read again; the copy
  // from before would describe the older data.
  auto again = readFreshnessState(app);
  if (!again) return {std::nullopt, -1, true, "读取本地同步状态失败：" + again.error().message()};
  if (r->moreRemaining) return metaFrom(*again, true, "云端还有更多未拉取");
  return metaFrom(*again, false, "");
}

std::string FormatAgeText(int64_t ms) {
  // Units are cut, not rounded: 59999 ms is 59 seconds and 90000 ms is 1 minute. An age below 5
  // seconds, negative ones included, reads as just synced.
  if (ms < 5000) return "刚刚同步";
  if (ms < 60000) return base::Sprintf("%d 秒前同步", ms / 1000);
  if (ms < 3600000) return base::Sprintf("%d 分钟前同步", ms / 60000);
  if (ms >= 86400000) return base::Sprintf("%d 天前同步", ms / 86400000);
  return base::Sprintf("%d 小时前同步", ms / 3600000);
}

std::string FreshnessHumanLine(const FreshnessMeta& m, int64_t nowMs) {
  // Matched by text against the reason EnsureFreshBeforeRead sets, so the two strings must change
  // together.
  if (m.reason == "云端还有更多未拉取")
    return "本地数据：刚刚拉取了部分变更（云端还有更多，可跑 vostrelcli sync 补齐）";
  if (m.lastPullAtMs) {
    // The pull time is cut to whole seconds, as in the JSON: pulled at 10999 and read at 15500
    // gives 5500 ms, so 5 seconds ago, where the raw 4501 would read as just synced.
    const std::string age = FormatAgeText(nowMs - (*m.lastPullAtMs / 1000) * 1000);
    if (m.stale && !m.reason.empty()) return base::Sprintf("本地数据：%s（%s，可能已过期）", age, m.reason);
    if (m.stale) return base::Sprintf("本地数据：%s（可能已过期）", age);
    return "本地数据：" + age;
  }
  const std::string prefix = m.cursor != 0 ? "本地数据：同步时刻未知" : "本地数据：从未同步";
  // These reasons, spelled as in DecideFreshness, add nothing to the prefix and are dropped.
  // Others are shown: an unreadable state has cursor -1, so it reads as time unknown followed by
  // the read error.
  if (m.reason.empty() || m.reason == "本库从未同步" || m.reason == "本地数据已过期" || m.reason == "同步时刻未知")
    return prefix + "（可能不是最新）";
  return base::Sprintf("%s（%s，可能不是最新）", prefix, m.reason);
}

}  // namespace vostrel::cli
