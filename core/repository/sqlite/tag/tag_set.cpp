#include "core/repository/sqlite/tag/tag_set.h"

#include <algorithm>
#include <optional>
#include <set>
#include <utility>

#include "core/base/gofmt.h"
#include "core/base/gojson.h"
#include "core/base/ids.h"
#include "core/base/jsonread.h"
#include "core/domain/apptime.h"
#include "core/model/json.h"
#include "core/repository/sqlite/db/mapping.h"
#include "core/repository/sqlite/db/probes.h"
#include "core/repository/sqlite/tag/tag_repo.h"
#include "core/tclog/tclog.h"

namespace vostrel::sqlite {

namespace {

base::Error fieldStampsError(std::string_view text, const base::Error& cause) {
  return base::Errorf("parse field_hlc %q: %w", text, cause);
}

// Reads the task's field stamps; a missing task reads as none.
base::Result<std::map<std::string, std::string>> readFieldStampsTx(const base::Ctx& ctx, Executor& tx,
                                                                   std::string_view taskUUID) {
  auto text = tx.scalar<std::string>(ctx, "SELECT COALESCE(field_hlc, '') FROM tasks WHERE uuid = ?", {taskUUID});
  if (!text) {
    if (text.error().is(ErrNoRows)) return std::map<std::string, std::string>{};
    return base::Fail(text.error());
  }
  auto stamps = decodeFieldStamps(*text);
  if (!stamps) return base::Fail(fieldStampsError(*text, stamps.error()));
  return stamps;
}

// The newest mark's id (0: none); none at all where the file has no marks table.
std::optional<int64_t> newestMarkTx(const base::Ctx& ctx, Executor& tx);
// Drops the task's marks newer than `since` when its three forms agree now.
base::Status settleOwnMarksTx(const base::Ctx& ctx, Executor& tx, const std::string& taskUUID, int64_t since);

}  // namespace

base::Status checkTagsLiveTx(const base::Ctx& ctx, Executor& tx, const std::vector<std::string>& tagUUIDs,
                             const std::vector<std::string>& alreadyOn) {
  std::set<std::string> wanted;
  for (const auto& u : tagUUIDs)
    if (std::find(alreadyOn.begin(), alreadyOn.end(), u) == alreadyOn.end()) wanted.insert(u);
  if (wanted.empty()) return {};
  const std::vector<std::string> list(wanted.begin(), wanted.end());
  auto rows = tx.queryChunked(ctx, "SELECT uuid FROM tags WHERE deleted_at IS NULL AND uuid IN ?", In(list));
  if (!rows) return base::Fail(rows.error());
  for (const auto& r : *rows) wanted.erase(r.text(0));
  if (wanted.empty()) return {};
  return base::Fail(base::Errorf("%w：%s", ErrTagMissing(), *wanted.begin()));
}

base::Result<std::map<std::string, std::string>> decodeFieldStamps(std::string_view text) {
  std::map<std::string, std::string> out;
  if (text.empty()) return out;
  model::Json j = base::ReadJsonOrDiscarded<model::Json>(text);
  if (j.is_discarded()) return base::Fail(base::Error("invalid character in JSON text"));
  if (j.is_null()) return out;
  if (!j.is_object())
    return base::Fail(base::Error("json: cannot unmarshal " + std::string(j.type_name()) +
                                  " into Go value of type map[string]string"));
  for (auto it = j.begin(); it != j.end(); ++it) {
    if (!it.value().is_string())
      return base::Fail(base::Error("json: cannot unmarshal " + std::string(it.value().type_name()) +
                                    " into Go value of type string"));
    out[it.key()] = it.value().get<std::string>();
  }
  return out;
}

std::string encodeFieldStamps(const std::map<std::string, std::string>& stamps) {
  model::OJson j = model::OJson::object();
  for (const auto& [k, v] : stamps) j[k] = v;  // std::map keeps the keys ascending
  return base::GoJson(j);
}

bool sameTagSet(const std::vector<std::string>& a, const std::vector<std::string>& b) {
  if (a.size() != b.size()) return false;
  std::vector<std::string> x = a, y = b;
  std::sort(x.begin(), x.end());
  std::sort(y.begin(), y.end());
  return x == y;
}

base::Status restampLiveTaskTagEdgesTx(const base::Ctx& ctx, Executor& tx, std::string_view taskUUID,
                                       const domain::HLC& stamp, int64_t nowMs) {
  auto r = tx.exec(ctx,
                   "UPDATE entity_tags SET hlc_ms = ?, hlc_counter = ?, hlc_node = ?, updated_at = ? "
                   "WHERE entity_type = 'task' AND entity_uuid = ? AND deleted_at IS NULL",
                   {stamp.MS, stamp.Counter, stamp.Node, nowMs, taskUUID});
  if (!r) return base::Fail(r.error());
  return {};
}

base::Status replaceTaskTagEdgesTx(const base::Ctx& ctx, Executor& tx, std::string_view taskUUID,
                                   const std::vector<std::string>& tagUUIDs, const domain::HLC& stamp, int64_t nowMs) {
  auto r = tx.exec(ctx,
                   "UPDATE entity_tags SET deleted_at = ?, hlc_ms = ?, hlc_counter = ?, hlc_node = ?, updated_at = ? "
                   "WHERE entity_type = 'task' AND entity_uuid = ? AND deleted_at IS NULL",
                   {nowMs, stamp.MS, stamp.Counter, stamp.Node, nowMs, taskUUID});
  if (!r) return base::Fail(r.error());
  for (const auto& tag : tagUUIDs) {
    auto w = tx.exec(ctx,
                     "INSERT INTO entity_tags (entity_type, entity_uuid, tag_uuid, deleted_at, hlc_ms, hlc_counter, "
                     "hlc_node, sync_state, created_at, updated_at) VALUES ('task', ?, ?, NULL, ?, ?, ?, 0, ?, ?) "
                     "ON CONFLICT(entity_type, entity_uuid, tag_uuid) DO UPDATE SET deleted_at = NULL, "
                     "hlc_ms = excluded.hlc_ms, hlc_counter = excluded.hlc_counter, hlc_node = excluded.hlc_node, "
                     "updated_at = excluded.updated_at",
                     {taskUUID, tag, stamp.MS, stamp.Counter, stamp.Node, nowMs, nowMs});
    if (!w) return base::Fail(w.error());
  }
  return {};
}

base::Status mirrorTaskTagsTx(const base::Ctx& ctx, Executor& tx, std::string_view taskUUID,
                              const std::vector<std::string>& tagUUIDs, int64_t createdAtMs) {
  if (auto r = tx.exec(ctx, "DELETE FROM task_tags WHERE task_uuid = ?", {taskUUID}); !r) return base::Fail(r.error());
  for (const auto& tag : tagUUIDs) {
    auto r = tx.exec(ctx, "INSERT INTO task_tags (task_uuid, tag_uuid, created_at) VALUES (?, ?, ?)",
                     {taskUUID, tag, createdAtMs});
    if (!r) return base::Fail(r.error());
  }
  return {};
}

base::Result<domain::HLC> TagRepo::nextTaskTagSetStampTx(const base::Ctx& ctx, Executor& tx, domain::Clock& clock,
                                                         std::string_view taskUUID) {
  auto row = tx.queryRow(ctx, "SELECT hlc_ms, hlc_counter, hlc_node, COALESCE(field_hlc, '') FROM tasks WHERE uuid = ?",
                         {taskUUID});
  if (!row) {
    if (row.error().is(ErrNoRows)) return domain::HLC{};
    return base::Fail(row.error());
  }
  const std::string text = row->text(3);
  auto stamps = decodeFieldStamps(text);
  if (!stamps) return base::Fail(fieldStampsError(text, stamps.error()));
  domain::HLC floor{row->int64(0), static_cast<int32_t>(row->int64(1)), row->text(2)};
  if (auto it = stamps->find("tag_uuids"); it != stamps->end() && !it->second.empty()) {
    auto field = domain::ParseHLC(ctx, it->second);
    if (!field) return base::Fail(base::Errorf("parse field_hlc[tag_uuids] %q: %w", it->second, field.error()));
    if (field->Compare(ctx, floor) > 0) floor = *field;
  }
  return stampAfter(ctx, clock, floor);
}

base::Status TagRepo::applyTaskTagSetStampTx(const base::Ctx& ctx, Executor& tx, std::string_view taskUUID,
                                             std::string_view stampText, const domain::HLC& stamp) {
  const std::string changeID = base::NanoId();
  auto stamps = readFieldStampsTx(ctx, tx, taskUUID);
  if (!stamps) return base::Fail(stamps.error());
  (*stamps)["tag_uuids"] = std::string(stampText);
  auto r = tx.exec(ctx,
                   "UPDATE tasks SET field_hlc = ?, hlc_ms = ?, hlc_counter = ?, hlc_node = ?, sync_state = 1, "
                   "sync_change_id = ? WHERE uuid = ?",
                   {encodeFieldStamps(*stamps), stamp.MS, stamp.Counter, stamp.Node, changeID, taskUUID});
  if (!r) return base::Fail(r.error());
  return {};
}

base::Status TagRepo::restampTaskTagSetTx(const base::Ctx& ctx, Executor& tx, domain::Clock& clock,
                                          std::string_view taskUUID) {
  auto stamp = nextTaskTagSetStampTx(ctx, tx, clock, taskUUID);
  if (!stamp) return base::Fail(stamp.error());
  if (stamp->IsZero(ctx)) return {};
  if (auto s = restampLiveTaskTagEdgesTx(ctx, tx, taskUUID, *stamp, domain::NowStorage(ctx)); !s) return s;
  return applyTaskTagSetStampTx(ctx, tx, taskUUID, stamp->String(), *stamp);
}

base::Status TagRepo::SetTaskTags(const base::Ctx& ctx, std::string_view taskUUID,
                                  const std::vector<std::string>& tagUUIDs) {
  auto clock = clockOf(ctx);
  if (!clock) return base::Fail(clock.error());
  auto fail = [&](std::string_view msg, const base::Error& err) -> base::Status {
    tclog::WithContext(ctx).Error(msg, "taskUUID", taskUUID, "error", err);
    return base::Fail(err);
  };
  return dbTransaction(ctx, *db_, [&](Tx& tx) -> base::Status {
    // The marks this write makes are judged before it commits: left to the next
    // open, they cost it a commit of its own (and a flush) only to drop them.
    const std::optional<int64_t> marksBefore = newestMarkTx(ctx, tx);
    std::vector<std::string> current;
    auto st = tx.each(ctx,
                      "SELECT tag_uuid FROM entity_tags WHERE entity_type = 'task' AND entity_uuid = ? AND "
                      "deleted_at IS NULL",
                      {taskUUID}, [&](const Row& r) -> base::Status {
                        current.push_back(r.text(0));
                        return {};
                      });
    if (!st) return fail("tag_repo set task tags read old failed", st.error());
    if (sameTagSet(current, tagUUIDs)) return {};
    if (auto s = checkTagsLiveTx(ctx, tx, tagUUIDs, current); !s) {
      tclog::WithContext(ctx).Warn("tag_repo set task tags refused a missing tag", "taskUUID", taskUUID, "error",
                                   s.error());
      return s;
    }
    auto stamp = nextTaskTagSetStampTx(ctx, tx, **clock, taskUUID);
    if (!stamp) return fail("tag_repo set task tags stamp failed", stamp.error());
    if (stamp->IsZero(ctx)) {
      tclog::WithContext(ctx).Warn("tag_repo set task tags task row missing, skipped", "taskUUID", taskUUID);
      return {};
    }
    const int64_t now = domain::NowStorage(ctx);
    if (auto s = replaceTaskTagEdgesTx(ctx, tx, taskUUID, tagUUIDs, *stamp, now); !s)
      return fail("tag_repo set task tags write edges failed", s.error());
    if (auto s = mirrorTaskTagsTx(ctx, tx, taskUUID, tagUUIDs, now); !s)
      return fail("tag_repo set task tags mirror failed", s.error());
    if (auto s = applyTaskTagSetStampTx(ctx, tx, taskUUID, stamp->String(), *stamp); !s)
      return fail("tag_repo set task tags apply stamp failed", s.error());
    if (marksBefore)
      if (auto s = settleOwnMarksTx(ctx, tx, std::string(taskUUID), *marksBefore); !s)
        return fail("tag_repo set task tags settle marks failed", s.error());
    std::vector<std::string> touched;
    std::set<std::string_view> seen;
    for (const std::vector<std::string>* list : {&std::as_const(current), &tagUUIDs})
      for (const auto& u : *list)
        if (seen.insert(u).second) touched.push_back(u);
    {
      std::lock_guard lk(batchMu_);
      if (batchThread_ == std::this_thread::get_id()) {
        batchTouched_.insert(touched.begin(), touched.end());
        return {};
      }
    }
    if (auto s = refreshTagCountsTx(ctx, tx, touched); !s)
      return fail("tag_repo set task tags refresh counts failed", s.error());
    return {};
  });
}

base::Status TagRepo::InTagSetBatch(const base::Ctx& ctx, const std::function<base::Status()>& fn) {
  return dbTransaction(ctx, *db_, [&](Tx& tx) -> base::Status {
    bool outer = false;
    {
      std::lock_guard lk(batchMu_);
      if (!batchThread_) {
        batchThread_ = std::this_thread::get_id();
        batchTouched_.clear();
        outer = true;
      }
    }
    if (!outer) return fn();  // inside another batch (or another thread's): that one refreshes
    auto st = fn();
    std::vector<std::string> touched;
    {
      std::lock_guard lk(batchMu_);
      batchThread_.reset();
      touched.assign(batchTouched_.begin(), batchTouched_.end());
      batchTouched_.clear();
    }
    if (!st) return st;
    if (auto s = refreshTagCountsTx(ctx, tx, touched); !s) {
      tclog::WithContext(ctx).Error("tag_repo tag set batch refresh counts failed", "error", s.error());
      return s;
    }
    return {};
  });
}

base::Result<std::vector<domain::Tag>> TagRepo::GetTaskTags(const base::Ctx& ctx, std::string_view taskUUID) {
  const std::string sql = "SELECT " + ColumnList<domain::Tag>("t") +
                          " FROM tags t JOIN entity_tags et ON et.tag_uuid = t.uuid WHERE et.entity_type = 'task' "
                          "AND et.deleted_at IS NULL AND et.entity_uuid = ?";
  std::vector<domain::Tag> out;
  auto st = db_->each(ctx, sql, {taskUUID}, [&](const Row& r) -> base::Status {
    auto tag = ReadRecord<domain::Tag>(ctx, r);
    if (!tag) return base::Fail(tag.error());
    out.push_back(std::move(*tag));
    return {};
  });
  if (!st) {
    tclog::WithContext(ctx).Error("tag_repo get task tags failed", "taskUUID", taskUUID, "error", st.error());
    return base::Fail(st.error());
  }
  return out;
}

base::Result<std::map<std::string, std::vector<domain::Tag>>> TagRepo::GetTagsForTasks(
    const base::Ctx& ctx, const std::vector<std::string>& taskUUIDs) {
  std::map<std::string, std::vector<domain::Tag>> out;
  if (taskUUIDs.empty()) return out;
  static const std::string& columns = *new std::string(ColumnList<domain::Tag>("t"));
  static const std::string& listed = *new std::string("SELECT et.entity_uuid AS entity_uuid, " + columns +
                                    " FROM entity_tags et JOIN tags t ON t.uuid = et.tag_uuid "
                                    "JOIN tasks k ON k.uuid = et.entity_uuid AND k.deleted_at IS NULL "
                                    "WHERE et.entity_type = 'task' AND et.deleted_at IS NULL AND et.entity_uuid IN ?");
  static const std::string& joined = *new std::string("SELECT et.entity_uuid AS entity_uuid, " + columns +
                                    " FROM json_each(?) j CROSS JOIN entity_tags et ON et.entity_type = 'task' AND "
                                    "et.entity_uuid = j.value JOIN tags t ON t.uuid = et.tag_uuid "
                                    "JOIN tasks k ON k.uuid = et.entity_uuid AND k.deleted_at IS NULL "
                                    "WHERE et.deleted_at IS NULL");
  const std::optional<std::string> set = PlainJsonSet(taskUUIDs);
  auto rows = set ? db_->queryAll(ctx, joined, {*set}) : db_->queryChunked(ctx, listed, In(taskUUIDs));
  base::Error err;
  bool failed = !rows;
  if (rows) {
    for (const auto& r : *rows) {
      auto tag = ReadRecord<domain::Tag>(ctx, r);
      if (!tag) {
        err = tag.error();
        failed = true;
        break;
      }
      out[r.text(0)].push_back(std::move(*tag));
    }
  } else {
    err = rows.error();
  }
  if (failed) {
    tclog::WithContext(ctx).Error("tag_repo get tags for tasks failed", "count", static_cast<int64_t>(taskUUIDs.size()),
                                  "error", err);
    return base::Fail(err);
  }
  return out;
}

namespace {

// The names of the tags linked to each task of the JSON set, in the links'
// order; `live` adds the test that the task is live.
base::Result<std::map<std::string, std::vector<std::string>>> TagNamesOfSet(Db& db, const base::Ctx& ctx,
                                                                            const std::string& set, bool live) {
  static constexpr std::string_view kJoined =
      "SELECT et.entity_uuid, t.name FROM json_each(?) j CROSS JOIN entity_tags et ON et.entity_type = 'task' AND "
      "et.entity_uuid = j.value JOIN tags t ON t.uuid = et.tag_uuid "
      "JOIN tasks k ON k.uuid = et.entity_uuid AND k.deleted_at IS NULL "
      "WHERE et.deleted_at IS NULL";
  static constexpr std::string_view kLinks =
      "SELECT et.entity_uuid, t.name FROM json_each(?) j CROSS JOIN entity_tags et ON et.entity_type = 'task' AND "
      "et.entity_uuid = j.value JOIN tags t ON t.uuid = et.tag_uuid "
      "WHERE et.deleted_at IS NULL";
  std::map<std::string, std::vector<std::string>> out;
  auto st = db.each(ctx, live ? kJoined : kLinks, {set}, [&](const Row& r) -> base::Status {
    out[r.text(0)].push_back(r.text(1));
    return {};
  });
  if (!st) return base::Fail(st.error());
  return out;
}

}  // namespace

base::Result<std::map<std::string, std::vector<std::string>>> TagRepo::GetTagNamesForTasks(
    const base::Ctx& ctx, const std::vector<std::string>& taskUUIDs) {
  // GetTagsForTasks' rows in its order, without a whole tag decoded for each
  // name: an export reads every tagged task's.
  const std::optional<std::string> set = PlainJsonSet(taskUUIDs);
  if (!set) return TagRepository::GetTagNamesForTasks(ctx, taskUUIDs);
  auto out = TagNamesOfSet(*db_, ctx, *set, true);
  if (!out)
    tclog::WithContext(ctx).Error("tag_repo get tag names for tasks failed", "count",
                                  static_cast<int64_t>(taskUUIDs.size()), "error", out.error());
  return out;
}

base::Result<std::map<std::string, std::vector<std::string>>> TagRepo::GetTagNamesForLiveTasks(
    const base::Ctx& ctx, const std::vector<std::string>& taskUUIDs) {
  // The task's row, read again only to find it live, was half of the read.
  const std::optional<std::string> set = PlainJsonSet(taskUUIDs);
  if (!set) return TagRepository::GetTagNamesForLiveTasks(ctx, taskUUIDs);
  auto out = TagNamesOfSet(*db_, ctx, *set, false);
  if (!out)
    tclog::WithContext(ctx).Error("tag_repo get tag names for live tasks failed", "count",
                                  static_cast<int64_t>(taskUUIDs.size()), "error", out.error());
  return out;
}

base::Result<bool> TagRepo::inTree(const base::Ctx& ctx, std::string_view taskUUID) {
  return db_->scalar<bool>(
      ctx, "SELECT EXISTS (SELECT 1 FROM task_ancestry WHERE ancestor_uuid = ? AND task_uuid = ? AND distance = 0)",
      {taskUUID, taskUUID});
}

base::Result<std::optional<std::map<std::string, std::vector<domain::Tag>>>> TagRepo::GetTagsForSubtree(
    const base::Ctx& ctx, std::string_view rootUUID) {
  // Each task's tags in the order the read by list meets them, that of its
  // links' index: by tag uuid. CROSS JOIN: the task row is read for a tagged
  // task only, not for every task of the subtree.
  const std::string sql = "SELECT et.entity_uuid AS entity_uuid, " + ColumnList<domain::Tag>("t") +
                          " FROM task_ancestry a CROSS JOIN entity_tags et ON et.entity_type = 'task' AND "
                          "et.entity_uuid = a.task_uuid AND et.deleted_at IS NULL CROSS JOIN tags t ON t.uuid = "
                          "et.tag_uuid CROSS JOIN tasks k ON k.uuid = et.entity_uuid AND k.deleted_at IS NULL "
                          "WHERE a.ancestor_uuid = ? ORDER BY a.task_uuid, et.tag_uuid";
  std::map<std::string, std::vector<domain::Tag>> out;
  auto whole = inTree(ctx, rootUUID);
  base::Status st = whole ? base::Status{} : base::Status(base::Fail(whole.error()));
  if (st && !*whole) return std::nullopt;
  if (st) {
    std::string uuid;
    st = db_->each(ctx, sql, {rootUUID}, [&](const Row& r) -> base::Status {
      auto tag = ReadRecord<domain::Tag>(ctx, r);
      if (!tag) return base::Fail(tag.error());
      r.textInto(0, uuid);
      out[uuid].push_back(std::move(*tag));
      return {};
    });
  }
  if (!st) {
    tclog::WithContext(ctx).Error("tag_repo get tags for subtree failed", "rootTaskUUID", rootUUID, "error",
                                  st.error());
    return base::Fail(st.error());
  }
  return out;
}

namespace {

struct EdgeRow {
  std::string tag;
  bool live = false;
  domain::HLC stamp;
};

// A task's tag-set stamp, from its field stamps: valid only when the text
// decodes, "tag_uuids" holds a non-empty text and that text parses.
struct TagSetStamp {
  domain::HLC s;
  bool valid = false;
};

TagSetStamp tagSetStampOf(const base::Ctx& ctx, const std::string& fieldText) {
  TagSetStamp out;
  if (auto stamps = decodeFieldStamps(fieldText); stamps) {
    if (auto it = stamps->find("tag_uuids"); it != stamps->end() && !it->second.empty()) {
      if (auto parsed = domain::ParseHLC(ctx, it->second)) {
        out.s = *parsed;
        out.valid = true;
      }
    }
  }
  return out;
}

// Nothing to repair: no rows at all, or a valid stamp that the edges carry
// and live edges that are the mirror.
bool inStep(const base::Ctx& ctx, const TagSetStamp& stamp, const std::vector<EdgeRow>& edges,
            const std::vector<std::string>& mirror) {
  if (edges.empty() && mirror.empty()) return true;
  std::vector<std::string> live;
  domain::HLC latest;
  for (const auto& e : edges) {
    if (e.live) live.push_back(e.tag);
    if (e.stamp.Compare(ctx, latest) > 0) latest = e.stamp;
  }
  return stamp.valid && !edges.empty() && sameTagSet(live, mirror) && latest == stamp.s;
}

EdgeRow edgeRowOf(const Row& r, int first) {
  return {r.text(first), r.isNull(first + 1),
          domain::HLC{r.int64(first + 2), static_cast<int32_t>(r.int64(first + 3)), r.text(first + 4)}};
}

base::Status repairTaskTx(const base::Ctx& ctx, Executor& tx, const std::string& uuid, const std::string& fieldText,
                          bool& repaired) {
  const TagSetStamp stamp = tagSetStampOf(ctx, fieldText);
  const domain::HLC& s = stamp.s;
  std::vector<EdgeRow> edges;
  auto st = tx.each(
      ctx,
      "SELECT tag_uuid, deleted_at, hlc_ms, hlc_counter, hlc_node FROM entity_tags "
      "WHERE entity_type = 'task' AND entity_uuid = ?",
      {uuid}, [&](const Row& r) -> base::Status {
        edges.push_back(edgeRowOf(r, 0));
        return {};
      });
  if (!st) return st;
  std::vector<std::string> mirror;
  st = tx.each(ctx, "SELECT tag_uuid FROM task_tags WHERE task_uuid = ?", {uuid}, [&](const Row& r) -> base::Status {
    mirror.push_back(r.text(0));
    return {};
  });
  if (!st) return st;
  if (inStep(ctx, stamp, edges, mirror)) return {};

  repaired = true;
  if (!stamp.valid) {
    auto stamps = readFieldStampsTx(ctx, tx, uuid);
    if (!stamps) return base::Fail(stamps.error());
    (*stamps)["tag_uuids"] = s.String();
    auto r = tx.exec(ctx, "UPDATE tasks SET field_hlc = ? WHERE uuid = ?", {encodeFieldStamps(*stamps), uuid});
    if (!r) return base::Fail(r.error());
  }
  const int64_t now = domain::NowStorage(ctx);
  if (auto rs = replaceTaskTagEdgesTx(ctx, tx, uuid, mirror, s, now); !rs) return rs;
  auto r = tx.exec(ctx,
                   "UPDATE entity_tags SET hlc_ms = ?, hlc_counter = ?, hlc_node = ?, updated_at = ? "
                   "WHERE entity_type = 'task' AND entity_uuid = ? AND "
                   "NOT (hlc_ms = ? AND hlc_counter = ? AND hlc_node = ?)",
                   {s.MS, s.Counter, s.Node, now, uuid, s.MS, s.Counter, s.Node});
  if (!r) return base::Fail(r.error());
  return {};
}

// The candidates whose rows are out of step, in the order given, judged from
// every task edge and mirror row read in two statements. Only these need the
// repair's write transaction: reading each task's rows inside it cost every
// open of a tagged library two queries per tagged task and the write lock,
// which a read command then waited for behind any writer.
base::Result<std::vector<const OwnedRow*>> outOfStep(const base::Ctx& ctx, Executor& db,
                                                     const std::vector<OwnedRow>& candidates) {
  struct Rows {
    std::vector<EdgeRow> edges;
    std::vector<std::string> mirror;
  };
  std::map<std::string, Rows, std::less<>> byTask;
  auto st = db.each(ctx,
                    "SELECT entity_uuid, tag_uuid, deleted_at, hlc_ms, hlc_counter, hlc_node FROM entity_tags "
                    "WHERE entity_type = 'task'",
                    {}, [&](const Row& r) -> base::Status {
                      byTask[r.text(0)].edges.push_back(edgeRowOf(r, 1));
                      return {};
                    });
  if (!st) return base::Fail(st.error());
  st = db.each(ctx, "SELECT task_uuid, tag_uuid FROM task_tags", {}, [&](const Row& r) -> base::Status {
    byTask[r.text(0)].mirror.push_back(r.text(1));
    return {};
  });
  if (!st) return base::Fail(st.error());
  std::vector<const OwnedRow*> out;
  static const Rows none;
  for (const auto& c : candidates) {
    auto it = byTask.find(c.text(0));
    const Rows& rows = it == byTask.end() ? none : it->second;
    if (!inStep(ctx, tagSetStampOf(ctx, c.text(1)), rows.edges, rows.mirror)) out.push_back(&c);
  }
  return out;
}

constexpr std::string_view kCandidates =
    "SELECT uuid, COALESCE(field_hlc, '') FROM tasks WHERE uuid IN "
    "(SELECT entity_uuid FROM entity_tags WHERE entity_type = 'task') "
    "OR uuid IN (SELECT task_uuid FROM task_tags)";

// Repairs the given tasks, reading each one's rows afresh inside the transaction.
base::Status repairAllTx(const base::Ctx& ctx, Executor& tx, const std::vector<std::string>& uuids, int64_t& repaired) {
  for (const auto& uuid : uuids) {
    auto text = tx.scalar<std::string>(ctx, "SELECT COALESCE(field_hlc, '') FROM tasks WHERE uuid = ?", {uuid});
    if (!text) {
      if (text.error().is(ErrNoRows)) continue;
      return base::Fail(text.error());
    }
    bool fixed = false;
    if (auto s = repairTaskTx(ctx, tx, uuid, *text, fixed); !s) return s;
    if (fixed) ++repaired;
  }
  return {};
}

// ---- the marks ---------------------------------------------------------------
//
// Triggers in the file append the uuid of every task whose edges, mirror rows
// or tag-set stamp are written, by whatever writes them: this build, an older
// one, the sync and restore paths, a hand-run SQL shell. So the open checks
// only the marked tasks, and an agreeing library costs it two small reads
// whatever its size. Each trigger names only its own table and the marks, so
// that a table rebuild elsewhere (drop and rename) still passes SQLite's
// schema check; a rebuild of one of the three tables drops its triggers, and
// an open that finds any of them missing or different runs the full pass and
// makes them anew, in one transaction. A mark is removed only once its task
// was judged, and a mark of a uuid whose edge or mirror rows have no task row
// stays until the task comes, so a task inserted later is still checked.

// A field stamp text that decodes as an object of texts with at most one
// "tag_uuids" (json_each and json_type fail on bad JSON; CASE keeps them to
// valid text, so the user's write never fails here).
std::string stampsDecode(std::string_view row) {
  const std::string f = std::string(row) + ".field_hlc";
  return "(CASE WHEN json_valid(" + f + ") IS 1 THEN json_type(" + f +
         ") = 'object' AND NOT EXISTS (SELECT 1 FROM json_each(" + f +
         ") WHERE type <> 'text') AND (SELECT COUNT(*) FROM json_each(" + f +
         ") WHERE key = 'tag_uuids') <= 1 ELSE 0 END)";
}

std::string tagStampOf(std::string_view row) {
  const std::string f = std::string(row) + ".field_hlc";
  return "(CASE WHEN json_valid(" + f + ") IS 1 AND json_type(" + f + ") = 'object' THEN json_extract(" + f +
         ", '$.tag_uuids') END)";
}

struct MarkObject {
  std::string_view type;
  std::string_view name;
  std::string sql;
};

std::string markOf(std::string_view uuid) {
  return "INSERT INTO task_tag_marks (task_uuid) VALUES (" + std::string(uuid) + ");\n";
}

const std::vector<MarkObject>& markObjects() {
  static const std::vector<MarkObject>& objects = *new std::vector<MarkObject>{
      {"table", "task_tag_marks",
       "CREATE TABLE task_tag_marks (id INTEGER PRIMARY KEY AUTOINCREMENT, task_uuid TEXT NOT NULL)"},
      {"trigger", "trg_task_tag_marks_edge_insert",
       "CREATE TRIGGER trg_task_tag_marks_edge_insert AFTER INSERT ON entity_tags WHEN NEW.entity_type = 'task' "
       "BEGIN\n" +
           markOf("NEW.entity_uuid") + "END"},
      {"trigger", "trg_task_tag_marks_edge_update",
       "CREATE TRIGGER trg_task_tag_marks_edge_update AFTER UPDATE OF entity_type, entity_uuid, tag_uuid, "
       "deleted_at, hlc_ms, hlc_counter, hlc_node ON entity_tags WHEN (OLD.entity_type = 'task' OR "
       "NEW.entity_type = 'task') AND (OLD.entity_type IS NOT NEW.entity_type OR OLD.entity_uuid IS NOT "
       "NEW.entity_uuid OR OLD.tag_uuid IS NOT NEW.tag_uuid OR OLD.deleted_at IS NOT NEW.deleted_at OR OLD.hlc_ms "
       "IS NOT NEW.hlc_ms OR OLD.hlc_counter IS NOT NEW.hlc_counter OR OLD.hlc_node IS NOT NEW.hlc_node) BEGIN\n"
       "INSERT INTO task_tag_marks (task_uuid) SELECT OLD.entity_uuid WHERE OLD.entity_type = 'task';\n"
       "INSERT INTO task_tag_marks (task_uuid) SELECT NEW.entity_uuid WHERE NEW.entity_type = 'task' AND NOT "
       "(OLD.entity_type = 'task' AND OLD.entity_uuid IS NEW.entity_uuid);\nEND"},
      {"trigger", "trg_task_tag_marks_edge_delete",
       "CREATE TRIGGER trg_task_tag_marks_edge_delete AFTER DELETE ON entity_tags WHEN OLD.entity_type = 'task' "
       "BEGIN\n" +
           markOf("OLD.entity_uuid") + "END"},
      {"trigger", "trg_task_tag_marks_mirror_insert",
       "CREATE TRIGGER trg_task_tag_marks_mirror_insert AFTER INSERT ON task_tags BEGIN\n" + markOf("NEW.task_uuid") +
           "END"},
      {"trigger", "trg_task_tag_marks_mirror_update",
       "CREATE TRIGGER trg_task_tag_marks_mirror_update AFTER UPDATE OF task_uuid, tag_uuid ON task_tags WHEN "
       "OLD.task_uuid IS NOT NEW.task_uuid OR OLD.tag_uuid IS NOT NEW.tag_uuid BEGIN\n" +
           markOf("OLD.task_uuid") +
           "INSERT INTO task_tag_marks (task_uuid) SELECT NEW.task_uuid WHERE NEW.task_uuid IS NOT OLD.task_uuid;\n"
           "END"},
      {"trigger", "trg_task_tag_marks_mirror_delete",
       "CREATE TRIGGER trg_task_tag_marks_mirror_delete AFTER DELETE ON task_tags BEGIN\n" + markOf("OLD.task_uuid") +
           "END"},
      // Only a change of what the tag-set stamp decodes to counts: a task's
      // other field stamps change on every edit.
      {"trigger", "trg_task_tag_marks_task_update",
       "CREATE TRIGGER trg_task_tag_marks_task_update AFTER UPDATE OF uuid, field_hlc ON tasks WHEN OLD.uuid IS NOT "
       "NEW.uuid OR (OLD.field_hlc IS NOT NEW.field_hlc AND NOT (" +
           stampsDecode("OLD") + " AND " + stampsDecode("NEW") + " AND " + tagStampOf("OLD") + " IS " +
           tagStampOf("NEW") + ")) BEGIN\n" + markOf("NEW.uuid") +
           "INSERT INTO task_tag_marks (task_uuid) SELECT OLD.uuid WHERE OLD.uuid IS NOT NEW.uuid;\nEND"},
      {"trigger", "trg_task_tag_marks_task_delete",
       "CREATE TRIGGER trg_task_tag_marks_task_delete AFTER DELETE ON tasks BEGIN\n" + markOf("OLD.uuid") + "END"},
  };
  return objects;
}

// True when the marks table and every trigger stand in the file as this build makes them.
base::Result<bool> marksInstalled(const base::Ctx& ctx, Executor& db) {
  std::map<std::string, std::string, std::less<>> found;
  auto st = db.each(ctx,
                    "SELECT name, COALESCE(sql, '') FROM sqlite_master WHERE type IN ('table', 'trigger') AND "
                    "(name = 'task_tag_marks' OR name LIKE 'trg\\_task\\_tag\\_marks\\_%' ESCAPE '\\')",
                    {}, [&](const Row& r) -> base::Status {
                      found[r.text(0)] = r.text(1);
                      return {};
                    });
  if (!st) return base::Fail(st.error());
  if (found.size() != markObjects().size()) return false;
  for (const auto& o : markObjects()) {
    auto it = found.find(o.name);
    if (it == found.end() || it->second != o.sql) return false;
  }
  return true;
}

base::Status installMarksTx(const base::Ctx& ctx, Executor& tx) {
  std::vector<std::string> stale;
  auto st = tx.each(ctx,
                    "SELECT name FROM sqlite_master WHERE type = 'trigger' AND name LIKE "
                    "'trg\\_task\\_tag\\_marks\\_%' ESCAPE '\\'",
                    {}, [&](const Row& r) -> base::Status {
                      stale.push_back(r.text(0));
                      return {};
                    });
  if (!st) return st;
  for (const auto& name : stale)
    if (auto r = tx.exec(ctx, "DROP TRIGGER IF EXISTS \"" + name + "\""); !r) return base::Fail(r.error());
  if (auto r = tx.exec(ctx, "DROP TABLE IF EXISTS task_tag_marks"); !r) return base::Fail(r.error());
  for (const auto& o : markObjects())
    if (auto r = tx.exec(ctx, o.sql); !r) return base::Fail(r.error());
  return {};
}

// Uuids with edge or mirror rows and no task row: their marks stay.
constexpr std::string_view kOrphans =
    "SELECT entity_uuid FROM entity_tags WHERE entity_type = 'task' AND entity_uuid NOT IN (SELECT uuid FROM "
    "tasks) UNION SELECT task_uuid FROM task_tags WHERE task_uuid NOT IN (SELECT uuid FROM tasks)";

// The full pass after the marks were made: every tagged task judged and
// repaired, the marks then left to the uuids without a task. In the
// transaction that made them, so that no write falls between the two.
base::Status reconcileAllTx(const base::Ctx& ctx, Executor& tx, int64_t& repaired) {
  auto candidates = tx.queryAll(ctx, kCandidates);
  if (!candidates) return base::Fail(candidates.error());
  auto pending = outOfStep(ctx, tx, *candidates);
  if (!pending) return base::Fail(pending.error());
  std::vector<std::string> uuids;
  for (const OwnedRow* c : *pending) uuids.push_back(c->text(0));
  if (auto s = repairAllTx(ctx, tx, uuids, repaired); !s) return s;
  if (auto r = tx.exec(ctx, "DELETE FROM task_tag_marks"); !r) return base::Fail(r.error());
  auto r = tx.exec(ctx, "INSERT INTO task_tag_marks (task_uuid) " + std::string(kOrphans));
  if (!r) return base::Fail(r.error());
  return {};
}

// The read-only judgement of every tagged task, then the repair of those out
// of step: for a file the marks cannot be made in (read-only, or another
// writer holds it now).
base::Result<int64_t> reconcileAllWithoutMarks(const base::Ctx& ctx, Db& db) {
  auto candidates = db.queryAll(ctx, kCandidates);
  if (!candidates) return base::Fail(candidates.error());
  if (candidates->empty()) return 0;
  auto pending = outOfStep(ctx, db, *candidates);
  if (!pending) return base::Fail(pending.error());
  if (pending->empty()) return 0;
  std::vector<std::string> uuids;
  for (const OwnedRow* c : *pending) uuids.push_back(c->text(0));
  int64_t repaired = 0;
  auto st = db.transaction(ctx, [&](Tx& tx) -> base::Status { return repairAllTx(ctx, tx, uuids, repaired); });
  if (!st) return base::Fail(st.error());
  return repaired;
}

enum class Judged { InStep, OutOfStep, NoTask, NoTaskButRows };

// One task's three forms, read in the caller's snapshot.
base::Result<Judged> judgeTaskTx(const base::Ctx& ctx, Executor& tx, const std::string& uuid) {
  auto text = tx.scalar<std::string>(ctx, "SELECT COALESCE(field_hlc, '') FROM tasks WHERE uuid = ?", {uuid});
  if (!text && !text.error().is(ErrNoRows)) return base::Fail(text.error());
  std::vector<EdgeRow> edges;
  auto s = tx.each(ctx,
                   "SELECT tag_uuid, deleted_at, hlc_ms, hlc_counter, hlc_node FROM entity_tags "
                   "WHERE entity_type = 'task' AND entity_uuid = ?",
                   {uuid}, [&](const Row& r) -> base::Status {
                     edges.push_back(edgeRowOf(r, 0));
                     return {};
                   });
  if (!s) return base::Fail(s.error());
  std::vector<std::string> mirror;
  s = tx.each(ctx, "SELECT tag_uuid FROM task_tags WHERE task_uuid = ?", {uuid}, [&](const Row& r) -> base::Status {
    mirror.push_back(r.text(0));
    return {};
  });
  if (!s) return base::Fail(s.error());
  if (!text) return edges.empty() && mirror.empty() ? Judged::NoTask : Judged::NoTaskButRows;
  return inStep(ctx, tagSetStampOf(ctx, *text), edges, mirror) ? Judged::InStep : Judged::OutOfStep;
}

std::optional<int64_t> newestMarkTx(const base::Ctx& ctx, Executor& tx) {
  // Fails only where the open has not made the marks (a file opened without it).
  auto last = tx.scalar<int64_t>(ctx, "SELECT COALESCE(MAX(id), 0) FROM task_tag_marks");
  if (!last) return std::nullopt;
  return *last;
}

base::Status settleOwnMarksTx(const base::Ctx& ctx, Executor& tx, const std::string& taskUUID, int64_t since) {
  auto judged = judgeTaskTx(ctx, tx, taskUUID);
  if (!judged) return base::Fail(judged.error());
  // Anything else is left to the open, as a mark made by any other writer is.
  if (*judged != Judged::InStep) return {};
  auto r = tx.exec(ctx, "DELETE FROM task_tag_marks WHERE id > ? AND task_uuid = ?", {since, taskUUID});
  if (!r) return base::Fail(r.error());
  return {};
}

// The marked tasks judged in one snapshot; those out of step repaired, and
// the marks of every judged task up to the newest one read removed.
base::Result<int64_t> reconcileMarked(const base::Ctx& ctx, Db& db) {
  int64_t upTo = 0;
  std::vector<std::string> judged, pending, kept;
  auto st = db.readTransaction(ctx, [&](Tx& tx) -> base::Status {
    auto last = tx.scalar<int64_t>(ctx, "SELECT COALESCE(MAX(id), 0) FROM task_tag_marks");
    if (!last) return base::Fail(last.error());
    upTo = *last;
    if (upTo == 0) return {};
    std::vector<std::string> marked;
    auto s = tx.each(ctx, "SELECT DISTINCT task_uuid FROM task_tag_marks WHERE id <= ?", {upTo},
                     [&](const Row& r) -> base::Status {
                       marked.push_back(r.text(0));
                       return {};
                     });
    if (!s) return s;
    for (const auto& uuid : marked) {
      auto j = judgeTaskTx(ctx, tx, uuid);
      if (!j) return base::Fail(j.error());
      // No task: its mark stays while rows of it wait for one.
      (*j == Judged::NoTaskButRows ? kept : judged).push_back(uuid);
      if (*j == Judged::OutOfStep) pending.push_back(uuid);
    }
    return {};
  });
  if (!st) return base::Fail(st.error());
  if (judged.empty()) return 0;
  auto clear = [&](Executor& tx) -> base::Status {
    auto r = kept.empty() ? tx.exec(ctx, "DELETE FROM task_tag_marks WHERE id <= ?", {upTo})
                          : tx.exec(ctx,
                                    "DELETE FROM task_tag_marks WHERE id <= ? AND task_uuid NOT IN "
                                    "(SELECT value FROM json_each(?))",
                                    {upTo, base::GoJson(model::OJson(kept))});
    if (!r) return base::Fail(r.error());
    return {};
  };
  if (pending.empty()) {
    // Only the marks to drop: never worth waiting for another writer, so the
    // attempt does not wait, and marks left behind are judged again next time.
    auto wait = db.scalar<int64_t>(ctx, "PRAGMA busy_timeout");
    if (!wait || !db.exec(ctx, "PRAGMA busy_timeout = 0")) return 0;
    (void)db.transaction(ctx, [&](Tx& tx) { return clear(tx); });
    (void)db.exec(ctx, base::Sprintf("PRAGMA busy_timeout = %d", *wait));
    return 0;
  }
  int64_t repaired = 0;
  st = db.transaction(ctx, [&](Tx& tx) -> base::Status {
    auto before = tx.scalar<int64_t>(ctx, "SELECT COALESCE(MAX(id), 0) FROM task_tag_marks");
    if (!before) return base::Fail(before.error());
    if (auto s = repairAllTx(ctx, tx, pending, repaired); !s) return s;
    // The repair's own writes marked its tasks again.
    if (auto r = tx.exec(ctx, "DELETE FROM task_tag_marks WHERE id > ?", {*before}); !r) return base::Fail(r.error());
    return clear(tx);
  });
  if (!st) return base::Fail(st.error());
  return repaired;
}

}  // namespace

base::Result<int64_t> reconcileTaskTagEdges(const base::Ctx& ctx, Db& db) {
  if (!hasEntityTagsTable(db)) return 0;
  auto installed = marksInstalled(ctx, db);
  if (!installed) return base::Fail(installed.error());
  base::Result<int64_t> repaired = 0;
  if (*installed) {
    repaired = reconcileMarked(ctx, db);
  } else {
    bool made = false;
    int64_t n = 0;
    auto st = db.transaction(ctx, [&](Tx& tx) -> base::Status {
      if (auto s = installMarksTx(ctx, tx); !s) return s;
      made = true;
      return reconcileAllTx(ctx, tx, n);
    });
    if (st) {
      repaired = n;
    } else if (made) {
      repaired = base::Fail(st.error());
    } else {
      repaired = reconcileAllWithoutMarks(ctx, db);
    }
  }
  if (!repaired) return repaired;
  if (*repaired > 0) tclog::WithContext(ctx).Warn("tag mirror reconcile", "tasks", *repaired);
  return repaired;
}

}  // namespace vostrel::sqlite
