// The number close-out after a restore's push: the server settles the
// restored roots, the numbers are compared with the backup's, a permutation
// puts wanted numbers back where it can (at most twice), and what is left
// waits for the user's decisions.
#include "core/service/offline/restore_renumber.h"

#include <algorithm>
#include <charconv>
#include <set>

#include "core/base/gofmt.h"
#include "core/base/gojson.h"
#include "core/domain/apptime.h"
#include "core/model/jsonform.h"
#include "core/repository/sqlite/offline/offline_source.h"
#include "core/repository/sqlite/task/mark_pending.h"
#include "core/service/offline/importer.h"
#include "core/service/offline/merge_plan.h"
#include "core/tclog/tclog.h"

namespace vostrel::service {

namespace {

// Counts permutation rounds that reached a verification. The count is stored as a setting, so a
// resumed close-out goes on from it instead of getting two fresh rounds.
constexpr int64_t kMaxPermutationAttempts = 2;
// Stands in the UUID field of the entry finalizeRenumber stores when the backup can't be read. It
// matches no task, so code that looks entries up by UUID must expect it.
constexpr std::string_view kBackupUnavailableUUID = "backup:unavailable";

// The defaults describe a row that can't take part: restoreRenumberPermutation skips a target
// whose root is empty or which is not live.
struct PermutationHost {
  std::string root;
  bool live = false;
};

// A task_tree row without a tasks row counts as live: only a soft delete rules a target out.
base::Result<PermutationHost> permutationHost(const base::Ctx& ctx, sqlite::Executor& db, const std::string& uuid) {
  auto row = db.queryRow(ctx,
                         "SELECT tt.root_task_uuid, t.deleted_at IS NOT NULL FROM task_tree tt "
                         "LEFT JOIN tasks t ON t.uuid = tt.task_uuid WHERE tt.task_uuid = ?",
                         {uuid});
  if (!row) {
    // No task_tree row is an answer, not a failure: the empty root makes the caller pass over this
    // one entry, while a real database error stops the whole permutation.
    if (row.error().is(sqlite::ErrNoRows)) return PermutationHost{};
    return base::Fail(row.error());
  }
  return PermutationHost{row->text(0), row->int64(1) == 0};
}

// A null cause means the clash was found by looking the holder up before the write. A unique
// violation during the write gives the user much the same message but keeps the cause wrapped;
// other errors keep their own text.
base::Error displayConflictError(const std::string& root, int64_t number, const std::string& uuid,
                                 const base::Error* cause) {
  if (!cause)
    return base::Errorf("编号 %d 在根 %s 下已被另一行占用（可能来自另一端或不在本次清单里），请换个选择，或稍后重试",
                        number, root);
  if (isDisplayUniqueViolation(*cause))
    return base::Error::wrapping(
        base::Sprintf("编号 %d 在根 %s 下已被另一行占用，请换个选择，或稍后重试", number, root), {*cause});
  return base::Errorf("写编号 %s: %w", uuid, *cause);
}

// Adds up the three counters a permutation round fills, so the final report covers the first
// settlement and the rounds after it. State and the mismatch fields are left to the caller.
void addCounters(ImportReport& to, const ImportReport& from) {
  to.TombstonesCleared += from.TombstonesCleared;
  to.DuplicatesRepaired += from.DuplicatesRepaired;
  to.DisplayIDsFilled += from.DisplayIDsFilled;
}

}  // namespace

// saveRenumberMismatches stores entries in this shape and loadRenumberMismatches reads them back
// later, so the keys are a storage format too: a renamed key would no longer match a list already
// on the device.
constexpr auto kRenumberMismatchJson = model::JsonFields<RenumberMismatch>({
    model::Key<&RenumberMismatch::UUID>("uuid"),
    model::Key<&RenumberMismatch::Title>("title"),
    model::Key<&RenumberMismatch::Root>("root"),
    model::Key<&RenumberMismatch::Want>("want"),
    model::Key<&RenumberMismatch::Got>("got"),
    model::Key<&RenumberMismatch::Reason>("reason"),
    model::Key<&RenumberMismatch::CanUseBackup>("can_use_backup"),
    model::Key<&RenumberMismatch::Blocker>("blocker"),
});
VOSTREL_JSON_FORM(RenumberMismatch, "RenumberMismatch", kRenumberMismatchJson)

constexpr auto kRenumberResolutionJson = model::JsonFields<RenumberResolution>({
    model::Key<&RenumberResolution::UUID>("uuid"),
    model::Key<&RenumberResolution::Decision>("decision"),
});
VOSTREL_JSON_FORM(RenumberResolution, "RenumberResolution", kRenumberResolutionJson)

constexpr auto kResolveRenumberArgsJson = model::JsonFields<ResolveRenumberArgs>({
    model::List<&ResolveRenumberArgs::Resolutions>("resolutions"),
    model::Key<&ResolveRenumberArgs::AcceptUnresolvable>("accept_unresolvable"),
});
VOSTREL_JSON_FORM(ResolveRenumberArgs, "ResolveRenumberArgs", kResolveRenumberArgsJson)

constexpr auto kResolveRenumberResultJson = model::JsonFields<ResolveRenumberResult>({
    model::Key<&ResolveRenumberResult::Done>("done"),
    model::Key<&ResolveRenumberResult::Resolved>("resolved"),
    model::Key<&ResolveRenumberResult::Remaining>("remaining"),
    model::Key<&ResolveRenumberResult::StillPending>("still_pending"),
    model::List<&ResolveRenumberResult::Mismatches>("renumber_mismatches"),
});
VOSTREL_JSON_FORM(ResolveRenumberResult, "ResolveRenumberResult", kResolveRenumberResultJson)

WantedDisplayIDs wantedDisplayIDsOf(const base::Ctx& ctx, const domain::OfflineSnapshot& snap) {
  // The tasks rows are read first because the deletion mark sits there, while the number sits in
  // task_tree.
  std::map<std::string, bool> deleted;
  if (auto it = snap.Rows.find("tasks"); it != snap.Rows.end())
    for (const auto& row : it->second)
      if (auto [uuid, ok] = row.Str(ctx, "uuid"); ok && !uuid.empty()) deleted[uuid] = isDeleted(row);
  WantedDisplayIDs out;
  if (auto it = snap.Rows.find("task_tree"); it != snap.Rows.end())
    for (const auto& row : it->second) {
      auto [uuid, ok] = row.Str(ctx, "task_uuid");
      if (!ok || uuid.empty()) continue;
      const auto [depth, hasDepth] = row.I64(ctx, "depth");
      const auto [number, hasNumber] = row.I64(ctx, "display_id");
      // A tree row whose task is absent from the snapshot is not treated as deleted, so it can
      // still want its number.
      const auto d = deleted.find(uuid);
      const bool gone = d != deleted.end() && d->second;
      // An empty value means the backup expects no particular number, yet the uuid stays in the
      // map. Depth 1 with number 7 gives 7; depth 0 with number 7, a deleted task, or a number of
      // 0 gives an empty value.
      out[uuid] =
          hasDepth && depth != 0 && !gone && hasNumber && number > 0 ? std::optional<int64_t>(number) : std::nullopt;
    }
  return out;
}

// An unknown uuid gives an empty title and root, not an error. ResolveRenumber relies on the empty
// root to skip its lookup of the number's holder.
base::Result<TaskPlace> describeTask(const base::Ctx& ctx, sqlite::Executor& db, const std::string& uuid) {
  auto row = db.queryRow(ctx,
                         "SELECT COALESCE(t.title, ''), COALESCE(tt.root_task_uuid, '') FROM task_tree tt "
                         "LEFT JOIN tasks t ON t.uuid = tt.task_uuid WHERE tt.task_uuid = ?",
                         {uuid});
  if (!row) {
    if (row.error().is(sqlite::ErrNoRows)) return TaskPlace{};
    return base::Fail(row.error());
  }
  return TaskPlace{row->text(0), row->text(1)};
}

// Two levels of answer: a failed query is the outer error, an empty optional means the number is
// free, and an empty string means it is held by a row without a title. The query has no filter on
// deleted_at, so a deleted task still holds its number.
base::Result<std::optional<std::string>> occupantIn(const base::Ctx& ctx, sqlite::Executor& q, const std::string& root,
                                                    const std::string& uuid, int64_t number) {
  auto row = q.queryRow(ctx,
                        "SELECT COALESCE(t.title, '') FROM task_tree tt LEFT JOIN tasks t ON t.uuid = tt.task_uuid "
                        "WHERE tt.root_task_uuid = ? AND tt.display_id = ? AND tt.task_uuid <> ? LIMIT 1",
                        {root, number, uuid});
  if (!row) {
    if (row.error().is(sqlite::ErrNoRows)) return std::optional<std::string>();
    return base::Fail(row.error());
  }
  return std::optional<std::string>(row->text(0));
}

// Tells whether a restore that was not rolled back recorded this task_tree row. Both the
// permutation and the user's decisions change the number of a listed row only if it passes this
// test.
base::Result<bool> restoreOpCoversTaskTree(const base::Ctx& ctx, sqlite::Executor& db, const std::string& uuid) {
  auto n = db.scalar<int64_t>(ctx,
                              "SELECT COUNT(*) FROM restore_op_row r JOIN restore_op o ON o.op_uuid = r.op_uuid "
                              "WHERE r.table_name = 'task_tree' AND r.row_key = ? AND o.rolled_back_ms = 0",
                              {restoreRowKey("task_tree", {uuid})});
  if (!n) return base::Fail(n.error());
  return *n > 0;
}

// Goes by SQLite's message text, so wrapping an error must keep that text. A message such as
// "UNIQUE constraint failed: task_tree.display_id" matches; the same failure on tasks.uuid does
// not.
bool isDisplayUniqueViolation(const base::Error& e) {
  const std::string& m = e.message();
  return m.find("UNIQUE constraint failed") != std::string::npos && m.find("task_tree") != std::string::npos;
}

// ---- the importer's close-out -------------------------------------------

int64_t OfflineImporter::renumberAttempts(const base::Ctx& ctx) {
  // An unreadable or empty setting counts as 0 attempts, which leaves the full allowance of
  // rounds.
  auto v = settingValue(ctx, kRenumberAttempts);
  if (!v || v->empty()) return 0;
  int64_t n = 0;
  const auto [p, ec] = std::from_chars(v->data(), v->data() + v->size(), n);
  // The whole text must be a number: for "2x" the parse stops at the x, short of the end, and the
  // result is 0. A negative value is turned into 0 as well.
  if (ec != std::errc() || p != v->data() + v->size() || n < 0) return 0;
  return n;
}

base::Status OfflineImporter::setRenumberAttempts(const base::Ctx& ctx, int64_t n) {
  return setSetting(ctx, kRenumberAttempts, std::to_string(n));
}

base::Status OfflineImporter::saveRenumberMismatches(const base::Ctx& ctx, const std::vector<RenumberMismatch>& list) {
  // An empty list is written as an empty array, so saving it replaces the entries of the former
  // check instead of leaving them in place.
  const model::OJson j = list.empty() ? model::OJson::array() : model::OJson(list);
  if (auto s = upsertSettingTx(ctx, *db_, kRenumberMismatches, base::GoJson(j)); !s)
    return base::Fail(base::Errorf("记编号不一致清单失败：%w", s.error()));
  return {};
}

base::Result<std::vector<RenumberMismatch>> OfflineImporter::loadRenumberMismatches(const base::Ctx& ctx) {
  auto v = readSettingSQL(ctx, *db_, kRenumberMismatches);
  if (!v) return base::Fail(v.error());
  // Nothing stored reads as an empty list, but text that can't be parsed is an error. Treating the
  // two alike would make a damaged list look like a restore with nothing left to decide.
  if (v->empty()) return std::vector<RenumberMismatch>();
  auto list = model::FromJsonText<std::vector<RenumberMismatch>>(*v);
  if (!list) return base::Fail(base::Errorf("落盘的编号不一致清单不可读：%w", list.error()));
  return std::move(*list);
}

// Keeps the number chosen for each uuid, whether it came from the backup or from the local row.
// verifyRenumber puts these over the backup's numbers; without them a row the user left at its
// current number would be reported again.
base::Status OfflineImporter::saveRenumberResolved(const base::Ctx& ctx,
                                                   const std::map<std::string, int64_t>& decided) {
  const model::OJson j = decided.empty() ? model::OJson::object() : model::OJson(decided);
  if (auto s = upsertSettingTx(ctx, *db_, kRenumberResolved, base::GoJson(j)); !s)
    return base::Fail(base::Errorf("记已裁定的编号失败：%w", s.error()));
  return {};
}

base::Result<std::map<std::string, int64_t>> OfflineImporter::loadRenumberResolved(const base::Ctx& ctx) {
  auto v = readSettingSQL(ctx, *db_, kRenumberResolved);
  if (!v) return base::Fail(v.error());
  if (v->empty()) return std::map<std::string, int64_t>();
  auto decided = model::FromJsonText<std::map<std::string, int64_t>>(*v);
  if (!decided) return base::Fail(base::Errorf("落盘的已裁定编号不可读：%w", decided.error()));
  return std::move(*decided);
}

// Opens the backup through openCopy and limits the snapshot to the two tables wantedDisplayIDsOf
// reads.
base::Result<WantedDisplayIDs> OfflineImporter::readDisplayIDs(const base::Ctx& ctx, const std::string& path) {
  auto copy = openCopy(ctx, path);
  if (!copy) return base::Fail(copy.error());
  auto snap = (*copy)->SnapshotWith(ctx, sqlite::TableFilter(TableSet{"tasks", "task_tree"}));
  if (!snap) return base::Fail(snap.error());
  return wantedDisplayIDsOf(ctx, *snap);
}

// The way back to the wanted numbers when displayIDs_ is empty. A missing path is an error here,
// since an empty result would pass as a backup that wants nothing.
base::Result<WantedDisplayIDs> OfflineImporter::loadBackupDisplayIDs(const base::Ctx& ctx) {
  auto path = settingValue(ctx, kImportSourcePath);
  if (!path) return base::Fail(path.error());
  if (path->empty()) return base::Fail(base::Error("设置里没有备份源路径（offline_import_source_path）"));
  return readDisplayIDs(ctx, *path);
}

// Compares the local rows with the wanted numbers, then with the server's repairs, and returns how
// many entries remain. It changes no task number, but it replaces both renumberMismatches_ and the
// stored list, so a caller that still needs the old entries must hold its own copy.
base::Result<int64_t> OfflineImporter::verifyRenumber(const base::Ctx& ctx) {
  const auto log = tclog::WithContext(ctx);
  if (auto s = probe("renumber:verify"); !s) return base::Fail(s.error());
  WantedDisplayIDs wanted = displayIDs_;
  if (wanted.empty()) {
    auto loaded = loadBackupDisplayIDs(ctx);
    // The sentinel is wrapped so that finalizeRenumber can recognise it and park the round; the
    // underlying load error goes along as text only.
    if (!loaded) return base::Fail(base::Errorf("%w: %v", ErrRenumberBackupUnavailable(), loaded.error()));
    wanted = std::move(*loaded);
  }
  auto decided = loadRenumberResolved(ctx);
  if (!decided) return base::Fail(decided.error());
  // A decision replaces the backup's number before the comparison. If the backup wants 5 and the
  // user settled on 9, a local 9 now matches. Decisions for a uuid the backup doesn't hold are
  // ignored.
  for (const auto& [uuid, number] : *decided)
    if (auto it = wanted.find(uuid); it != wanted.end()) it->second = number;

  std::vector<RenumberMismatch> list;
  // Maps a uuid to its position in list. A position stays valid when the vector grows; a pointer
  // or reference kept across push_back might not.
  std::map<std::string, size_t> at;
  auto add = [&](RenumberMismatch m) -> base::Status {
    auto place = describeTask(ctx, *db_, m.UUID);
    if (!place) return base::Fail(place.error());
    m.Title = place->title;
    m.Root = place->root;
    auto it = at.find(m.UUID);
    if (it == at.end()) {
      at.emplace(m.UUID, list.size());
      list.push_back(std::move(m));
      return {};
    }
    RenumberMismatch& held = list[it->second];
    // One entry per uuid: the first one stays unless it is unresolvable and the new one is
    // resolvable. That way a problem the user can settle is not hidden behind one that can't be
    // settled.
    if (held.Resolvable() || !m.Resolvable()) {
      log.Warn("restore renumber verify: duplicate mismatch dropped", "uuid", m.UUID, "kept", held.Reason, "dropped",
               m.Reason);
      return {};
    }
    log.Warn("restore renumber verify: duplicate mismatch replaced by resolvable one", "uuid", m.UUID, "dropped",
             held.Reason, "kept", m.Reason);
    held = std::move(m);
    return {};
  };

  for (const auto& [uuid, want] : wanted) {
    auto row = db_->queryRow(ctx,
                             "SELECT tt.display_id, tt.did_offline, t.uuid, t.deleted_at IS NOT NULL FROM task_tree tt "
                             "LEFT JOIN tasks t ON t.uuid = tt.task_uuid WHERE tt.task_uuid = ?",
                             {uuid});
    if (!row) {
      // A wanted row that is missing locally is logged and left out of the count, so it does not
      // keep the restore open.
      if (!row.error().is(sqlite::ErrNoRows)) return base::Fail(row.error());
      if (want) {
        log.Warn("restore renumber verify: target row missing locally; not counted", "uuid", uuid, "want", *want);
      } else {
        log.Warn("restore renumber verify: target row missing locally; not counted", "uuid", uuid);
      }
      continue;
    }
    const std::optional<int64_t> current = row->optInt64(0);
    const bool minted = !row->isNull(1) && row->int64(1) != 0;
    // The LEFT JOIN gives a null uuid when the tree row has no task, which tells that case apart
    // from a soft-deleted task.
    const bool taskRow = !row->isNull(2);
    const bool deleted = row->int64(3) != 0;
    // Stricter than permutationHost: here a tree row without its task is not live.
    const bool live = taskRow && !deleted;
    RenumberMismatch m;
    m.UUID = uuid;
    m.Want = want;
    // Got is left empty for a null, zero or negative number, so it is set only when the row really
    // shows one.
    if (current && *current > 0) m.Got = current;
    if (!live) {
      // A deleted task keeps the number it was given; only a wanted number it lacks counts.
      if (!want) continue;
      m.Reason = std::string(kReasonNotAlive);
      m.Blocker = taskRow ? "这一行本地已删除，选编号解决不了" : "这一行本地已不存在（只剩编号记录），选编号解决不了";
      log.Warn("restore renumber mismatch: row is not alive locally", "uuid", uuid, "got", current.value_or(0),
               "task_row", taskRow, "deleted", deleted ? 1 : 0, "want", *want);
    } else if (!want) {
      // The backup expects no number for this row, so whatever it has now is accepted.
      continue;
    } else if (current == want) {
      // An equal number is not enough: with want 7 and local 7 the row passes if did_offline is 0,
      // but counts as a mismatch if it is 1, because the number was minted on this device.
      if (!minted) continue;
      m.Reason = std::string(kReasonOfflineMinted);
      m.Blocker = "这一行是本机离线时铸的号，选编号解决不了";
      log.Warn("restore renumber mismatch: number is locally minted (did_offline=1)", "uuid", uuid, "want", *want);
    } else {
      // With want 5, a local 8 is a differing number, while a null or 0 is a missing one.
      m.Reason = std::string(current && *current > 0 ? kReasonNumberDiffers : kReasonNoNumber);
      auto place = describeTask(ctx, *db_, uuid);
      if (!place) return base::Fail(place.error());
      // The backup's number is offered only if no other row under the same root holds it.
      // Otherwise the holder's title becomes the blocker text, and an untitled holder gets a
      // general word.
      auto holder = occupantIn(ctx, *db_, place->root, uuid, *want);
      if (!holder) return base::Fail(holder.error());
      if (*holder) {
        m.Blocker = base::Sprintf("该编号已被「%s」占用（含已删除的任务）", (*holder)->empty() ? "另一行" : **holder);
      } else {
        m.CanUseBackup = true;
      }
      log.Warn("restore renumber mismatch", "uuid", uuid, "want", *want, "got", current.value_or(0), "reason",
               m.Reason);
    }
    if (auto s = add(std::move(m)); !s) return base::Fail(s.error());
  }

  // A second pass over the numbers the server changed while repairing duplicates. With want 5 and
  // a repair to 12 the entry has Want 5 and Got 12; a repair that landed on the wanted number is
  // skipped. A row already listed above goes through the duplicate rule in add.
  for (const auto& repair : renumberRepairs_) {
    auto it = wanted.find(repair.task_uuid);
    if (it == wanted.end() || it->second == repair.display_id) continue;
    RenumberMismatch m;
    m.UUID = repair.task_uuid;
    m.Want = it->second;
    m.Got = repair.display_id;
    m.Reason = std::string(kReasonRepairConflicts);
    m.Blocker = "服务端重号修复把这个号改掉了，可以再裁一轮";
    log.Warn("restore renumber repaired a planned row", "uuid", repair.task_uuid, "want", it->second.value_or(0),
             "repaired", repair.display_id);
    if (auto s = add(std::move(m)); !s) return base::Fail(s.error());
  }

  // Saved even when empty, so that entries settled since the last check disappear from the stored
  // list as well.
  renumberMismatches_ = list;
  if (auto s = saveRenumberMismatches(ctx, list); !s) return base::Fail(s.error());
  return static_cast<int64_t>(list.size());
}

// Settles the roots, pulls what the server filled in, then verifies and permutes in turn until
// nothing is left or the attempts are used up. Several failures come back as a successful result
// whose report stays in state "renumbering", so a caller must read the state and not just test for
// an error.
base::Result<ImportReport> OfflineImporter::finalizeRenumber(const base::Ctx& ctx, ImportReport report, bool restore) {
  const auto log = tclog::WithContext(ctx);
  // Stored before any other step: if the work stops later on, ResumeRenumberRound finds this state
  // and takes the close-out up again.
  if (auto s = setImportState(ctx, "renumbering"); !s) return base::Fail(s.error());
  report.State = "renumbering";
  if (auto s = probe("renumber:close"); !s) return base::Fail(s.error());
  auto totals = finishRenumber(ctx, displayRoots_, "restore-close");
  if (!totals) {
    log.Error("restore renumber finish failed; restore stays unfinished", "error", totals.error());
    report.StillPending = 0;
    return report;
  }
  report.TombstonesCleared = totals->tombstonesCleared;
  report.DuplicatesRepaired = totals->duplicatesRepaired;
  report.DisplayIDsFilled = totals->displayIDsFilled;
  // Numbers the server filled in must reach the local rows first, because verifyRenumber reads the
  // local database and would otherwise report them as missing.
  if (report.DisplayIDsFilled > 0) {
    auto pull = runner_->RunSync(ctx, importPullOptions());
    if (!pull) {
      log.Warn("restore renumber: pull after server fill failed; restore stays unfinished", "filled",
               report.DisplayIDsFilled, "error", pull.error());
      report.StillPending = 0;
      return report;
    }
  }
  int64_t attempts = renumberAttempts(ctx);
  // Starting from 0: verify, round one, verify (attempts 1), round two, verify (attempts 2),
  // close. The flag makes sure the first verification, which follows no round, isn't counted.
  for (bool afterPermutation = false;; afterPermutation = true) {
    auto count = verifyRenumber(ctx);
    if (!count) {
      if (count.error().is(ErrRenumberBackupUnavailable)) {
        log.Warn("restore renumber: backup unavailable, auto retry stopped", "attempts", attempts);
        // Uses up the allowance, so a later pass will not start a permutation on its own.
        if (auto s = setRenumberAttempts(ctx, kMaxPermutationAttempts); !s) return base::Fail(s.error());
        // A single made-up entry replaces the list. Its reason is what ResumeRenumberRound looks
        // for to leave the round parked.
        RenumberMismatch parked;
        parked.UUID = std::string(kBackupUnavailableUUID);
        parked.Title = "备份文件已不在设备上，编号无法核对";
        parked.Reason = std::string(kReasonBackupUnavailable);
        parked.Blocker = count.error().message();
        renumberMismatches_ = {parked};
        if (auto s = saveRenumberMismatches(ctx, renumberMismatches_); !s) return base::Fail(s.error());
        report.RenumberMismatch = 1;
        report.RenumberMismatches = renumberMismatches_;
        report.StillPending = 0;
        return report;
      }
      log.Error("restore renumber verify failed; restore stays unfinished", "error", count.error(), "mismatch", 0,
                "attempts", attempts);
      return report;
    }
    if (afterPermutation) {
      // Counted after a verification has succeeded. A round whose push, settlement or pull failed
      // returns earlier and leaves the stored count as it was.
      ++attempts;
      if (auto s = setRenumberAttempts(ctx, attempts); !s) return base::Fail(s.error());
    }
    report.RenumberMismatch = *count;
    report.RenumberMismatches = renumberMismatches_;
    if (*count == 0) {
      // Cleared once all numbers agree, so the next restore begins with its full allowance.
      if (auto s = setSetting(ctx, kRenumberAttempts, ""); !s) return base::Fail(s.error());
      return finishImport(ctx, std::move(report), restore);
    }
    if (attempts < kMaxPermutationAttempts) {
      PermutationRound round = runRenumberPermutationRound(ctx);
      // Added before the error is looked at: a round can settle the roots and then fail at the
      // pull, and that work still belongs in the report.
      if (round.report) addCounters(report, *round.report);
      if (round.error) {
        log.Warn("restore renumber permutation round failed", "error", *round.error, "attempts", attempts);
        report.StillPending = 0;
        return report;
      }
      // A round that ran needs a new verification. One that found no targets changed nothing, so
      // looping would only meet the same mismatches; control falls through and closes with the
      // residual.
      if (round.ran) continue;
    }
    report.StillPending = 0;
    log.Warn("restore closed with residual", "mismatch", *count, "attempts", attempts);
    return finishImport(ctx, std::move(report), restore);
  }
}

// Takes up a close-out that stopped midway and does nothing in any other import state. Success
// means only that finalizeRenumber returned a report; the restore may still be unfinished.
base::Status OfflineImporter::ResumeRenumberRound(const base::Ctx& ctx) {
  const auto log = tclog::WithContext(ctx);
  auto state = settingValue(ctx, kImportState);
  if (!state) return base::Fail(state.error());
  if (*state != "renumbering") return {};
  auto list = loadRenumberMismatches(ctx);
  if (!list) return base::Fail(list.error());
  for (const auto& m : *list)
    if (m.Reason == kReasonBackupUnavailable) {
      log.Info("restore renumber: backup unavailable, round parked", "uuid", m.UUID);
      return {};
    }
  // A pause left over from an earlier round must not stop this push at once.
  pauseRequested_.store(false);
  renumberMismatches_ = std::move(*list);
  // These flags are members of the importer and not read from settings, so a resumed round has to
  // raise them itself, as the other two paths that push do.
  restoreRound_ = true;
  renumberDisplay_ = true;
  log.Info("restore renumber: resuming stuck round", "caller", "restore-resume", "mismatches",
           renumberMismatches_.size());
  ImportReport report;
  report.OnlineTasks = CountOnlineTasks(ctx, *db_);
  seedResumeReport(ctx, report);
  auto r = finalizeRenumber(ctx, std::move(report), true);
  if (!r) return base::Fail(r.error());
  return {};
}

// ---- the permutation ----------------------------------------------------

base::Result<OfflineImporter::PermutationCounts> OfflineImporter::restoreRenumberPermutation(const base::Ctx& ctx) {
  // Works on the local database only: picks the rows to put back, finds who holds their numbers,
  // and moves both groups in one transaction. Zero targets tells runRenumberPermutationRound that
  // there is nothing to push.
  const auto log = tclog::WithContext(ctx);
  auto list = loadRenumberMismatches(ctx);
  if (!list) return base::Fail(list.error());
  if (list->empty()) return PermutationCounts{};
  struct Target {
    std::string uuid;
    std::string root;
    int64_t want = 0;
  };
  // A row that must give up its number. A gone row (soft-deleted) or a missing one (no tasks row)
  // gets no new number in return; createdAt decides the order in which the others get theirs.
  struct Occupant {
    std::string uuid;
    std::string root;
    bool gone = false;
    bool missing = false;
    std::optional<int64_t> createdAt;
  };
  // Holds targets and occupants alike, so no row gets two roles. If A has 6 and wants 5 while B
  // has 5 and wants 6, both are targets, there are no occupants, and the two simply swap.
  std::set<std::string> seen;
  std::map<std::string, std::set<int64_t>> claimed;
  std::vector<Target> targets;
  for (const auto& m : *list) {
    // CanUseBackup isn't asked for here: a number held by another row is the very case a
    // permutation can solve.
    if (!m.Resolvable() || !m.Want) continue;
    auto covered = restoreOpCoversTaskTree(ctx, *db_, m.UUID);
    if (!covered) return base::Fail(covered.error());
    if (!*covered) continue;
    auto host = permutationHost(ctx, *db_, m.UUID);
    if (!host) return base::Fail(host.error());
    if (host->root.empty() || !host->live) continue;
    // Two entries may want the same number under one root. The first in the list gets it and the
    // other is skipped, since writing both back would collide.
    if (!claimed[host->root].insert(*m.Want).second) {
      log.Warn("restore renumber permutation: duplicate want in root skipped", "uuid", m.UUID, "root", host->root,
               "want", *m.Want);
      continue;
    }
    seen.insert(m.UUID);
    targets.push_back({m.UUID, host->root, *m.Want});
  }
  if (targets.empty()) return PermutationCounts{};

  std::vector<Occupant> occupants;
  for (const Target& t : targets) {
    auto rows = db_->queryAll(ctx,
                              "SELECT tt.task_uuid, tk.uuid IS NOT NULL, tk.deleted_at IS NOT NULL, tk.created_at "
                              "FROM task_tree tt LEFT JOIN tasks tk ON tk.uuid = tt.task_uuid "
                              "WHERE tt.root_task_uuid = ? AND tt.display_id = ?",
                              {t.root, t.want});
    if (!rows) return base::Fail(rows.error());
    for (const auto& r : *rows) {
      std::string uuid = r.text(0);
      // All targets are in the set by now, so a holder that is itself a target is passed over; it
      // moves to its own wanted number.
      if (!seen.insert(uuid).second) continue;
      occupants.push_back({std::move(uuid), t.root, r.int64(2) != 0, r.int64(1) == 0, r.optInt64(3)});
    }
  }
  // The order fixes who gets which new number: by root, rows without a creation time first, then
  // the oldest, then by uuid, so that the same data gives the same result.
  std::stable_sort(occupants.begin(), occupants.end(), [](const Occupant& a, const Occupant& b) {
    if (a.root != b.root) return a.root < b.root;
    if (a.createdAt.has_value() != b.createdAt.has_value()) return !a.createdAt.has_value();
    // Both values can be dereferenced: the line before has dealt with one being absent, and two
    // absent ones compare equal.
    if (a.createdAt != b.createdAt) return *a.createdAt < *b.createdAt;
    return a.uuid < b.uuid;
  });
  log.Info("restore renumber permutation: starting", "targets", targets.size(), "occupants", occupants.size());

  // Clearing did_offline is part of the write: with the flag still set, verifyRenumber would
  // report the restored number as minted offline.
  constexpr std::string_view kWrite = "UPDATE task_tree SET display_id = ?, did_offline = 0 WHERE task_uuid = ?";
  auto st = db_->transaction(ctx, [&](sqlite::Tx& tx) -> base::Status {
    // Vacate, write back, make way: in this order no write meets a number still held.
    auto vacate = [&](const std::string& uuid) -> base::Status {
      if (auto r = tx.exec(ctx, "UPDATE task_tree SET display_id = NULL, did_offline = 0 WHERE task_uuid = ?", {uuid});
          !r)
        return base::Fail(base::Errorf("置换：腾空 %s: %w", uuid, r.error()));
      return {};
    };
    // Example under one root whose other rows go up to 12: A has 8 and wants 5, B holds 5. Both
    // are set to null, A is written as 5, and B then gets 13.
    for (const Target& t : targets)
      if (auto s = vacate(t.uuid); !s) return s;
    for (const Occupant& o : occupants)
      if (auto s = vacate(o.uuid); !s) return s;
    for (const Target& t : targets)
      if (auto r = tx.exec(ctx, kWrite, {t.want, t.uuid}); !r)
        return base::Fail(base::Errorf("置换：写回 %s: %w", t.uuid, r.error()));
    std::map<std::string, int64_t> counters;
    for (const Occupant& o : occupants) {
      // Deleted and taskless holders stay without a number, so they can't block the wanted one
      // again.
      if (o.gone || o.missing) continue;
      auto counter = counters.find(o.root);
      if (counter == counters.end()) {
        // Read after the vacating and the write-back, so it counts the restored numbers but not
        // those just given up. It is read once per root; later occupants count on from there, 13
        // then 14.
        auto top = tx.queryRow(ctx, "SELECT MAX(display_id) FROM task_tree WHERE root_task_uuid = ?", {o.root});
        if (!top) return base::Fail(top.error());
        counter = counters.emplace(o.root, top->optInt64(0).value_or(0)).first;
      }
      if (auto r = tx.exec(ctx, kWrite, {++counter->second, o.uuid}); !r)
        return base::Fail(base::Errorf("置换：让位 %s: %w", o.uuid, r.error()));
    }
    std::vector<std::string> marked;
    for (const Target& t : targets) marked.push_back(t.uuid);
    // Deleted occupants are marked as well, because their number changed. Those without a tasks
    // row are left out.
    for (const Occupant& o : occupants)
      if (!o.missing) marked.push_back(o.uuid);
    if (auto s = sqlite::markPending(ctx, tx, marked); !s) return s;
    // Still inside the transaction, so a failure here fails the permutation along with its writes.
    return probe("renumber:permute");
  });
  if (!st) return base::Fail(st.error());
  return PermutationCounts{static_cast<int64_t>(targets.size()), static_cast<int64_t>(occupants.size())};
}

// Permutes locally, pushes, lets the server settle the roots and pulls the outcome. The result
// says whether a round ran, what was settled and what went wrong; the caller must look at the
// error before the ran flag, as a failed permutation also has ran false.
OfflineImporter::PermutationRound OfflineImporter::runRenumberPermutationRound(const base::Ctx& ctx) {
  const auto log = tclog::WithContext(ctx);
  auto counts = restoreRenumberPermutation(ctx);
  if (!counts) return {false, std::nullopt, counts.error()};
  if (counts->targets == 0) {
    log.Info("restore renumber permutation: nothing to permute");
    return {};
  }
  renumberDisplay_ = true;
  restoreRound_ = true;
  auto pushed = pushUntilQuiet(ctx);
  if (!pushed) return {true, std::nullopt, pushed.error()};
  // A push that stopped early may leave part of the permutation unsent, so the round ends as an
  // error before the server is asked to settle.
  if (pushed->stoppedEarly) return {true, std::nullopt, ErrRenumberPushIncomplete()};
  ImportReport report;
  report.State = "renumbering";
  auto totals = finishRenumber(ctx, displayRoots_, "restore-permute");
  if (!totals) return {true, report, totals.error()};
  report.TombstonesCleared = totals->tombstonesCleared;
  report.DuplicatesRepaired = totals->duplicatesRepaired;
  report.DisplayIDsFilled = totals->displayIDsFilled;
  // Pulled after every settled round, even if the server filled nothing in, so the next
  // verification sees the numbers as the server left them.
  auto pull = runner_->RunSync(ctx, importPullOptions());
  if (!pull) return {true, report, pull.error()};
  log.Info("restore renumber permutation: round done", "targets", counts->targets, "occupants", counts->occupants);
  return {true, report, std::nullopt};
}

// ---- the user's decisions -----------------------------------------------

base::Result<int64_t> OfflineImporter::currentOrNextDisplay(const base::Ctx& ctx, const std::string& uuid,
                                                            std::map<std::string, int64_t>& next, TakenNumbers& taken) {
  // Gives the number a "current" decision stands for: the row's own if it is positive, otherwise a
  // new one above the highest under its root. Nothing is written here; the choice is carried in
  // next and taken until ResolveRenumber writes it.
  auto row =
      db_->queryRow(ctx, "SELECT tt.display_id, tt.root_task_uuid FROM task_tree tt WHERE tt.task_uuid = ?", {uuid});
  if (!row) {
    if (row.error().is(sqlite::ErrNoRows)) return base::Fail(base::Errorf("uuid=%s 本地没有几何行", uuid));
    return base::Fail(row.error());
  }
  // An existing number is returned without entering it in taken; a clash with another choice is
  // caught by the caller's check for duplicates.
  if (const auto current = row->optInt64(0); current && *current > 0) return *current;
  const std::string root = row->text(1);
  int64_t n = 1;
  if (auto it = next.find(root); it != next.end()) {
    n = it->second;
  } else {
    auto top = db_->queryRow(
        ctx, "SELECT MAX(display_id) FROM task_tree WHERE root_task_uuid = ? AND display_id IS NOT NULL", {root});
    if (!top) return base::Fail(top.error());
    if (const auto m = top->optInt64(0); m && *m > 0) n = *m + 1;
  }
  while (taken.contains({root, n})) ++n;
  // With a highest number of 12 and 13 already taken by a backup choice, the result is 14 and next
  // holds 15. The database still says 12, so without this record a second row could be given 14
  // too.
  taken.insert({root, n});
  next[root] = n + 1;
  return n;
}

base::Result<ResolveRenumberResult> OfflineImporter::ResolveRenumber(const base::Ctx& ctx,
                                                                     const ResolveRenumberArgs& args) {
  // A pause left over from an earlier round must not stop this push at once.
  pauseRequested_.store(false);
  auto list = loadRenumberMismatches(ctx);
  if (!list) return base::Fail(list.error());
  if (list->empty()) return resolveRenumberWithEmptyList(ctx, args);

  // The values point into *list, which must not be changed while the index is in use. When a uuid
  // occurs twice, the resolvable entry is preferred.
  std::map<std::string, const RenumberMismatch*> index;
  for (const auto& m : *list) {
    auto [it, fresh] = index.emplace(m.UUID, &m);
    if (!fresh && !it->second->Resolvable() && m.Resolvable()) it->second = &m;
  }
  std::map<std::string, int64_t> chosen;
  TakenNumbers taken;
  // The first pass checks all decisions and reserves the backup numbers. New numbers come in a
  // second pass, so the outcome does not depend on the order in which the user's decisions arrive.
  for (const auto& r : args.Resolutions) {
    auto it = index.find(r.UUID);
    if (it == index.end()) return base::Fail(base::Errorf("uuid=%s 不在待处理清单里", r.UUID));
    const RenumberMismatch& e = *it->second;
    if (!e.Resolvable())
      return base::Fail(base::Errorf("uuid=%s 的不一致不能靠选编号解决（%s）：%s", r.UUID, e.Reason, e.Blocker));
    if (r.Decision == "backup") {
      if (!e.Want || !e.CanUseBackup) return base::Fail(base::Errorf("uuid=%s 不能用备份编号：%s", r.UUID, e.Blocker));
      chosen[r.UUID] = *e.Want;
      taken.insert({e.Root, *e.Want});
    } else if (r.Decision != "current") {
      return base::Fail(base::Errorf("uuid=%s 的 decision=%q 不认识（只接受 backup / current）", r.UUID, r.Decision));
    }
    auto covered = restoreOpCoversTaskTree(ctx, *db_, r.UUID);
    if (!covered) return base::Fail(covered.error());
    if (!*covered) return base::Fail(base::Errorf("uuid=%s 不在本轮恢复的回滚点里，不能改号", r.UUID));
  }
  std::map<std::string, int64_t> next;
  for (const auto& r : args.Resolutions) {
    if (r.Decision != "current") continue;
    auto n = currentOrNextDisplay(ctx, r.UUID, next, taken);
    if (!n) return base::Fail(n.error());
    chosen[r.UUID] = *n;
  }
  // The key includes the root, as numbers count per root: two rows may both choose 9 under
  // different roots, but under the same one the request is refused before anything is written.
  std::map<std::pair<std::string, int64_t>, std::string> holders;
  for (const auto& [uuid, n] : chosen) {
    auto [it, fresh] = holders.emplace(std::pair{index.at(uuid)->Root, n}, uuid);
    if (!fresh) return base::Fail(base::Errorf("uuid=%s 与 uuid=%s 都选了编号 %d", it->second, uuid, n));
  }

  if (!chosen.empty()) {
    auto st = db_->transaction(ctx, [&](sqlite::Tx& tx) -> base::Status {
      std::vector<std::string> written;
      for (const auto& [uuid, n] : chosen) {
        const std::string& root = index.at(uuid)->Root;
        if (!root.empty()) {
          // Asked through the transaction, so it sees rows written earlier in this loop as well as
          // changes made since the list was stored. A clash fails the whole set of decisions.
          auto holder = occupantIn(ctx, tx, root, uuid, n);
          if (!holder) return base::Fail(holder.error());
          if (*holder) return base::Fail(displayConflictError(root, n, uuid, nullptr));
        }
        if (auto r =
                tx.exec(ctx, "UPDATE task_tree SET display_id = ?, did_offline = 0 WHERE task_uuid = ?", {n, uuid});
            !r)
          return base::Fail(displayConflictError(root, n, uuid, &r.error()));
        written.push_back(uuid);
      }
      if (auto s = sqlite::markPending(ctx, tx, written); !s) return s;
      return probe("renumber:resolve");
    });
    if (!st) return base::Fail(st.error());
    auto decided = loadRenumberResolved(ctx);
    if (!decided) return base::Fail(decided.error());
    // Merged into the earlier decisions, not put in their place, since a restore can be settled
    // over several calls. It has to be saved before the verification below, which reads it.
    for (const auto& [uuid, n] : chosen) (*decided)[uuid] = n;
    if (auto s = saveRenumberResolved(ctx, *decided); !s) return base::Fail(s.error());
  }
  // Reached even without any decision, so a call can retry the push or just accept what can't be
  // resolved.
  return pushAndFinalizeRenumber(ctx, *list, static_cast<int64_t>(chosen.size()), args.AcceptUnresolvable);
}

base::Result<ResolveRenumberResult> OfflineImporter::resolveRenumberWithEmptyList(const base::Ctx& ctx,
                                                                                  const ResolveRenumberArgs& args) {
  auto state = settingValue(ctx, kImportState);
  if (!state) return base::Fail(state.error());
  // An empty list is normal only while the close-out is still open, for instance when it stopped
  // before its first verification. The push and the checks are then run again, and decisions sent
  // along are ignored because there are no entries they could refer to.
  if (*state != "renumbering") return base::Fail(base::Error("没有待处理的不一致"));
  if (!args.Resolutions.empty())
    tclog::WithContext(ctx).Warn("restore renumber resolve: mismatch list empty; resolutions ignored", "resolutions",
                                 args.Resolutions.size(), "accept_unresolvable", args.AcceptUnresolvable);
  return pushAndFinalizeRenumber(ctx, {}, 0, args.AcceptUnresolvable);
}

base::Result<ResolveRenumberResult> OfflineImporter::pushAndFinalizeRenumber(
    const base::Ctx& ctx, const std::vector<RenumberMismatch>& loaded, int64_t resolved, bool accept) {
  // Pushes the changes, has the server settle, verifies again, and finishes the import only if
  // nothing stands in the way. Unlike finalizeRenumber, it returns a failed step as an error.
  const auto log = tclog::WithContext(ctx);
  renumberDisplay_ = true;
  restoreRound_ = true;
  auto pushed = pushUntilQuiet(ctx);
  if (!pushed) return base::Fail(pushed.error());
  ImportReport report;
  report.State = "renumbering";
  report.Pushed = pushed->pushed;
  auto totals = finishRenumber(ctx, displayRoots_, "resolve");
  if (!totals) return base::Fail(totals.error());
  report.TombstonesCleared = totals->tombstonesCleared;
  report.DuplicatesRepaired = totals->duplicatesRepaired;
  report.DisplayIDsFilled = totals->displayIDsFilled;
  auto verified = verifyRenumber(ctx);
  if (!verified) return base::Fail(verified.error());
  auto pending = countPendingTasks(ctx, *db_);
  if (!pending) return base::Fail(pending.error());

  // Entries no verification reproduces (an unreadable backup, numbers minted
  // offline, server repairs of earlier passes) stay until they are accepted.
  const int64_t resolvable = std::count_if(renumberMismatches_.begin(), renumberMismatches_.end(),
                                           [](const auto& m) { return m.Resolvable(); });
  std::vector<RenumberMismatch> left = renumberMismatches_;
  std::set<std::string> present;
  for (const auto& m : left) present.insert(m.UUID);
  bool carried = false;
  for (const auto& m : loaded)
    if (!m.Resolvable() && present.insert(m.UUID).second) {
      left.push_back(m);
      carried = true;
    }
  if (carried) {
    // verifyRenumber has just overwritten the stored list without these entries. Unless they are
    // saved again, a later call would no longer know of them and could finish without their being
    // accepted.
    if (auto s = saveRenumberMismatches(ctx, left); !s) return base::Fail(s.error());
    renumberMismatches_ = left;
  }
  ResolveRenumberResult result;
  result.Resolved = resolved;
  result.Remaining = static_cast<int64_t>(left.size());
  result.StillPending = *pending;
  result.Mismatches = left;
  // Acceptance does not help here: with one resolvable row or one pending task left, the call
  // returns without finishing even if accept is true.
  if (resolvable > 0 || *pending > 0) {
    log.Warn("restore renumber resolve incomplete", "remaining", result.Remaining, "resolvable", resolvable,
             "still_pending", *pending);
    return result;
  }
  // Unresolvable rows alone don't block the restore for good, but the user has to accept them;
  // until then the list goes back with Done unset.
  if (!left.empty() && !accept) {
    log.Warn("restore renumber resolve: only unresolvable rows left; awaiting acceptance", "remaining",
             result.Remaining);
    return result;
  }
  report.RenumberMismatches = left;
  report.RenumberMismatch = static_cast<int64_t>(left.size());
  auto done = finishImport(ctx, std::move(report), true);
  if (!done) return base::Fail(done.error());
  // Set only after finishImport has succeeded. Accepted entries are still returned in Mismatches
  // and counted in Remaining, so Done can be true with Remaining above 0.
  result.Done = true;
  log.Info("restore renumber resolve done", "resolved", resolved, "remaining", result.Remaining, "still_pending",
           *pending);
  return result;
}

}  // namespace vostrel::service
