// The pull: pages of the four channels after the stored cursors, each page
// checked for plausible sequence numbers before anything of it is applied;
// tasks merged field by field with the local copy; the tag, teammate and
// entity-tag lists applied once the pull has ended.
#include <algorithm>
#include <chrono>

#include "core/domain/funcs.h"
#include "core/sync/field_codec.h"
#include "core/sync/push_parts.h"
#include "core/sync/sync_service.h"
#include "core/tclog/tclog.h"

namespace vostrel::sync {

namespace {

model::Json orNull(const std::optional<int64_t>& v) {
  return v ? model::Json(*v) : model::Json(nullptr);
}

// The fields a parent's roll-up reads from its children, and the two that
// make a task a child of another or none.
bool isRollUpKey(const std::string& key) {
  return key == "parent_uuid" || key == "deleted_at_ms" || key == "status" || key == "points_centi" ||
         key == "progress" || key == "start_date_ms" || key == "due_date_ms" || key == "completed_at_ms";
}

int64_t maxSeq(const auto& rows) {
  // No rows give 0, so callers test for an empty list before they hold a cursor against this.
  int64_t m = 0;
  for (const auto& r : rows) m = std::max(m, r.seq);
  return m;
}

}  // namespace

SyncValues pullTaskToValues(const cloud::PullTask& t) {
  SyncValues v = SyncValues::object();
  v["title"] = t.title;
  v["description"] = t.description;
  v["status"] = t.status;
  v["priority"] = t.priority;
  v["star"] = t.star;
  v["sort_order"] = t.sort_order;
  v["created_at_ms"] = t.created_at_ms;
  v["updated_at_ms"] = t.updated_at_ms;
  v["progress"] = t.progress;
  // A missing date is sent into the merge as null, not left out: an absent key would keep the
  // local date, while a null with a winning stamp clears it.
  v["start_date_ms"] = orNull(t.start_date_ms);
  v["due_date_ms"] = orNull(t.due_date_ms);
  v["completed_at_ms"] = orNull(t.completed_at_ms);
  v["deleted_at_ms"] = orNull(t.deleted_at_ms);
  v["parent_uuid"] = t.parent_uuid ? model::Json(*t.parent_uuid) : model::Json(nullptr);
  // These four are left out when the row does not carry them, so the merge keeps the local value
  // instead of clearing it.
  if (t.date_lock) v["date_lock"] = *t.date_lock;
  if (t.points_centi) v["points_centi"] = *t.points_centi;
  if (t.assignee_uuid) v["assignee_uuid"] = *t.assignee_uuid;
  if (t.tag_uuids) v["tag_uuids"] = normalizeTagUUIDs(*t.tag_uuids);
  return v;
}

base::Result<domain::SyncTaskBundle> bundleFromPullTask(const base::Ctx& ctx, const cloud::PullTask& t,
                                                        const SyncValues& values) {
  domain::SyncTaskBundle b;
  b.Task.UUID = t.uuid;
  b.Task.CreatedAt = t.created_at_ms;
  b.Task.UpdatedAt = t.updated_at_ms;
  // Starting values for a row without points_centi: ApplySyncValues skips the missing key and
  // these two stay, in step with each other at 10 hundredths.
  b.Task.PointsCenti = 10;
  b.Task.Points = 0.1;
  const auto all = syncFieldList();
  // The full list goes to both apply functions; each takes its own keys and lets the other's pass.
  if (auto st = ApplySyncValues(ctx, &b.Task, values, all); !st) return base::Fail(st.error());
  b.Tree.TaskUUID = t.uuid;
  b.Tree.RootTaskUUID = t.root_uuid;
  b.Tree.Depth = t.depth;
  b.Tree.SortOrder = t.sort_order;
  if (auto st = ApplySyncTreeValues(&b.Tree, values, all); !st) return base::Fail(st.error());
  if (t.display_id) b.Tree.DisplayID = *t.display_id;
  auto id = domain::NewNanoID();
  if (!id) return base::Fail(id.error());
  // TagUUIDs stays unset when the row carries no tag list, which is distinct from a list that is
  // empty.
  if (t.tag_uuids) b.TagUUIDs = normalizeTagUUIDs(*t.tag_uuids);
  b.Meta.HLC = stampOfWire(t.hlc);
  b.Meta.FieldHLC = t.field_hlc;
  // A task first seen through a pull starts in state 0; the merge path in applyPulled keeps the
  // state of the local row instead.
  b.Meta.State = 0;
  b.Meta.ChangeID = *id;
  return b;
}

base::Status SyncService::applyPulled(const base::Ctx& ctx, const cloud::PullTask& t, bool assigneeOn,
                                      std::vector<std::string>& rollUp) {
  auto log = tclog::WithContext(ctx);
  if (t.purged_at_ms >= 1) {
    // The parent of a purged task loses a child.
    auto gone = repo_->LoadLocalForSync(ctx, t.uuid);
    if (!gone) return base::Fail(gone.error());
    // Must be read before the purge, while the local row still tells its parent. A task that is
    // not held locally adds nothing here.
    if (*gone && (*gone)->Tree.ParentTaskUUID) rollUp.push_back(*(*gone)->Tree.ParentTaskUUID);
    auto n = repo_->PurgeLocalTask(ctx, t.uuid);
    if (!n) return base::Fail(n.error());
    log.Info("sync: purged local task", "uuid", t.uuid, "purged_at_ms", t.purged_at_ms);
    return {};
  }
  SyncValues remote = pullTaskToValues(t);
  if (!assigneeOn) {
    auto it = remote.find("assignee_uuid");
    // Without the assignee capability an empty assignee is dropped from the row. Left in, it would
    // clear a local assignee whenever its stamp won or tied. A non-empty one still takes part in
    // the merge.
    if (it != remote.end() && it->is_string() && it->get<std::string>().empty()) remote.erase(it);
  }
  auto local = repo_->LoadLocalForSync(ctx, t.uuid);
  if (!local) return base::Fail(local.error());
  // Nothing local to merge with: the row is taken whole, with its own stamps.
  if (!*local) {
    auto b = bundleFromPullTask(ctx, t, remote);
    if (!b) return base::Fail(b.error());
    if (auto st = repo_->ApplyRemoteTask(ctx, *b); !st) return st;
    rollUp.push_back(t.uuid);
    return {};
  }
  // Refers into `local`, which has to outlive it; the bundle to be stored is built from copies.
  const domain::SyncTaskBundle& have = **local;
  SyncValues mine = TaskToSyncValues(have.Task);
  // Parent, sort order and tags live outside the task record, so they are added by hand. A key
  // missing from `mine` would count as absent locally and the remote value would win without a
  // look at the stamps.
  mine["parent_uuid"] = have.Tree.ParentTaskUUID ? model::Json(*have.Tree.ParentTaskUUID) : model::Json(nullptr);
  mine["sort_order"] = have.Tree.SortOrder;
  mine["tag_uuids"] = normalizeTagUUIDs(have.TagUUIDs.value_or(std::vector<std::string>{}));
  // The last argument gives ties to the remote side, so a row with the same stamps as the local
  // copy settles on the server's values.
  MergedFields merged = MergeFields(ctx, mine, have.Meta.FieldHLC, remote, t.field_hlc, true);
  // No early return here: the display id, root, depth and stamps can still differ when no field
  // value does.
  if (merged.changed.empty()) log.Info("sync: pulled row unchanged", "uuid", t.uuid);

  domain::SyncTaskBundle b;
  b.Task = have.Task;
  b.Tree = have.Tree;
  // Only the changed keys are written onto the copies, so locally kept fields stay as loaded. A
  // failure returns before the repository is touched.
  if (auto st = ApplySyncValues(ctx, &b.Task, merged.values, merged.changed); !st) return st;
  if (auto st = ApplySyncTreeValues(&b.Tree, merged.values, merged.changed); !st) return st;
  // A display id from the server replaces the local one and resets DidOffline with it.
  if (t.display_id) {
    b.Tree.DisplayID = *t.display_id;
    b.Tree.DidOffline = 0;
  }
  // Root and depth have no stamps and are not merged: the row's values are taken as they are.
  b.Tree.RootTaskUUID = t.root_uuid;
  b.Tree.Depth = t.depth;
  const bool tagsChanged = std::find(merged.changed.begin(), merged.changed.end(), "tag_uuids") != merged.changed.end();
  // Set only for a real change of the tag set. Equal tags under a newer stamp are handled after
  // the row is stored.
  if (t.tag_uuids && tagsChanged) b.TagUUIDs = tagUUIDsFromMerged(merged.values);
  b.Meta.HLC = stampOfWire(t.hlc);
  b.Meta.FieldHLC = merged.stamps;
  // Keeps the local row's state, so merging a pulled row does not alter what it says about the
  // local copy.
  b.Meta.State = have.Meta.State;
  if (auto st = repo_->ApplyRemoteTask(ctx, b); !st) return st;
  if (std::any_of(merged.changed.begin(), merged.changed.end(), isRollUpKey)) {
    rollUp.push_back(t.uuid);
    // A moved task concerns two parents. Going from A to B, the task's own uuid stands for the new
    // place and A is added here, since the stored row no longer names it.
    if (have.Tree.ParentTaskUUID && have.Tree.ParentTaskUUID != b.Tree.ParentTaskUUID)
      rollUp.push_back(*have.Tree.ParentTaskUUID);
  }

  // The tags are equal but their stamp may have moved. If the remote stamp was kept, the tag edges
  // are written again under it; if the local stamp is the newer one, the two texts differ and
  // nothing is done.
  if (t.tag_uuids && !tagsChanged) {
    auto ms = merged.stamps.find("tag_uuids");
    auto ps = t.field_hlc.find("tag_uuids");
    if (ms != merged.stamps.end() && ps != t.field_hlc.end() && !ps->second.empty() && ms->second == ps->second) {
      auto stamp = domain::ParseHLC(ctx, ps->second);
      // A stamp that does not parse fails the row here, although compareStamps accepted it as
      // text.
      if (!stamp) return base::Fail(base::Errorf("pull: 远端 tag_uuids 戳不合法: %w", stamp.error()));
      const auto tags = tagUUIDsFromMerged(merged.values).value_or(std::vector<std::string>{});
      if (auto st = repo_->ReplaceTaskTagEdges(ctx, t.uuid, tags, *stamp); !st) return st;
    }
  }
  return {};
}

base::Status SyncService::pull(const base::Ctx& ctx, std::string_view owner, const Cursors& from, int64_t limit,
                               bool rootBootstrapPending, const SyncOptions& opts, PullOutcome& out) {
  auto log = tclog::WithContext(ctx);
  const bool assigneeOn = assigneeCapable(ctx);
  emitPhase(ctx, opts, "pull", 0, 0);
  // The cursors start at the caller's values and move as pages are applied, so after an error
  // `out` shows how far each channel came.
  out.TaskSeq = from.task;
  out.EdgeSeq = from.edge;
  out.LogSeq = from.log;
  out.CommentSeq = from.comment;
  // A limit below 1 means the default of 20 pages.
  const int maxPages = opts.PullMaxRounds < 1 ? 20 : opts.PullMaxRounds;

  // An unset list means no page carried one; an empty list means the server sent one without
  // entries. The finish steps get that difference as has_value().
  std::optional<std::vector<cloud::PullTag>> tags;
  int64_t tagsHeadMS = 0;
  bool tagsHeadSupported = false;
  std::optional<std::vector<cloud::PullTeammate>> mates;
  bool matesSupported = false;
  std::optional<std::vector<cloud::EntityTagComb>> entityTags;
  bool entityTagsSupported = false;
  bool assigneeSupported = false;
  std::vector<std::string> fieldSupported;
  bool more = false;
  cloud::PullResponse last;

  // Logs the cursor pair and turns `err` into the result, for the checks that refuse a page.
  auto stop = [&](std::string_view line, std::string_view since, int64_t sinceV, std::string_view nextKey,
                  int64_t nextV, int round, base::Error err) -> base::Status {
    log.Error(line, since, sinceV, nextKey, nextV, "round", round);
    return base::Fail(std::move(err));
  };

  int pages = 0;
  while (pages < maxPages) {
    const auto started = std::chrono::steady_clock::now();
    cloud::PullRequest req;
    // Each round asks from where the previous page left `out`, so all four channels advance
    // through the same request.
    req.since_seq = out.TaskSeq;
    req.edge_since_seq = out.EdgeSeq;
    req.log_since_seq = out.LogSeq;
    req.comment_since_seq = out.CommentSeq;
    req.entity_types_supported = true;
    req.limit = limit;
    auto page = transport_->PullTasks(ctx, owner, req);
    if (!page) {
      log.Error("sync: pull failed", "since_seq", out.TaskSeq, "edge_since_seq", out.EdgeSeq, "log_since_seq",
                out.LogSeq, "round", pages, "error", page.error());
      return base::Fail(page.error());
    }
    const cloud::PullResponse& p = *page;
    // Declared in the loop body so that `ptasks` can refer to it: an absent list is then handled
    // like an empty one.
    const std::vector<cloud::PullTask> noTasks;
    const auto& ptasks = p.tasks ? *p.tasks : noTasks;

    // Task channel.
    if (p.next_seq < out.TaskSeq)
      return stop("sync: pull next_seq 回退", "since_seq", out.TaskSeq, "next_seq", p.next_seq, pages,
                  base::Error(base::Sprintf("服务端返回的 next_seq=%d 小于请求的 since_seq=%d（游标回退），已停下以免重复拉取",
                                            p.next_seq, out.TaskSeq)));
    // An empty page has to repeat the cursor it was asked with. Asked from 50 and answered with no
    // rows and 60, the changes 51 to 60 would be passed over for good.
    if (ptasks.empty() && p.next_seq != out.TaskSeq)
      return stop("sync: pull 空批却推进了 next_seq", "since_seq", out.TaskSeq, "next_seq", p.next_seq, pages,
                  base::Error(base::Sprintf("服务端返回的空批带着 next_seq=%d（请求的 since_seq=%d）—— "
                                            "空批不该推进游标，会把从未返回过的变更静默跳过，已停下",
                                            p.next_seq, out.TaskSeq)));
    // The cursor may not run ahead of the rows: with seqs 51 and 53 a next_seq of 53 passes, while
    // 60 is refused because 54 to 60 were not delivered.
    if (!ptasks.empty() && maxSeq(ptasks) < p.next_seq) {
      log.Error("sync: pull next_seq 越过本批最大 seq", "since_seq", out.TaskSeq, "next_seq", p.next_seq, "round",
                pages, "batch_max_seq", maxSeq(ptasks), "count", ptasks.size());
      return base::Fail(base::Sprintf("服务端返回的 next_seq=%d 越过本批最大 seq=%d（本批 %d 条），会把从未返回过的变更静默跳过，已停下",
                                      p.next_seq, maxSeq(ptasks), ptasks.size()));
    }
    // Edge channel.
    if (p.edge_supported) {
      if (p.edge_next_seq < out.EdgeSeq)
        return stop("sync: pull edge_next_seq 回退", "edge_since_seq", out.EdgeSeq, "edge_next_seq", p.edge_next_seq,
                    pages,
                    base::Error(base::Sprintf("服务端返回的 edge_next_seq=%d 小于请求的 edge_since_seq=%d（游标回退）",
                                              p.edge_next_seq, out.EdgeSeq)));
    } else {
      // Recorded for this run; the edge cursor stays at the value the caller gave.
      edgeUnsupportedThisRun_ = true;
    }
    // Change-log channel.
    const std::vector<cloud::PullChangeLog> noLogs;
    const auto& plogs = p.logs ? *p.logs : noLogs;
    if (p.log_supported) {
      if (p.log_next_seq < out.LogSeq)
        return stop("sync: pull log_next_seq 回退", "log_since_seq", out.LogSeq, "log_next_seq", p.log_next_seq, pages,
                    base::Error(base::Sprintf("服务端返回的 log_next_seq=%d 小于请求的 log_since_seq=%d（游标回退），已停下以免重复拉取",
                                              p.log_next_seq, out.LogSeq)));
      // The same rules as for tasks: no step back, no advance on an empty page, no advance past
      // the highest seq of the page.
      if (plogs.empty() && p.log_next_seq != out.LogSeq)
        return stop("sync: pull 空批却推进了 log_next_seq", "log_since_seq", out.LogSeq, "log_next_seq",
                    p.log_next_seq, pages,
                    base::Error(base::Sprintf("服务端返回的空批带着 log_next_seq=%d（请求的 log_since_seq=%d）—— 空批不该推进游标，已停下",
                                              p.log_next_seq, out.LogSeq)));
      if (!plogs.empty() && maxSeq(plogs) < p.log_next_seq) {
        log.Error("sync: pull log_next_seq 越过本批最大 seq", "log_since_seq", out.LogSeq, "log_next_seq",
                  p.log_next_seq, "round", pages, "batch_max_seq", maxSeq(plogs), "count", plogs.size());
        return base::Fail(base::Sprintf("服务端返回的 log_next_seq=%d 越过本批最大 seq=%d（本批 %d 条），已停下",
                                        p.log_next_seq, maxSeq(plogs), plogs.size()));
      }
    } else {
      logUnsupportedThisRun_ = true;
    }
    // Comment channel, applied before the tasks.
    if (p.comment_supported) {
      const std::vector<cloud::PullComment> none;
      const auto& pcomments = p.comments ? *p.comments : none;
      if (p.comment_next_seq < out.CommentSeq)
        return stop("sync: pull comment_next_seq 回退", "comment_since_seq", out.CommentSeq, "comment_next_seq",
                    p.comment_next_seq, pages,
                    base::Error(base::Sprintf("服务端返回的 comment_next_seq=%d 小于请求的 comment_since_seq=%d（游标回退），已停下以免重复拉取",
                                              p.comment_next_seq, out.CommentSeq)));
      // An empty page that reports more without moving the cursor would bring the same request
      // again: asked from 70, answered 70, until the page limit.
      if (p.comment_has_more && pcomments.empty() && p.comment_next_seq == out.CommentSeq) {
        log.Error("sync: pull 评论空批却仍报 has_more", "comment_since_seq", out.CommentSeq, "round", pages);
        return base::Fail(base::Sprintf("服务端在评论空批上既没有推进游标（%d）又报了 comment_has_more，已停下以免空转到轮数上限",
                                        out.CommentSeq));
      }
      // Lives outside the write unit so that the count is still known when the unit fails; it is
      // added to the total on both paths.
      int64_t applied = 0;
      auto st = repo_->WriteBatch(ctx, [&]() { return applyPulledComments(ctx, pcomments, applied); });
      if (!st) {
        log.Error("sync: apply pulled comments failed", "error", st.error(), "count", pcomments.size(), "round",
                  pages);
        out.CommentsPulled += applied;
        return st;
      }
      out.CommentsPulled += applied;
      // Moves only after the comments are written. They have a write unit of their own, so a
      // failure among the tasks below leaves this cursor advanced.
      out.CommentSeq = p.comment_next_seq;
      out.CommentSeen = true;
    } else {
      commentUnsupportedThisRun_ = true;
    }
    // Change-log watermark.
    if (usageRepo_ && p.logs_purged_before_ms > 0) {
      auto n = usageRepo_->PurgeChangeLogsBefore(ctx, p.logs_purged_before_ms);
      if (!n) {
        log.Warn("sync: purge change logs by server watermark failed", "watermark_ms", p.logs_purged_before_ms,
                 "error", n.error());
      } else if (*n > 0) {
        // The two settings are written only when rows were really deleted, so a repeated watermark
        // with nothing left to purge does not ask for another vacuum.
        if (auto st = writeSetting(ctx, "pending_vacuum", "1"); !st)
          log.Warn("sync: set pending_vacuum failed", "error", st.error());
        if (auto st = writeSetting(ctx, "logs_purged_before_ms", std::to_string(p.logs_purged_before_ms)); !st)
          log.Warn("sync: record logs_purged_before_ms failed", "error", st.error());
        log.Info("sync: purged local change logs by watermark", "deleted", *n, "watermark_ms",
                 p.logs_purged_before_ms);
      }
    }
    // Tasks, edges and change logs of the page: one write unit, so a page
    // costs one commit; a failure keeps what came before it.
    // The parents of what was applied are rolled up in the same unit, also
    // when a later task of the page failed: every device then has its
    // parents follow the children it holds, whatever order their roll-ups
    // came in.
    auto applied = repo_->WriteBatch(ctx, [&]() -> base::Status {
      // Filled by applyPulled with the parents of purged tasks, the uuids of new or changed ones,
      // and the former parents of moved ones.
      std::vector<std::string> rollUp;
      for (const auto& t : ptasks) {
        if (auto st = applyPulled(ctx, t, assigneeOn, rollUp); !st) {
          log.Error("sync: apply pulled failed", "uuid", t.uuid, "error", st.error());
          // A failing roll-up is only logged here, so that the caller gets the error of the task
          // that stopped the page.
          if (auto r = repo_->RollUpAbove(ctx, rollUp); !r) log.Error("sync: roll up after pull failed", "error", r.error());
          return st;
        }
        // Purged and unchanged rows count too: each row applied without an error.
        ++out.Pulled;
      }
      // Runs after the last task, so a parent is computed from all children of the page even when
      // it came before them.
      if (auto st = repo_->RollUpAbove(ctx, rollUp); !st) {
        log.Error("sync: roll up after pull failed", "error", st.error());
        return st;
      }
      if (p.edge_supported) {
        if (p.edges) {
          for (const auto& e : *p.edges) {
            auto a = applyPulledEdge(ctx, e);
            if (!a) return base::Fail(a.error());
            // The result tells whether the edge counts as pulled; others pass without an error and
            // are not counted.
            if (*a) ++out.EdgesPulled;
          }
        }
        // Moves after the last edge of the page, so an edge that fails leaves the cursor in front
        // of the whole page.
        out.EdgeSeq = p.edge_next_seq;
        out.EdgeSeen = true;
      }
      if (p.log_supported) {
        auto n = applyPulledChangeLogs(ctx, plogs);
        if (!n) return base::Fail(n.error());
        out.LogsPulled += *n;
        out.LogSeq = p.log_next_seq;
        out.LogSeen = true;
      }
      return {};
    });
    if (!applied) return applied;
    // Set last: if the unit failed, TaskSeq still points before this page. Rows applied twice do
    // no harm to the merge, as equal stamps settle on the same remote values.
    out.TaskSeq = p.next_seq;

    if (auto st = noteLogEntityCapability(ctx, p.log_entity_supported); !st)
      log.Warn("sync: note log entity capability failed", "error", st.error());
    if (auto st = noteCommentEntityCapability(ctx, p.comment_entity_supported); !st)
      log.Warn("sync: note comment entity capability failed", "error", st.error());
    // Pages without a root uuid keep the one an earlier page gave.
    if (!p.owner_root_uuid.empty()) out.OwnerRootUUID = p.owner_root_uuid;
    if (p.owner_task_count_supported) {
      out.OwnerTaskCount = p.owner_task_count;
      out.OwnerTaskCountSeen = true;
    }
    // While the root bootstrap is pending the server's root is not adopted. Once it is not, a
    // failed adoption ends the pull after the page was applied.
    if (!rootBootstrapPending) {
      if (auto st = adoptOwnerRoot(ctx, p.owner_root_uuid); !st) return st;
    }
    if (p.tags) {
      // A later page's list replaces an earlier one as a whole; lists are not joined across pages.
      tags = *p.tags;
      tagsHeadMS = p.tags_head_ms;
      tagsHeadSupported = p.tags_head_supported;
    }
    if (p.teammates) {
      mates = *p.teammates;
      // Once a page reports support it holds for the rest of the pull, even if a later page leaves
      // the flag out.
      if (p.teammates_supported) matesSupported = true;
    }
    if (p.entity_tags) {
      entityTags = *p.entity_tags;
      if (p.entity_tags_supported) entityTagsSupported = true;
    }
    if (p.assignee_supported) assigneeSupported = true;
    // An empty or absent vocabulary does not overwrite one already received.
    if (p.field_supported && !p.field_supported->empty()) fieldSupported = *p.field_supported;

    // The has_more of an unsupported channel is ignored: its cursor does not move, so going on for
    // its sake would fetch nothing new.
    more = p.has_more || (p.edge_has_more && p.edge_supported) || (p.log_has_more && p.log_supported) ||
           (p.comment_has_more && p.comment_supported);
    ++pages;
    SyncBatchPayload batch;
    batch.Phase = "pull";
    batch.Index = pages;
    // Done is the running total of the pull, while OK counts the rows of this page.
    batch.Done = out.Pulled;
    batch.OK = static_cast<int64_t>(ptasks.size());
    for (const auto& t : ptasks) batch.Rows.push_back({t.uuid, t.title, t.display_id.value_or(0)});
    batch.ElapsedMS = msSince(started);
    batch.HasMore = more;
    emitSyncBatch(ctx, opts, std::move(batch));
    // Leaves `last` at an earlier page, which is fine because it is read only when more changes
    // remain.
    if (!more) break;
    last = p;
  }
  // True here only when the page limit ended the loop. That is no error: the lists below are still
  // applied and the caller learns of the rest through MoreRemaining.
  if (more) {
    log.Warn("sync: 达到拉取轮数上限，仍有更多变更", "rounds", maxPages, "cursor", out.TaskSeq, "edge_cursor",
             out.EdgeSeq, "log_cursor", out.LogSeq, "comment_cursor", out.CommentSeq, "edge_has_more",
             last.edge_has_more, "log_has_more", last.log_has_more, "comment_has_more", last.comment_has_more,
             "more_remaining", true);
  }
  // The lists wait until the loop is over, so only the last one received is applied. An error from
  // here on comes after the pages were stored and their cursors moved in `out`.
  if (auto st = finishPullTags(ctx, tags.value_or(std::vector<cloud::PullTag>{}), tags.has_value(), tagsHeadMS,
                               tagsHeadSupported);
      !st)
    return st;
  if (auto st = finishPullTeammates(ctx, mates.value_or(std::vector<cloud::PullTeammate>{}), mates.has_value(),
                                    matesSupported);
      !st)
    return st;
  if (auto st = finishPullEntityTags(ctx, entityTags.value_or(std::vector<cloud::EntityTagComb>{}),
                                     entityTags.has_value(), entityTagsSupported);
      !st)
    return st;
  // Noted once from all pages together, so a single page without the flag does not count as lost
  // support. Unlike the two notes inside the loop, a failure here ends the pull.
  if (auto st = noteAssigneeCapability(ctx, assigneeSupported); !st) return st;
  if (auto st = noteFieldVocabulary(ctx, fieldSupported); !st) return st;
  if (more) out.MoreRemaining = true;
  return {};
}

}  // namespace vostrel::sync
