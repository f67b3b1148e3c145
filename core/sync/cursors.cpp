// The four pull cursors and their owner in the settings store, the one-time
// reset of two of them, the first-upload progress, and the adoption of the
// server's owner root as the Inbox identity.
#include <algorithm>
#include <charconv>

#include "core/base/gofmt.h"
#include "core/domain/funcs.h"
#include "core/sync/sync_service.h"
#include "core/tclog/tclog.h"

namespace vostrel::sync {

namespace {

// One owner vouches for all four cursors: they count only while it matches the owner being synced.
constexpr std::string_view kOwnerKey = "sync_last_owner";
constexpr std::string_view kPullAtKey = "sync_last_pull_at_ms";
constexpr std::string_view kMaintenanceKey = "sync_entity_maintenance_v1_done";

// What sets one pull cursor apart, its settings key and its log texts; readChannel treats all four
// alike otherwise.
struct Channel {
  std::string_view key;
  std::string_view ownerChanged;
  std::string_view readFailed;
  std::string_view unparsable;
};

constexpr Channel kTasks{"sync_last_seq", "sync: owner 变了，拉取游标重置为 0", "sync: 读同步游标失败",
                         "sync: 游标不可解析，当作 0"};
constexpr Channel kEdges{"sync_last_edge_seq", "sync: owner 变了，边游标重置为 0", "sync: 读边游标失败",
                         "sync: 边游标不可解析，当作 0"};
constexpr Channel kLogs{"sync_last_changelog_seq", "sync: owner 变了，变更记录游标重置为 0",
                        "sync: 读变更记录游标失败", "sync: 变更记录游标不可解析，当作 0"};
constexpr Channel kComments{"sync_last_comment_seq", "sync: owner 变了，评论游标重置为 0", "sync: 读评论游标失败",
                            "sync: 评论游标不可解析，当作 0"};

// A decimal integer of the whole text.
std::optional<int64_t> parseDecimal(std::string_view s) {
  int64_t v = 0;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  // from_chars stops at the first foreign character without an error, so the end is checked too:
  // "12" gives 12, "12a" gives nothing, and so does a number too large for 64 bits. A minus sign
  // is accepted, which is why the callers test for negative values.
  if (ec != std::errc() || p != s.data() + s.size() || s.empty()) return std::nullopt;
  return v;
}

}  // namespace

base::Error joinErrors(const base::Error& first, const base::Error& second) {
  return base::Error::wrapping(first.message() + "\n" + second.message(), {first, second});
}

// Decides where a pull starts. Only a failed read is an error; other doubts end at 0, a pull from
// the beginning. For an unchanged owner, "120" gives 120, an empty value gives 0 silently, and
// "-3" gives 0 with a warning.
static base::Result<SyncService::ChannelRead> readChannel(const base::Ctx& ctx, SyncService& svc, const Channel& ch,
                                                          bool ownerFailLogged, std::string_view owner, bool quiet) {
  auto log = tclog::WithContext(ctx);
  auto last = svc.readSettingOpt(ctx, kOwnerKey);
  if (!last) {
    // All channels read the same owner key, and only the task channel logs its failure.
    // readCursors asks that channel first and stops there, so the failure is logged once.
    if (ownerFailLogged) log.Error("sync: 读同步 owner 失败", "error", last.error());
    return base::Fail(last.error());
  }
  // A missing owner is no change; a stored empty one differs from any owner.
  if (*last && **last != owner) {
    if (!quiet) log.Warn(ch.ownerChanged, "lastOwner", **last, "currentOwner", owner);
    // The stored cursor is neither read nor reset here; persistCursor replaces it later.
    return SyncService::ChannelRead{0, true};
  }
  auto v = svc.readSetting(ctx, ch.key);
  if (!v) {
    log.Error(ch.readFailed, "error", v.error());
    return base::Fail(v.error());
  }
  if (v->empty()) return SyncService::ChannelRead{};
  auto n = parseDecimal(*v);
  if (!n || *n < 0) {
    log.Warn(ch.unparsable, "value", *v);
    return SyncService::ChannelRead{};
  }
  return SyncService::ChannelRead{*n, false};
}

base::Result<int64_t> SyncService::readCursor(const base::Ctx& ctx, std::string_view owner, bool quiet) {
  auto r = readChannel(ctx, *this, kTasks, true, owner, quiet);
  if (!r) return base::Fail(r.error());
  return r->cursor;
}

base::Result<SyncService::ChannelRead> SyncService::readEdgeCursor(const base::Ctx& ctx, std::string_view owner,
                                                                   bool quiet) {
  return readChannel(ctx, *this, kEdges, false, owner, quiet);
}

base::Result<SyncService::ChannelRead> SyncService::readLogCursor(const base::Ctx& ctx, std::string_view owner,
                                                                  bool quiet) {
  return readChannel(ctx, *this, kLogs, false, owner, quiet);
}

base::Result<SyncService::ChannelRead> SyncService::readCommentCursor(const base::Ctx& ctx, std::string_view owner,
                                                                      bool quiet) {
  return readChannel(ctx, *this, kComments, false, owner, quiet);
}

base::Result<SyncService::Cursors> SyncService::readCursors(const base::Ctx& ctx, std::string_view owner, bool quiet) {
  Cursors c;
  auto t = readCursor(ctx, owner, quiet);
  if (!t) return base::Fail(t.error());
  auto e = readEdgeCursor(ctx, owner, quiet);
  if (!e) return base::Fail(e.error());
  auto l = readLogCursor(ctx, owner, quiet);
  if (!l) return base::Fail(l.error());
  auto m = readCommentCursor(ctx, owner, quiet);
  if (!m) return base::Fail(m.error());
  c.task = *t;
  c.edge = e->cursor;
  c.log = l->cursor;
  c.comment = m->cursor;
  // readCursor drops its own flag, but the other three compare against the same stored owner and
  // so report the change.
  c.ownerChanged = e->ownerChanged || l->ownerChanged || m->ownerChanged;
  return c;
}

// The task cursor is always written. Another one is written when its channel was seen, set to 0
// when it was not seen but the owner changed, and otherwise left alone. After an owner change with
// edges seen at 40 and no changelog, edges store "40" and the changelog "0".
base::Status SyncService::persistCursor(const base::Ctx& ctx, std::string_view owner, int64_t task, int64_t edge,
                                        int64_t log, int64_t comment, bool edgeSeen, bool logSeen, bool commentSeen,
                                        bool ownerChanged, bool pullComplete) {
  if (auto st = writeSetting(ctx, kTasks.key, std::to_string(task)); !st) return st;
  const std::tuple<const Channel&, int64_t, bool> rest[] = {
      {kEdges, edge, edgeSeen}, {kLogs, log, logSeen}, {kComments, comment, commentSeen}};
  for (const auto& [ch, value, seen] : rest) {
    if (seen) {
      if (auto st = writeSetting(ctx, ch.key, std::to_string(value)); !st) return st;
    } else if (ownerChanged) {
      if (auto st = writeSetting(ctx, ch.key, "0"); !st) return st;
    }
  }
  // Written after the cursors: if one of them fails, the former owner stays on record and the next
  // read still starts from 0. Written first, it would vouch for cursors that belong to someone
  // else.
  if (auto st = writeSetting(ctx, kOwnerKey, owner); !st) return st;
  // A complete pull stamps the current time, an incomplete one after an owner change stores 0, and
  // any other leaves the earlier time.
  if (pullComplete) return writeSetting(ctx, kPullAtKey, std::to_string(nowMs()));
  if (ownerChanged) return writeSetting(ctx, kPullAtKey, "0");
  return {};
}

// Applies readChannel's rules for tasks to the current user without its warnings: a different
// owner, or an empty, unparsable or negative cursor, counts as zero. An empty owner is no change,
// so the cursor itself then decides.
base::Result<bool> SyncService::localCursorIsZero(const base::Ctx& ctx) {
  auto current = readSetting(ctx, "current_user_uuid");
  if (!current) return base::Fail(current.error());
  auto owner = readSetting(ctx, kOwnerKey);
  if (!owner) return base::Fail(owner.error());
  if (owner->empty() || *owner == *current) {
    auto seq = readSetting(ctx, kTasks.key);
    if (!seq) return base::Fail(seq.error());
    if (auto n = parseDecimal(*seq); n && *n >= 0) return *n == 0;
  }
  return true;
}

base::Result<sync::LocalProgress> SyncService::LocalProgress(const base::Ctx& ctx) {
  auto state = readSetting(ctx, "sync_seed_state");
  if (!state) return base::Fail(state.error());
  auto progress = repo_->SeedProgress(ctx);
  if (!progress) return base::Fail(progress.error());
  sync::LocalProgress out;
  out.SeedState = *state;
  out.SeedTotal = progress->total;
  if (*state == "uploading") {
    // With 10 in total and 4 pending, 6 are done and the state stays "uploading". With none
    // pending the state is cleared in the answer only, not in the settings. The lower bound covers
    // a pending count above the total.
    out.SeedDone = std::max<int64_t>(0, progress->total - progress->pending);
    if (out.SeedDone >= progress->total) out.SeedState.clear();
  } else if (progress->total > 0 && progress->pending < progress->total) {
    // Reached when no upload is under way and part of the total is no longer pending, such as 4 of
    // 10. A failed cursor read is only logged, since the other figures are still of use.
    auto zero = localCursorIsZero(ctx);
    if (zero)
      out.NeedsSeed = *zero;
    else
      tclog::WithContext(ctx).Warn("sync: local progress read cursor failed", "error", zero.error());
  }
  auto pending = repo_->CountPendingSync(ctx);
  if (pending) {
    out.StillPending = *pending;
  } else {
    tclog::WithContext(ctx).Error("sync: local progress count pending failed", "error", pending.error());
    // Keeps an unknown count apart from a real 0, while the call as a whole still succeeds.
    out.StillPending = -1;
  }
  return out;
}

base::Status SyncService::ensureEntityMaintenanceV1(const base::Ctx& ctx) {
  auto done = readSetting(ctx, kMaintenanceKey);
  if (!done) return base::Fail(done.error());
  if (*done == "1") return {};
  // The done mark comes last, so a run broken off midway repeats both resets next time. Once it is
  // set, these two cursors are not touched here again; the task and edge cursors never are.
  if (auto st = writeSetting(ctx, kLogs.key, "0"); !st) return st;
  if (auto st = writeSetting(ctx, kComments.key, "0"); !st) return st;
  if (auto st = writeSetting(ctx, kMaintenanceKey, "1"); !st) return st;
  tclog::WithContext(ctx).Warn("sync: cursors reset for entity generalization, full re-pull scheduled");
  return {};
}

// Both settings must name this root and the source must be "cloud". A failed read counts as not
// adopted, which at worst makes adoptOwnerRoot write the same values again.
bool SyncService::inboxIdentityIsAdopted(const base::Ctx& ctx, std::string_view rootUUID) {
  auto inbox = readSetting(ctx, "inbox_task_uuid");
  if (!inbox || *inbox != rootUUID) return false;
  auto source = readSetting(ctx, "inbox_identity_source");
  if (!source) return false;
  const auto parsed = domain::ParseInboxIdentitySource(ctx, *source);
  return parsed.OK && parsed.Source == "cloud" && parsed.Value == rootUUID;
}

base::Status SyncService::adoptOwnerRoot(const base::Ctx& ctx, std::string_view rootUUID) {
  if (rootUUID.empty() || inboxIdentityIsAdopted(ctx, rootUUID)) return {};
  if (auto st = writeSetting(ctx, "inbox_task_uuid", rootUUID); !st) return st;
  // If this write fails after the one before it, the source does not yet name the new root, so the
  // next call sees it as not adopted and writes both.
  if (auto st = writeSetting(ctx, "inbox_identity_source", "cloud:" + std::string(rootUUID)); !st) return st;
  tclog::WithContext(ctx).Info("sync: adopted cloud owner root", "root_uuid", rootUUID);
  return {};
}

// The flag tells whether something is stored, not whether it is usable: an empty value gives 0 and
// false, "1500" gives 1500 and true, and "abc" or "-1" gives 0 and true with a warning.
base::Result<std::pair<int64_t, bool>> SyncService::readTagCursorMS(const base::Ctx& ctx) {
  auto v = readSetting(ctx, "sync_last_tag_ms");
  if (!v) return base::Fail(v.error());
  if (v->empty()) return std::pair<int64_t, bool>{0, false};
  if (auto n = parseDecimal(*v); n && *n >= 0) return std::pair<int64_t, bool>{*n, true};
  tclog::WithContext(ctx).Warn("sync head: 标签水位不可解析，当作 0", "value", *v);
  return std::pair<int64_t, bool>{0, true};
}

}  // namespace vostrel::sync
