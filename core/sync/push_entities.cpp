// Tags, teammates and entity tags: pushed in chunks of 20 beside the tasks,
// each marked synced only while its change id (or stamp) is the one sent.
#include <chrono>
#include <map>

#include "core/cloud/errors.h"
#include "core/sync/push_parts.h"
#include "core/sync/sync_service.h"
#include "core/tclog/tclog.h"

namespace vostrel::sync {

namespace {

constexpr size_t kEntityChunk = 20;

// An entity tag is identified by these three parts together, for example "task/u1/g1". The request
// and the verdicts must build the key in the same order for an answer to be matched.
std::string entityKey(std::string_view type, std::string_view uuid, std::string_view tag) {
  return std::string(type) + "/" + std::string(uuid) + "/" + std::string(tag);
}

// 45 items give chunks of 20, 20 and 5, and an empty list gives none. The items are copied, so
// pointers into a chunk depend on the returned vector and not on the input.
template <class T>
std::vector<std::vector<T>> chunksOf(const std::vector<T>& all) {
  std::vector<std::vector<T>> out;
  for (size_t p = 0; p < all.size(); p += kEntityChunk)
    out.emplace_back(all.begin() + static_cast<std::ptrdiff_t>(p),
                     all.begin() + static_cast<std::ptrdiff_t>(std::min(all.size(), p + kEntityChunk)));
  return out;
}

cloud::PushRequest tagRequest(const std::vector<domain::SyncTagBundle>& chunk) {
  cloud::PushRequest req;
  for (const auto& t : chunk)
    req.tags.push_back({{t.UUID, t.Name, t.Color, t.DeletedAtMS, wireStampOf(t.HLC)}, t.CreatedAtMS, t.UpdatedAtMS});
  return req;
}

}  // namespace

// True tells the caller to stop because the server does not carry tags, false to go on, and an
// error that marking failed. Rejected tags do not make the call fail; they are logged and left
// unmarked.
base::Result<bool> SyncService::applyTagChunk(const base::Ctx& ctx, const cloud::PushResponse& resp,
                                              const std::vector<domain::SyncTagBundle>& chunk) {
  auto log = tclog::WithContext(ctx);
  // An absent list is not the same as an empty one: an empty list carries no verdicts, marks
  // nothing and lets the caller continue.
  if (!resp.tags) {
    log.Warn("sync: 服务端不支持标签同步，保留 pending");
    return true;
  }
  std::map<std::string, std::string> sent;
  for (const auto& t : chunk) sent[t.UUID] = t.ChangeID;
  std::vector<domain::SyncedTag> acks;
  int64_t deleted = 0, rejected = 0;
  for (const auto& v : *resp.tags) {
    auto it = sent.find(v.t.uuid);
    // Verdicts on tags that were not in this chunk are ignored, as there is no sent change id to
    // acknowledge them with.
    if (it == sent.end()) continue;
    if (!v.v.accepted) {
      ++rejected;
      log.Warn("sync: 服务端拒绝标签", "uuid", v.t.uuid, "reason", v.v.reason);
      continue;
    }
    // Pairs the change id that was sent with the name, color, deletion time and stamp from the
    // answer, so the repository receives the server's version of the tag.
    acks.push_back({v.t.uuid, it->second, v.t.name, v.t.color, v.t.deleted_at_ms, stampOfWire(v.t.hlc)});
    if (v.t.deleted_at_ms && *v.t.deleted_at_ms > 0) ++deleted;
  }
  log.Info("sync: tags pushed", "pushed", chunk.size(), "accepted", acks.size(), "deleted", deleted, "rejected",
           rejected, "applied", acks.size());
  if (!acks.empty() && tagRepo_) {
    if (auto st = tagRepo_->MarkTagsSynced(ctx, acks); !st) return base::Fail(st.error());
  }
  return false;
}

// Works in two passes: chunks that found the server unreachable are set aside when deferral is on,
// and tried once more after the others. In the first pass any other error ends the stage, with
// earlier chunks already marked. In the second, failures are only logged and their tags stay
// pending.
base::Status SyncService::pushPendingTags(const base::Ctx& ctx, std::string_view owner,
                                          const std::vector<domain::SyncTagBundle>& tags, const SyncOptions& opts) {
  if (tags.empty()) return {};
  auto log = tclog::WithContext(ctx);
  const auto chunks = chunksOf(tags);
  const auto batchTotal = static_cast<int64_t>(chunks.size());
  emitPhase(ctx, opts, "tags", static_cast<int64_t>(tags.size()), batchTotal);
  int64_t done = 0;
  // Sends the answer's batch event; the tags of the chunk answered accepted or not.
  auto report = [&](const cloud::PushResponse& resp, const std::vector<domain::SyncTagBundle>& chunk, int64_t index,
                    int64_t elapsed) {
    std::map<std::string, bool> inChunk;
    for (const auto& t : chunk) inChunk[t.UUID] = true;
    int64_t ok = 0, failed = 0;
    // Dereferences resp.tags without a check, so report may run only after applyTagChunk has
    // returned false for the same answer.
    for (const auto& v : *resp.tags) {
      if (!inChunk.contains(v.t.uuid)) continue;
      (v.v.accepted ? ok : failed) += 1;
    }
    // Rejected tags count as done too, unlike in the task batches, where Done follows the accepted
    // ones.
    done += ok + failed;
    SyncBatchPayload batch;
    batch.Phase = "tags";
    batch.Index = index;
    batch.BatchTotal = batchTotal;
    batch.Done = done;
    batch.OK = ok;
    batch.Failed = failed;
    batch.ElapsedMS = elapsed;
    emitSyncBatch(ctx, opts, std::move(batch));
  };
  // Holds pointers into chunks, which is const and outlives this list. The original chunk number
  // is kept, so a late batch event still carries its own index.
  std::vector<std::pair<int64_t, const std::vector<domain::SyncTagBundle>*>> setAside;
  for (size_t i = 0; i < chunks.size(); ++i) {
    const int64_t chunkNo = static_cast<int64_t>(i) + 1;
    const auto start = std::chrono::steady_clock::now();
    auto resp = pushChunkWithRetry(ctx, owner, chunkNo, !opts.DeferChunkFailure, 0, {}, tagRequest(chunks[i]));
    const int64_t elapsed = msSince(start);
    if (!resp) {
      if (!opts.DeferChunkFailure || !resp.error().is(cloud::ErrUnreachable)) return base::Fail(resp.error());
      setAside.emplace_back(chunkNo, &chunks[i]);
      log.Warn("sync: tags chunk deferred", "chunk", chunkNo, "count", chunks[i].size(), "elapsed", elapsed, "error",
               resp.error());
      continue;
    }
    auto stop = applyTagChunk(ctx, *resp, chunks[i]);
    if (!stop) return base::Fail(stop.error());
    if (*stop) return {};  // the server does not carry tags: the rest stays pending
    log.Info("sync: tags chunk ok", "chunk", chunkNo, "count", chunks[i].size(), "elapsed", elapsed);
    report(*resp, chunks[i], chunkNo, elapsed);
  }
  // Receives true here whatever the options say, since no further pass follows.
  for (const auto& [chunkNo, chunk] : setAside) {
    const auto start = std::chrono::steady_clock::now();
    auto resp = pushChunkWithRetry(ctx, owner, chunkNo, true, 0, {}, tagRequest(*chunk));
    const int64_t elapsed = msSince(start);
    if (!resp) {
      log.Warn("sync: tags chunk deferred (gave up)", "count", chunk->size(), "elapsed", elapsed, "error",
               resp.error());
      continue;
    }
    auto stop = applyTagChunk(ctx, *resp, *chunk);
    if (!stop) {
      log.Warn("sync: apply pushed tags failed on deferred chunk", "count", chunk->size(), "error", stop.error());
      continue;
    }
    // Support may turn out to be missing only now; the remaining chunks would get the same answer.
    if (*stop) break;
    report(*resp, *chunk, chunkNo, elapsed);
  }
  return {};
}

// There is no second pass here: the first chunk that fails ends the stage with its error. No
// options are taken either, so progress shows only in the log.
base::Status SyncService::pushPendingTeammates(const base::Ctx& ctx, std::string_view owner,
                                               const std::vector<domain::SyncTeammateBundle>& mates) {
  if (mates.empty()) return {};
  auto log = tclog::WithContext(ctx);
  int64_t done = 0;
  const auto chunks = chunksOf(mates);
  for (size_t i = 0; i < chunks.size(); ++i) {
    const int64_t chunkNo = static_cast<int64_t>(i) + 1;
    const auto start = std::chrono::steady_clock::now();
    cloud::PushRequest req;
    std::map<std::string, std::string> sent;
    for (const auto& m : chunks[i]) {
      req.teammates.push_back(
          {{m.UUID, m.Nickname, m.Email, m.Phone, m.Remark, m.AccountID, wireStampOf(m.HLC)}, m.CreatedAtMS, m.UpdatedAtMS});
      // Keeps the change id as it was when the request was built, to be returned with the
      // acknowledgement.
      sent[m.UUID] = m.ChangeID;
    }
    auto resp = pushChunkWithRetry(ctx, owner, chunkNo, true, 0, {}, req);
    if (!resp) return base::Fail(resp.error());
    // Missing support is not an error: the function returns success, and this chunk and the later
    // ones stay pending.
    if (!resp->teammates) {
      log.Warn("sync: 服务端不支持成员同步，保留 pending");
      return {};
    }
    std::vector<domain::SyncedTeammate> acks;
    int64_t rejected = 0;
    for (const auto& v : *resp->teammates) {
      auto it = sent.find(v.t.uuid);
      if (it == sent.end()) continue;
      if (!v.v.accepted) {
        ++rejected;
        log.Warn("sync: 服务端拒绝成员", "uuid", v.t.uuid, "reason", v.v.reason);
        continue;
      }
      // Acknowledges the sent change id together with the field values and the stamp from the
      // answer.
      acks.push_back({v.t.uuid, it->second, v.t.nickname, v.t.email, v.t.phone, v.t.remark, v.t.account_id,
                      stampOfWire(v.t.hlc)});
    }
    log.Info("sync: teammates pushed", "pushed", chunks[i].size(), "accepted", acks.size(), "rejected", rejected,
             "applied", acks.size());
    if (!acks.empty() && teammateRepo_) {
      if (auto st = teammateRepo_->MarkTeammatesSynced(ctx, acks); !st) return st;
    }
    // Accepted and rejected teammates both count as handled; verdicts on unknown uuids were
    // skipped above and do not.
    done += static_cast<int64_t>(acks.size()) + rejected;
    log.Info("sync: teammates chunk ok", "chunk", chunkNo, "count", chunks[i].size(), "accepted", acks.size(),
             "rejected", rejected, "done", done, "elapsed", msSince(start));
  }
  return {};
}

// Lists its own rows when called, whereas tags and teammates are handed in by the caller. No
// capability is checked first; whether the server takes entity tags is learned from its first
// answer.
base::Status SyncService::pushPendingEntityTags(const base::Ctx& ctx, std::string_view owner) {
  if (!entityTagRepo_) return {};
  auto log = tclog::WithContext(ctx);
  // At most 500 rows are taken in one push, which makes up to 25 chunks; anything beyond that
  // stays pending.
  auto pending = entityTagRepo_->ListPendingSyncEntityTags(ctx, 500);
  if (!pending) return base::Fail(pending.error());
  const auto chunks = chunksOf(*pending);
  for (size_t i = 0; i < chunks.size(); ++i) {
    const int64_t chunkNo = static_cast<int64_t>(i) + 1;
    cloud::PushRequest req;
    // The pointers lead into chunks[i], which does not change while the answer is processed.
    std::map<std::string, const domain::SyncEntityTagBundle*> sent;
    for (const auto& e : chunks[i]) {
      req.entity_tags.push_back({e.EntityType, e.EntityUUID, e.TagUUID, e.DeletedAtMS, wireStampOf(e.HLC)});
      sent[entityKey(e.EntityType, e.EntityUUID, e.TagUUID)] = &e;
    }
    auto resp = pushChunkWithRetry(ctx, owner, chunkNo, true, 0, {}, req);
    if (!resp) return base::Fail(resp.error());
    if (!resp->entity_tags) {
      log.Warn("sync: 服务端不支持边通道，保留 pending", "count", chunks[i].size());
      return {};
    }
    std::vector<domain::SyncedEntityTag> acks;
    for (const auto& v : *resp->entity_tags) {
      auto it = sent.find(entityKey(v.t.entity_type, v.t.entity_uuid, v.t.tag_uuid));
      // Rejected and unknown entries are passed over without a log line, though the verdict count
      // logged below includes them.
      if (it == sent.end() || !v.v.accepted) continue;
      // All four values come from the sent row and none from the answer. The sent stamp does the
      // work that the change id does for tags: it shows which version was acknowledged.
      acks.push_back({it->second->EntityType, it->second->EntityUUID, it->second->TagUUID, it->second->HLC});
    }
    if (auto st = entityTagRepo_->MarkEntityTagsSynced(ctx, acks); !st) return st;
    log.Info("sync: entity tags chunk ok", "chunk", chunkNo, "count", chunks[i].size(), "verdicts",
             resp->entity_tags->size());
  }
  return {};
}

}  // namespace vostrel::sync
