// The pushes after the tasks: dependency edges, change logs and comments,
// each verdict recorded against the change id (or mark) that was sent.
#include <chrono>
#include <set>

#include "core/base/gojson.h"
#include "core/sync/push_parts.h"
#include "core/sync/sync_service.h"
#include "core/tclog/tclog.h"

namespace vostrel::sync {

namespace {

constexpr size_t kEdgeChunk = 20;
constexpr size_t kCommentChunk = 20;
constexpr size_t kLogChunk = 200;
// Limits the summed text of the changes in a chunk; the other fields of the entries are not
// counted. As a single log may hold at most 1 MiB, at least four always fit.
constexpr size_t kLogChunkBytes = 4 * 1024 * 1024;
constexpr size_t kLogBytes = 1024 * 1024;
// Compared with the string's size, so it counts bytes, not characters.
constexpr size_t kCommentBytes = 4096;

// The newline keeps the two ids apart: without it, "a" with "bc" and "ab" with "c" would give the
// same key. Sent edges and the server's answers must both go through this function to match.
std::string edgeKey(std::string_view task, std::string_view dependsOn) {
  return std::string(task) + "\n" + std::string(dependsOn);
}

// 3 batches per full listing of 500, and one per 200 of the rest.
int64_t logBatchTotal(int64_t total) {
  // A full listing of 500 splits into 200, 200 and 100, hence 3. For 1234 logs this gives 2 * 3 +
  // (234 + 199) / 200 = 6 + 2 = 8. It is an estimate by count only; the byte limit can produce
  // more chunks.
  const int64_t n = (total / 500) * 3 + ((total % 500) + 199) / 200;
  return n < 1 ? 1 : n;
}

}  // namespace

// The logs as chunks of at most 200 entries and 4 MiB of changes, and the
// ids of the logs that are never to be sent (too large or not encodable).
struct ChangeLogChunks {
  // Chunks and their entries keep the order of the input, and no chunk is empty.
  std::vector<std::vector<cloud::PushChangeLog>> chunks;
  // pushChangeLogs marks these with kChangeLogNeverPush.
  std::vector<std::string> never;
};

// Fills one open chunk at a time and closes it when the next log would break a limit. Sizes are
// measured on the encoded changes, so each log is encoded before it is placed.
static ChangeLogChunks buildChangeLogChunks(const std::vector<domain::TaskChangeLog>& logs) {
  ChangeLogChunks out;
  std::vector<cloud::PushChangeLog> open;
  size_t bytes = 0;
  for (const auto& l : logs) {
    std::string text;
    // A log that cannot be encoded is set aside alone; the others in the listing are still sent.
    try {
      model::OJson enc = l.Changes;
      text = base::GoJson(enc);
    } catch (const std::exception&) {
      out.never.push_back(l.ID);
      continue;
    }
    // Missing changes go out as an empty array. The replacement also keeps empty text, which is
    // not valid JSON, away from the parse below.
    if (text.empty() || text == "null") text = "[]";
    if (text.size() > kLogBytes) {
      out.never.push_back(l.ID);
      continue;
    }
    // With 3.5 MiB open, a log of 0.7 MiB closes the chunk first, while a sum of exactly 4 MiB
    // still fits. Testing for an empty chunk in the byte rule avoids closing one with nothing in
    // it.
    if (open.size() >= kLogChunk || (!open.empty() && bytes + text.size() > kLogChunkBytes)) {
      out.chunks.push_back(std::move(open));
      // A moved-from vector has no guaranteed content, so it is cleared before being filled again.
      open.clear();
      bytes = 0;
    }
    cloud::PushChangeLog p;
    p.uuid = l.ID;
    p.entity_type = l.EntityType;
    p.entity_uuid = l.TaskUUID;
    // entity_uuid is filled for every type, task_uuid only when the entity is a task.
    p.task_uuid = l.EntityType == domain::kEntityTask ? l.TaskUUID : "";
    p.changes = model::Json::parse(text);
    p.source = l.Source;
    p.operator_ = l.Operator;
    p.platform = l.Platform;
    p.created_at = l.CreatedAt;
    bytes += text.size();
    open.push_back(std::move(p));
  }
  if (!open.empty()) out.chunks.push_back(std::move(open));
  return out;
}

// Works through a single listing of up to 500 edges, at most 25 requests. Each return path first
// calls fillCountSignals, so the result carries its counts on failure too; a new return must do
// the same.
base::Status SyncService::pushEdges(const base::Ctx& ctx, std::string_view owner, bool seed, SyncResult& res,
                                    const SyncOptions& opts) {
  auto log = tclog::WithContext(ctx);
  if (edgeUnsupportedThisRun_) {
    fillCountSignals(ctx, res);
    return {};
  }
  auto edges = repo_->ListPendingSyncDependencies(ctx, opts.All, 500);
  if (!edges) {
    log.Error("sync: list pending edges failed", "error", edges.error());
    fillCountSignals(ctx, res);
    return base::Fail(edges.error());
  }
  if (edges->empty()) {
    fillCountSignals(ctx, res);
    return {};
  }
  const auto total = static_cast<int64_t>(edges->size());
  // Rounds up: 41 edges make 3 batches.
  const int64_t batchTotal = (total + kEdgeChunk - 1) / kEdgeChunk;
  emitPhase(ctx, opts, "edges", total, batchTotal);
  int64_t rejectedTotal = 0;
  for (size_t p = 0; p < edges->size(); p += kEdgeChunk) {
    const int64_t chunkNo = static_cast<int64_t>(p / kEdgeChunk) + 1;
    const auto start = std::chrono::steady_clock::now();
    cloud::PushRequest req;
    req.seed = seed;
    // Holds pointers into the listing, which must therefore not change while the chunk is handled.
    std::map<std::string, const domain::SyncDependency*> inChunk;
    for (size_t i = p; i < std::min(edges->size(), p + kEdgeChunk); ++i) {
      const auto& e = (*edges)[i];
      // A deleted edge is sent like the others, with its deletion time reduced to a flag.
      req.edges.push_back({e.TaskUUID, e.DependsOnUUID, e.Type, e.DeletedAtMS.has_value(), wireStampOf(e.HLC),
                           e.ChangeID});
      inChunk[edgeKey(e.TaskUUID, e.DependsOnUUID)] = &e;
    }
    auto resp = transport_->PushTasks(ctx, owner, req);
    // Edges are sent without the retry helper, so one failed request ends the phase. Chunks
    // handled before it keep their marks.
    if (!resp) {
      fillCountSignals(ctx, res);
      return base::Fail(resp.error());
    }
    // Checked before any marking, so the edges of this chunk are neither synced nor blocked. The
    // flag makes later calls on this service skip the phase.
    if (!resp->edge_supported) {
      res.EdgeSyncUnsupported = true;
      edgeUnsupportedThisRun_ = true;
      log.Warn("sync: server does not support edge sync", "pending", total);
      break;
    }
    std::vector<domain::SyncDependency> synced;
    if (resp->edge_accepted) {
      for (const auto& a : *resp->edge_accepted) {
        auto it = inChunk.find(edgeKey(a.task_uuid, a.depends_on_uuid));
        if (it == inChunk.end()) {
          log.Warn("sync: server accepted an edge not in this chunk", "task_uuid", a.task_uuid, "depends_on_uuid",
                   a.depends_on_uuid);
          continue;
        }
        // The listed edge itself is handed on, with the change id that was sent.
        synced.push_back(*it->second);
      }
    }
    if (auto st = repo_->MarkDependenciesSynced(ctx, synced); !st) {
      log.Error("sync: mark edges synced failed", "error", st.error());
      fillCountSignals(ctx, res);
      return st;
    }
    res.EdgesPushed += static_cast<int64_t>(synced.size());
    int64_t failed = 0;
    std::map<std::string, std::vector<domain::SyncDependency>> blocked;
    if (resp->edge_rejected) {
      for (const auto& r : *resp->edge_rejected) {
        // The total and the reasons count every refusal in the answer, while `failed` counts only
        // edges of this chunk.
        ++rejectedTotal;
        ++res.EdgeRejectedReasons[r.reason];
        auto it = inChunk.find(edgeKey(r.task_uuid, r.depends_on_uuid));
        if (it == inChunk.end()) continue;
        ++failed;
        // An end the server does not know yet may arrive later: that edge stays pending.
        if (r.reason != "endpoint_not_found") blocked[r.reason].push_back(*it->second);
      }
    }
    // Grouped because MarkDependenciesBlocked takes one reason per call.
    for (const auto& [reason, list] : blocked) {
      if (auto st = repo_->MarkDependenciesBlocked(ctx, list, reason); !st) {
        log.Error("sync: mark edges blocked failed", "error", st.error());
        fillCountSignals(ctx, res);
        return st;
      }
    }
    SyncBatchPayload batch;
    batch.Phase = "edges";
    batch.Index = chunkNo;
    batch.BatchTotal = batchTotal;
    // A running total of accepted edges, so it ends below the phase total when some are refused.
    batch.Done = res.EdgesPushed;
    batch.OK = static_cast<int64_t>(synced.size());
    batch.Failed = failed;
    batch.ElapsedMS = msSince(start);
    emitSyncBatch(ctx, opts, std::move(batch));
  }
  fillCountSignals(ctx, res);
  log.Info("sync: edges pushed", "pushed", res.EdgesPushed, "rejected", rejectedTotal, "unsupported",
           res.EdgeSyncUnsupported);
  return {};
}

// Lists, sends and marks in rounds, since one listing holds at most 500 logs; 20 rounds bound a
// call at 10,000 listed entries. With PushOnly there is one round, limited to logs of the tasks in
// res.Accepted, so the task push must have filled that list first.
base::Status SyncService::pushChangeLogs(const base::Ctx& ctx, std::string_view owner, SyncResult& res,
                                         const SyncOptions& opts) {
  auto log = tclog::WithContext(ctx);
  if (logUnsupportedThisRun_) {
    fillLogSignals(ctx, res);
    res.LogSyncUnsupported = true;
    return {};
  }
  // Read once for all rounds; a capability noted from an answer below does not change what this
  // call lists.
  const bool allTypes = logEntityCapable(ctx);
  int64_t counted = 0;
  if (!opts.PushOnly) {
    auto n = allTypes ? repo_->CountPendingChangeLogs(ctx) : repo_->CountPendingChangeLogsForTasks(ctx);
    // A failed count is not fatal: the first listing's size then serves as the total.
    counted = n ? *n : 0;
  }
  const int rounds = opts.PushOnly ? 1 : 20;
  int64_t batchTotal = 0;
  int64_t runningChunk = 0;
  for (int round = 0; round < rounds; ++round) {
    base::Result<std::vector<domain::TaskChangeLog>> listed;
    if (opts.PushOnly) {
      std::vector<std::string> accepted;
      for (const auto& a : res.Accepted) accepted.push_back(a.uuid);
      if (accepted.empty()) {
        fillLogSignals(ctx, res);
        return {};
      }
      listed = repo_->ListPendingChangeLogsForTasks(ctx, accepted, 500);
    } else if (allTypes) {
      listed = repo_->ListPendingChangeLogs(ctx, 500);
    } else {
      listed = repo_->ListPendingChangeLogsOfType(ctx, domain::kEntityTask, 500);
    }
    if (!listed) {
      log.Error("sync: list pending change logs failed", "error", listed.error());
      fillLogSignals(ctx, res);
      return base::Fail(listed.error());
    }
    if (listed->empty()) break;
    if (round == 0) {
      const int64_t total = std::max(counted, static_cast<int64_t>(listed->size()));
      batchTotal = logBatchTotal(total);
      emitPhase(ctx, opts, "logs", total, batchTotal);
    }
    ChangeLogChunks built = buildChangeLogChunks(*listed);
    if (!built.never.empty()) {
      // Done before anything is sent, so these marks hold even if a request then fails.
      if (auto st = repo_->MarkChangeLogsPushed(ctx, built.never, domain::kChangeLogNeverPush); !st) {
        log.Error("sync: mark oversized change logs failed", "error", st.error());
        fillLogSignals(ctx, res);
        return st;
      }
      log.Warn("sync: change log oversized, skipped permanently", "count", built.never.size());
    }
    if (built.chunks.empty()) break;
    for (size_t c = 0; c < built.chunks.size(); ++c) {
      const auto start = std::chrono::steady_clock::now();
      cloud::PushRequest req;
      req.change_logs = built.chunks[c];
      std::set<std::string> inChunk;
      for (const auto& l : req.change_logs) inChunk.insert(l.uuid);
      // Unlike the split resend, this call also waits out an unreachable server. The 0 and the
      // empty duration select the default limits, and the chunk number restarts in each round.
      auto resp = pushChunkWithRetry(ctx, owner, static_cast<int64_t>(c) + 1, true, 0, {}, req);
      if (!resp) {
        log.Error("sync: push change logs failed", "round", round, "chunk", c + 1, "count", req.change_logs.size(),
                  "error", resp.error());
        fillLogSignals(ctx, res);
        return base::Fail(resp.error());
      }
      // Nothing from this chunk is marked, but chunks accepted earlier in the call stay marked.
      if (!resp->log_supported) {
        logUnsupportedThisRun_ = true;
        res.LogSyncUnsupported = true;
        log.Warn("sync: server does not support change log sync", "round", round, "count", listed->size());
        fillLogSignals(ctx, res);
        return {};
      }
      std::vector<std::string> done;
      if (resp->log_accepted) {
        for (const auto& a : *resp->log_accepted) {
          if (inChunk.contains(a.uuid))
            done.push_back(a.uuid);
          else
            log.Warn("sync: server accepted a change log not in this chunk", "uuid", a.uuid);
        }
      }
      if (!done.empty()) {
        // Pushed logs carry the current time as their mark. Refused ones get no mark here, so a
        // later round may list them again.
        if (auto st = repo_->MarkChangeLogsPushed(ctx, done, nowMs()); !st) {
          log.Error("sync: mark change logs pushed failed", "count", done.size(), "error", st.error());
          fillLogSignals(ctx, res);
          return st;
        }
      }
      // Only a warning, because the logs of this chunk are already marked by now.
      if (auto st = noteLogEntityCapability(ctx, resp->log_entity_supported); !st)
        log.Warn("sync: note log entity capability failed", "error", st.error());
      res.LogsPushed += static_cast<int64_t>(done.size());
      int64_t failed = 0;
      if (resp->log_rejected)
        for (const auto& r : *resp->log_rejected) failed += inChunk.contains(r.uuid) ? 1 : 0;
      SyncBatchPayload batch;
      batch.Phase = "logs";
      // Counts across rounds, unlike `c`.
      batch.Index = ++runningChunk;
      batch.BatchTotal = batchTotal;
      batch.Done = res.LogsPushed;
      batch.OK = static_cast<int64_t>(done.size());
      batch.Failed = failed;
      batch.ElapsedMS = msSince(start);
      emitSyncBatch(ctx, opts, std::move(batch));
      if (resp->log_rejected && !resp->log_rejected->empty())
        log.Warn("sync: change logs rejected", "count", resp->log_rejected->size());
    }
  }
  fillLogSignals(ctx, res);
  log.Info("sync: change logs pushed", "pushed", res.LogsPushed, "pending", res.PendingLogs);
  return {};
}

// Handles one listing of up to 500 comments in chunks of 20, marking oversized ones locally and
// the rest by the server's verdict. As with edges, every return path calls fillCountSignals first.
base::Status SyncService::pushComments(const base::Ctx& ctx, std::string_view owner, SyncResult& res,
                                       const SyncOptions& opts) {
  auto log = tclog::WithContext(ctx);
  if (commentUnsupportedThisRun_) {
    fillCountSignals(ctx, res);
    return {};
  }
  auto listed = commentEntityCapable(ctx) ? repo_->ListPendingSyncComments(ctx, 500)
                                          : repo_->ListPendingSyncCommentsOfType(ctx, domain::kEntityTask, 500);
  if (!listed) {
    log.Error("sync: list pending comments failed", "error", listed.error());
    fillCountSignals(ctx, res);
    return base::Fail(listed.error());
  }
  if (listed->empty()) {
    fillCountSignals(ctx, res);
    return {};
  }
  const auto total = static_cast<int64_t>(listed->size());
  const int64_t batchTotal = (total + kCommentChunk - 1) / kCommentChunk;
  emitPhase(ctx, opts, "comments", total, batchTotal);
  int64_t processed = 0;
  int64_t rejectedTotal = 0;
  ReasonCounts reasons;
  for (size_t p = 0; p < listed->size(); p += kCommentChunk) {
    const auto start = std::chrono::steady_clock::now();
    const size_t end = std::min(listed->size(), p + kCommentChunk);
    cloud::PushRequest req;
    std::vector<domain::SyncedComment> skip;
    // Maps comment id to the change id that was sent, so the marks below name that change.
    std::map<std::string, std::string> sent;
    for (size_t i = p; i < end; ++i) {
      const auto& b = (*listed)[i];
      // Content of exactly 4096 bytes is still sent; one byte more and the comment is marked
      // skipped without reaching the server.
      if (b.Comment.Content.size() > kCommentBytes) {
        skip.push_back({b.Comment.ID, b.ChangeID});
        continue;
      }
      cloud::PushComment c;
      c.c.uuid = b.Comment.ID;
      c.c.entity_type = b.Comment.EntityType;
      c.c.entity_uuid = b.Comment.TaskUUID;
      c.c.task_uuid = b.Comment.EntityType == domain::kEntityTask ? b.Comment.TaskUUID : "";
      c.c.content = b.Comment.Content;
      c.c.edit_count = b.Comment.EditCount;
      c.c.deleted = b.Comment.Deleted != 0;
      c.c.hlc = wireStampOf(b.HLC);
      c.client_change_id = b.ChangeID;
      c.created_at_ms = b.Comment.CreatedAt;
      c.updated_at_ms = b.Comment.UpdatedAt;
      sent[c.c.uuid] = b.ChangeID;
      req.comments.push_back(std::move(c));
    }
    // A chunk made up only of oversized comments is marked here, sends no request and still
    // reports its batch event.
    if (!skip.empty()) {
      if (auto st = repo_->MarkCommentsSkipped(ctx, skip); !st) {
        fillCountSignals(ctx, res);
        return st;
      }
    }
    // Skipped comments count as processed, so 45 comments report 20, 40 and 45 whatever the
    // verdicts.
    processed += static_cast<int64_t>(end - p);
    SyncBatchPayload batch;
    batch.Phase = "comments";
    batch.Index = static_cast<int64_t>(p / kCommentChunk) + 1;
    batch.BatchTotal = batchTotal;
    batch.Done = processed;
    if (!req.comments.empty()) {
      auto resp = transport_->PushTasks(ctx, owner, req);
      if (!resp) {
        fillCountSignals(ctx, res);
        return base::Fail(resp.error());
      }
      // Returns before any verdict is recorded and without a batch event; comments already marked
      // as skipped stay so.
      if (!resp->comment_supported) {
        commentUnsupportedThisRun_ = true;
        res.CommentSyncUnsupported = true;
        fillCountSignals(ctx, res);
        return {};
      }
      std::vector<domain::SyncedComment> synced, tooLarge;
      if (resp->comment_accepted) {
        for (const auto& a : *resp->comment_accepted) {
          auto it = sent.find(a.uuid);
          // Both conditions are needed: the entry's own accepted flag, and an id that was part of
          // this request.
          if (a.v.accepted && it != sent.end()) synced.push_back({a.uuid, it->second});
        }
      }
      if (resp->comment_rejected) {
        for (const auto& r : *resp->comment_rejected) {
          ++batch.RejectedReasons[r.v.reason];
          ++reasons[r.v.reason];
          ++rejectedTotal;
          auto it = sent.find(r.uuid);
          // Only this reason leads to a skip mark. Comments refused for other reasons are counted
          // but not marked here.
          if (r.v.reason == "content_too_large" && it != sent.end()) tooLarge.push_back({r.uuid, it->second});
        }
        batch.Failed = static_cast<int64_t>(resp->comment_rejected->size());
      }
      if (auto st = repo_->MarkCommentsSynced(ctx, synced); !st) {
        fillCountSignals(ctx, res);
        return st;
      }
      if (auto st = repo_->MarkCommentsSkipped(ctx, tooLarge); !st) {
        fillCountSignals(ctx, res);
        return st;
      }
      // The comments are already marked, so a failure to note the capability does not end the
      // push.
      if (auto st = noteCommentEntityCapability(ctx, resp->comment_entity_supported); !st)
        log.Warn("sync: note comment entity capability failed", "error", st.error());
      res.CommentsPushed += static_cast<int64_t>(synced.size());
      batch.OK = static_cast<int64_t>(synced.size());
    }
    batch.ElapsedMS = msSince(start);
    emitSyncBatch(ctx, opts, std::move(batch));
  }
  // Filled in after the last chunk, so an early return leaves these result fields untouched. The
  // log text joins the reasons as "x:2,y:1".
  if (rejectedTotal > 0) {
    res.CommentRejected = rejectedTotal;
    res.CommentRejectedReasons = reasons;
    std::string text;
    for (const auto& [r, n] : reasons) text += (text.empty() ? "" : ",") + r + ":" + std::to_string(n);
    log.Warn("sync: some comments rejected", "count", rejectedTotal, "reasons", text);
  }
  fillCountSignals(ctx, res);
  return {};
}

}  // namespace vostrel::sync
