// task tag / comment / log / dep / delete / move.
#include <algorithm>
#include <ctime>
#include <map>
#include <set>

#include "cli/app.h"
#include "cli/commands.h"
#include "cli/sync.h"
#include "cli/tag_ops.h"
#include "cli/taskref.h"
#include "core/base/gofmt.h"
#include "core/base/gojson.h"
#include "core/model/json.h"
#include "core/repository/errors.h"
#include "core/repository/sqlite/tag/tag_repo.h"
#include "core/service/comment_service.h"
#include "core/service/task_service.h"
#include "core/tclog/tclog.h"

namespace vostrel::cli {

namespace {

// Changes what hangs on an existing task: its tags, comments, dependencies, place in the tree and
// existence, and also prints its change log. The actions first turn the user's references into
// uuids through ResolveTaskRef, with the bulk removal of empty roots as the exception. Tag and
// dependency changes run inside one transaction and, like comments, stay local until a later sync.
// Delete and move push right after the write and end with RequireSyncGate. AddTaskEditCommands
// binds the actions to the command tree and sets most of the argument rules they rely on.
constexpr int kMaxListLimit = 500;

// Turns the --limit flag into a usable row count: 0 and negative values give 50, 501 gives 500,
// and 120 stays 120. The upper bound is tested before the cast, so a value too large for int, such
// as 5000000000, becomes 500 and can't wrap around.
int clampLimit(int64_t limit) {
  if (limit > kMaxListLimit) return kMaxListLimit;
  if (limit <= 0) return 50;
  return static_cast<int>(limit);
}

// Formats a time in milliseconds in the machine's own time zone. The division drops the fraction
// of a second, so 1999 counts as second 1. With a four-digit year the text is 19 characters long,
// which fits the buffer and gives the callers a steady column width.
std::string localTime(int64_t ms) {
  const std::time_t secs = static_cast<std::time_t>(ms / 1000);
  std::tm tm{};
  localtime_r(&secs, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &tm);
  return buf;
}

// Every line after the first starts under the first character of the content.
std::string indentedBlock(std::string_view prefix, std::string_view content) {
  std::string out(prefix);
  // The pad is as long as the prefix in bytes, which equals its width on screen only for plain
  // ASCII. commentList passes a time and two spaces, 21 characters, so later lines start in column
  // 22.
  const std::string pad(prefix.size(), ' ');
  for (char c : content) {
    out += c;
    if (c == '\n') out += pad;
  }
  return out;
}

// Takes the tags by value because they are moved into SortedTags; the caller's own list keeps its
// order.
nlohmann::json namesJson(std::vector<domain::Tag> tags) {
  nlohmann::json arr = nlohmann::json::array();
  for (const auto& t : SortedTags(std::move(tags))) arr.push_back(t.Name);
  return arr;
}

// Adds or removes the named tags, depending on the flag. It works on a copy of the task's tag
// uuids and writes the whole set back once, and only if something has changed.
base::Status taskTagChange(App& app, bool add) {
  auto log = tclog::WithContext(app.ctx);
  auto ref = ResolveTaskRef(app, add ? "task tag add" : "task tag remove", app.inv.args[0]);
  if (!ref) return base::Fail(ref.error());
  // The first argument is the task and the rest are tag names. MinArgs(2) on both commands ensures
  // that the range begins inside the list and holds at least one name.
  auto names = NormalizeTagNames({app.inv.args.begin() + 1, app.inv.args.end()});
  if (!names) return base::Fail(names.error());
  std::vector<domain::Tag> changed;
  // New tags, the task's tag set and the tags' last use commit together: one
  // commit, and a name that fails leaves no tag made before it.
  (void)app.s.db->exec(app.ctx, "PRAGMA temp_store = MEMORY");
  auto written = app.s.db->transaction(app.ctx, [&](sqlite::Tx&) -> base::Status {
    auto current = tagops::GetTaskTags(app, ref->uuid);
    if (!current) {
      log.Error("task tag read current failed", "error", current.error());
      return base::Fail(current.error());
    }
    // The tag set as it will be after the change. For a task with tag A, adding A and B leaves A
    // alone and appends B, so working is A, B and changed is just B.
    std::vector<std::string> working;
    for (const auto& t : *current) working.push_back(t.UUID);
    std::vector<domain::Tag> all;
    bool listed = false;
    for (const auto& name : *names) {
      // The tag list is loaded once, at the first name, and reused for the others.
      if (!listed) {
        // Matched by name alone: no sort keys.
        auto tags = app.s.tagRepo->ListTagsForMatching(app.ctx);
        if (!tags) {
          log.Error("task tag list tags failed", "error", tags.error());
          return base::Fail(tags.error());
        }
        all = std::move(*tags);
        listed = true;
      }
      auto tag = FindTagByNameFold(all, name);
      if (add) {
        if (!tag) {
          auto made = tagops::GetOrCreate(app, name, tagops::kNewTagColor);
          if (!made) return base::Fail(base::Errorf("解析标签 %q 失败: %w", name, made.error()));
          tag = *made;
          // A tag made just now is put into the list as well, so that a later name in the same
          // command can match it without another trip to GetOrCreate.
          all.push_back(*tag);
        }
        // A tag that the task already has is skipped, which also covers a tag named twice in one
        // command: it is stored and reported once.
        if (std::find(working.begin(), working.end(), tag->UUID) == working.end()) {
          working.push_back(tag->UUID);
          changed.push_back(*tag);
        }
      } else {
        // An unknown name fails the whole command, and removals worked out for earlier names are
        // dropped with it. A tag that exists but isn't on this task is passed over in silence by
        // the next check.
        if (!tag) return base::Fail(base::Sprintf("标签 %q 不存在", name));
        if (auto it = std::find(working.begin(), working.end(), tag->UUID); it != working.end()) {
          working.erase(it);
          changed.push_back(*tag);
        }
      }
    }
    // With no change there is no write at all. Sorting gives SetTaskTags the same order whatever
    // order the names were typed in.
    if (!changed.empty()) {
      std::sort(working.begin(), working.end());
      if (auto st = tagops::SetTaskTags(app, ref->uuid, working); !st) {
        log.Error(add ? "task tag add failed" : "task tag remove failed", "error", st.error());
        return st;
      }
      if (add) {
        std::vector<std::string> used;
        for (const auto& t : changed) used.push_back(t.UUID);
        // Like the last-used update on create, this may fail without undoing the tag change; the
        // failure is just logged.
        if (auto st = tagops::UpdateTagsLastUsed(app, used); !st)
          log.Warn("task tag update last used failed", "error", st.error());
      }
    }
    return {};
  });
  if (!written) return written;
  // The final set is read back after the commit, so the reply shows what was stored and not the
  // working copy.
  auto final = tagops::GetTaskTags(app, ref->uuid);
  if (!final) {
    log.Error("task tag read final failed", "error", final.error());
    return base::Fail(final.error());
  }
  if (app.json()) {
    return app.outputJSON({{"uuid", ref->uuid},
                           {"added", add ? namesJson(changed) : nlohmann::json::array()},
                           {"removed", add ? nlohmann::json::array() : namesJson(changed)},
                           {"tags", TagsToMaps(*final)}});
  }
  app.out() << "Updated " << ref->label << "\n";
  if (!changed.empty()) app.out() << (add ? "新增标签:    " : "移除标签:    ") << TagNames(changed) << "\n";
  if (changed.empty()) app.out() << "标签无变化\n";
  app.out() << "标签:        " << (final->empty() ? "（无）" : TagNames(*final)) << "\n";
  return {};
}

nlohmann::json commentMap(const domain::TaskComment& c) {
  return {{"uuid", c.ID}, {"task_uuid", c.TaskUUID}, {"content", c.Content}, {"created_at", c.CreatedAt}};
}

// Stores a comment on a task. The text is trimmed before it is stored, and one that is blank after
// trimming is refused. There is no push here, so the command works offline.
base::Status commentAdd(App& app) {
  auto ref = ResolveTaskRef(app, "task comment add", app.inv.args[0]);
  if (!ref) return base::Fail(ref.error());
  const std::string content = TrimSpace(app.inv.str("content"));
  if (content.empty()) return base::Fail("--content 不能为空（去首尾空白后为空）");
  auto c = app.s.comments->AddComment(app.ctx, "task", ref->uuid, content);
  if (!c) {
    tclog::WithContext(app.ctx).Error("task comment add failed", "error", c.error());
    return base::Fail(c.error());
  }
  if (app.json()) return app.outputJSON(commentMap(*c));
  app.out() << "Added comment to " << ref->label << "\n";
  app.out() << "评论 UUID: " << c->ID << "\n";
  app.out() << "时间:      " << localTime(c->CreatedAt) << "\n";
  return {};
}

base::Status commentList(App& app) {
  auto ref = ResolveTaskRef(app, "task comment list", app.inv.args[0]);
  if (!ref) return base::Fail(ref.error());
  auto list = app.s.comments->GetCommentsLimited(app.ctx, "task", ref->uuid, clampLimit(app.inv.integer("limit")));
  if (!list) {
    tclog::WithContext(app.ctx).Error("task comment list failed", "error", list.error());
    return base::Fail(list.error());
  }
  if (app.json()) {
    nlohmann::json arr = nlohmann::json::array();
    for (const auto& c : *list) arr.push_back(commentMap(c));
    return app.outputJSON(arr);
  }
  // Only the plain text says in words that there are no comments; in JSON the same case is an
  // empty array.
  if (list->empty()) {
    app.out() << ref->label << "：没有评论\n";
    return {};
  }
  app.out() << ref->label << "\n";
  for (const auto& c : *list) app.out() << indentedBlock(localTime(c.CreatedAt) + "  ", c.Content) << "\n";
  return {};
}

// Gives the display label of a changed field. A name missing from the table is returned as it is,
// so a field added later still shows up in the log under its raw name.
std::string fieldLabel(const std::string& field) {
  static const std::map<std::string, std::string> labels = {
      {"title", "标题"},      {"description", "描述"},   {"status", "状态"},           {"priority", "优先级"},
      {"points", "工作量"},   {"startDate", "开始日期"}, {"dueDate", "截止日期"},      {"assignee", "负责人"},
      {"tags", "标签"},       {"emojis", "表情"},        {"parentTaskUUID", "父任务"}, {"sortOrder", "排序"},
      {"dependency", "依赖"}, {"subtask", "子任务"},     {"archive", "归档"},          {"_action", "操作"}};
  auto it = labels.find(field);
  return it == labels.end() ? field : it->second;
}

// Returns the platform mark, or nothing for an empty or unknown platform. The longest mark,
// [Android], has 9 characters, and taskLog pads to that width.
std::string platformTag(const std::string& p) {
  if (p == "cli") return "[CLI]";
  if (p == "ios") return "[iOS]";
  if (p == "mac") return "[Mac]";
  if (p == "android") return "[Android]";
  return "";
}

base::Status taskLog(App& app) {
  auto ref = ResolveTaskRef(app, "task log", app.inv.args[0]);
  if (!ref) return base::Fail(ref.error());
  auto logs = app.s.changeLogs->GetChangeLogsLimited(app.ctx, "task", ref->uuid, clampLimit(app.inv.integer("limit")));
  if (!logs) {
    tclog::WithContext(app.ctx).Error("task log failed", "error", logs.error());
    return base::Fail(logs.error());
  }
  if (app.json()) {
    // An ordered array keeps the keys in the order in which to_json adds them, whereas a plain
    // nlohmann::json object would sort them by name.
    nlohmann::ordered_json arr = nlohmann::ordered_json::array();
    for (const auto& l : *logs) {
      model::OJson j;
      to_json(j, l);
      arr.push_back(j);
    }
    app.out() << base::GoJson(arr, {.indent = "  "}) << "\n";
    return {};
  }
  if (logs->empty()) {
    app.out() << ref->label << "：没有变更记录\n";
    return {};
  }
  app.out() << ref->label << "\n";
  for (const auto& l : *logs) {
    std::string tag = platformTag(l.Platform);
    // Pads the mark to 9 characters, so entries without one line up too. With the 19 characters of
    // the time and the two gaps of two, the prefix comes to 32.
    tag.resize(std::max<size_t>(tag.size(), 9), ' ');
    const std::string prefix = localTime(l.CreatedAt) + "  " + tag + "  ";
    if (l.Changes.empty()) {
      app.out() << prefix << "（空记录）\n";
      continue;
    }
    for (size_t i = 0; i < l.Changes.size(); ++i) {
      const auto& c = l.Changes[i];
      app.out() << (i == 0 ? prefix : std::string(prefix.size(), ' ')) << fieldLabel(c.Field) << ": "
                << (c.Old.empty() ? c.New : c.Old + " → " + c.New) << "\n";
    }
  }
  return {};
}

// Adds or removes the link by which the first task depends on the second. The order of the
// arguments matters: swapping them describes the opposite link.
base::Status taskDep(App& app, bool add) {
  auto task = ResolveTaskRef(app, "task dep", app.inv.args[0]);
  if (!task) return base::Fail(task.error());
  auto other = ResolveTaskRef(app, "task dep", app.inv.args[1]);
  if (!other) return base::Fail(other.error());
  // The link, its stamps and its change records commit together.
  (void)app.s.db->exec(app.ctx, "PRAGMA temp_store = MEMORY");
  auto st = app.s.db->transaction(app.ctx, [&](sqlite::Tx&) -> base::Status {
    return add ? app.s.tasks->AddDependency(app.ctx, task->uuid, other->uuid)
               : app.s.tasks->RemoveDependency(app.ctx, task->uuid, other->uuid);
  });
  if (!st) return st;
  // Read after the commit, so the state already reflects the change just made.
  auto state = DependencySyncState(app, task->uuid, other->uuid);
  if (!state) return base::Fail(state.error());
  // No recorded state for the pair counts as 0 and is reported as clean, which can be the case
  // after a removal. 1 is pending and 2 is blocked.
  const int64_t s = state->value_or(0);
  const std::string word = s == 1 ? "pending" : s == 2 ? "blocked" : "clean";
  if (app.json())
    return app.outputJSON({{"task_uuid", task->uuid}, {"depends_on_uuid", other->uuid}, {"sync_state", word}});
  app.out() << base::Sprintf("%s dependency: %s -> %s (sync_state=%s)\n", add ? "Added" : "Removed", task->uuid,
                             other->uuid, word);
  // The two tasks as the other commands name them.
  app.out() << "  " << task->label << " -> " << other->label << "\n";
  return {};
}

// JSON has no optional, so a missing number is written as null; leaving out the key would change
// the shape of the reply.
nlohmann::json numberOrNull(const std::optional<int64_t>& n) {
  return n ? nlohmann::json(*n) : nlohmann::json(nullptr);
}

// Deletes one task and its live descendants. The task is read before the delete because its title
// and number are still needed for the reply.
base::Status deleteOne(App& app) {
  auto ref = ResolveTaskRef(app, "task delete", app.inv.args[0]);
  if (!ref) return base::Fail(ref.error());
  auto task = app.s.tasks->GetByUUID(app.ctx, ref->uuid);
  if (!task) return base::Fail(task.error());
  std::optional<int64_t> count;
  // The size of the subtree has to be counted while it is still live. The figure is only
  // informative, so a failed count is logged, shown as unknown, and doesn't stop the delete.
  if (auto n = app.s.taskRepo->CountSubtreeLive(app.ctx, task->UUID); n) {
    count = *n;
  } else {
    tclog::WithContext(app.ctx).Warn("task delete count subtree failed", "uuid", task->UUID, "error", n.error());
  }
  if (auto st = app.s.tasks->DeleteByUUID(app.ctx, task->UUID); !st) return st;
  SyncReceipt receipt = PushAfterRows(app, {task->UUID}, "task delete");
  if (app.json()) {
    if (auto st = app.outputJSON({{"uuid", task->UUID},
                                  {"title", task->Title},
                                  {"display_id", numberOrNull(task->DisplayID)},
                                  {"deleted", true},
                                  {"live_subtree", numberOrNull(count)},
                                  {"sync", ReceiptToMap(receipt)}});
        !st)
      return st;
    return RequireSyncGate(app, receipt);
  }
  app.out() << "Deleted " << TaskLabel(*task) << "\n";
  if (count)
    app.out() << base::Sprintf("删除范围:    %d 个任务（含自身）\n", *count);
  else
    app.out() << "删除范围:    未知（统计失败，已按当前活子树删除）\n";
  PrintSyncLine(app, receipt);
  return RequireSyncGate(app, receipt);
}

// Finds root tasks that have no live descendants and, with --apply, deletes them. The identity
// root is never a candidate. Without --apply the function returns after listing what it found and
// has changed nothing.
base::Status deleteEmptyRoots(App& app) {
  std::string identity;
  auto root = app.s.taskRepo->GetRootTask(app.ctx);
  if (root) {
    identity = root->UUID;
  } else if (!root.error().is(repository::ErrNotFound)) {
    return base::Fail(root.error());
  }
  auto roots = app.s.taskRepo->ListAllRootTasks(app.ctx, identity);
  if (!roots) return base::Fail(roots.error());
  const std::string title = app.inv.str("title");
  std::vector<domain::Task> candidates;
  int64_t skippedIdentity = 0, skippedNonEmpty = 0;
  for (const auto& r : *roots) {
    // The title filter comes first, so roots with another title don't appear in either of the skip
    // counts. The comparison is exact.
    if (!title.empty() && r.Title != title) continue;
    if (!identity.empty() && r.UUID == identity) {
      ++skippedIdentity;
      continue;
    }
    auto n = app.s.taskRepo->CountSubtreeLive(app.ctx, r.UUID);
    if (!n) return base::Fail(n.error());
    // The count includes the root itself, so 1 means there is nothing live beneath it. A root with
    // one live child gives 2 and is skipped as non-empty.
    if (*n == 1)
      candidates.push_back(r);
    else
      ++skippedNonEmpty;
  }
  // Built before any delete, so the reply lists the same candidates for a dry run and for a real
  // one.
  nlohmann::json cands = nlohmann::json::array();
  for (const auto& c : candidates)
    cands.push_back(
        {{"uuid", c.UUID}, {"title", c.Title}, {"display_id", numberOrNull(c.DisplayID)}, {"created_at", c.CreatedAt}});
  auto summary = [&] {
    app.out() << base::Sprintf("candidates=%d\nskipped(identity)=%d\nskipped(non-empty)=%d\n",
                               static_cast<int64_t>(candidates.size()), skippedIdentity, skippedNonEmpty);
  };
  if (!app.inv.on("apply")) {
    if (app.json())
      return app.outputJSON({{"applied", false},
                             {"candidates", cands},
                             {"skipped_identity", skippedIdentity},
                             {"skipped_non_empty", skippedNonEmpty}});
    summary();
    for (const auto& c : candidates) app.out() << "  候选  " << NumberLabel(c.DisplayID) << "  " << c.Title << "\n";
    app.out() << "dry-run：未改动数据库；加 --apply 才执行删除\n";
    return {};
  }
  std::vector<std::string> deleted;
  struct Failure {
    std::string uuid, title, error;
  };
  std::vector<Failure> failures;
  // The roots are deleted one by one, without a shared transaction. A failure is noted with its
  // message and the loop goes on, so the successful deletes stay.
  for (const auto& c : candidates) {
    if (auto st = app.s.tasks->DeleteByUUID(app.ctx, c.UUID); !st)
      failures.push_back({c.UUID, c.Title, st.error().message()});
    else
      deleted.push_back(c.UUID);
  }
  // The starting receipt stands for a run in which there was nothing to push. It is replaced as
  // soon as at least one root was deleted.
  SyncReceipt receipt{"pushed", true, std::nullopt};
  if (!deleted.empty()) receipt = PushAfterRows(app, deleted, "task delete --empty-roots");
  if (app.json()) {
    nlohmann::json failed = nlohmann::json::array();
    for (const auto& f : failures) failed.push_back({{"uuid", f.uuid}, {"title", f.title}, {"error", f.error}});
    if (auto st = app.outputJSON({{"applied", true},
                                  {"candidates", cands},
                                  {"skipped_identity", skippedIdentity},
                                  {"skipped_non_empty", skippedNonEmpty},
                                  {"deleted", deleted.empty() ? nlohmann::json(nullptr) : nlohmann::json(deleted)},
                                  {"failed", failed},
                                  {"sync", ReceiptToMap(receipt)}});
        !st)
      return st;
  } else {
    summary();
    app.out() << base::Sprintf("已删除 %d 个根\n", static_cast<int64_t>(deleted.size()));
    for (const auto& f : failures)
      app.err() << "⚠️  " << base::Sprintf("删除失败 %s（%v）：%v", f.uuid, f.title, f.error) << "\n";
    PrintSyncLine(app, receipt);
  }
  // The command fails as a whole only when there were candidates and not one could be deleted.
  // Partial failures have been listed by then, and the sync gate decides the status.
  if (deleted.empty() && !failures.empty())
    return base::Fail(base::Sprintf("全部 %d 个候选删除失败", static_cast<int64_t>(failures.size())));
  return RequireSyncGate(app, receipt);
}

// Chooses between the bulk and the single form and refuses mixtures of the two, so that --apply or
// --title can't be ignored without a word. The number of arguments is checked here because it
// depends on --empty-roots, which a fixed argument rule couldn't express.
base::Status taskDelete(App& app) {
  if (app.inv.on("empty-roots")) {
    if (!app.inv.args.empty()) return base::Fail("--empty-roots 不能与 <uuid|#N> 同时使用");
    return deleteEmptyRoots(app);
  }
  if (app.inv.on("apply") || !app.inv.str("title").empty())
    return base::Fail("--apply / --title 只能与 --empty-roots 一起使用");
  if (app.inv.args.size() != 1) return base::Fail("需要恰好一个 <uuid|#N>（批量清理空根用 --empty-roots）");
  return deleteOne(app);
}

// The few details of a parent that the move report shows. An empty optional of this type stands
// for "no parent", which prints as the root and becomes null in JSON.
struct ParentRef {
  std::string uuid;
  std::optional<int64_t> displayID;
  std::string title;
};

nlohmann::json parentRefJson(const std::optional<ParentRef>& p) {
  if (!p) return nullptr;
  return {{"uuid", p->uuid}, {"display_id", numberOrNull(p->displayID)}, {"title", p->title}};
}

std::string moveRefLabel(const std::optional<ParentRef>& p) {
  if (!p) return "（根）";
  return NumberLabel(p->displayID) + " " + p->title;
}

// Moves the given tasks under one parent and works out what happened to each of them by comparing
// their parents before and after the batch call. Its report therefore rests on the stored rows,
// and the errors returned by the call are added at the end.
base::Status taskMove(App& app) {
  if (app.inv.args.empty()) return base::Fail("至少需要一个任务引用（uuid 或 #1234）");
  const std::string parentArg = app.inv.str("parent");
  if (parentArg.empty()) return base::Fail("需要 --parent <uuid|#N>：本命令只做改父任务");
  auto target = ResolveTaskRef(app, "task move --parent", parentArg);
  if (!target) return base::Fail(target.error());
  std::vector<std::string> order;
  std::map<std::string, domain::Task> before;
  for (const auto& arg : app.inv.args) {
    auto ref = ResolveTaskRef(app, "task move", arg);
    if (!ref) return base::Fail(ref.error());
    // Compares the resolved uuids, so a task given by number and a parent given by uuid are still
    // recognised as the same one.
    if (ref->uuid == target->uuid) return base::Fail(base::Sprintf("不能把任务移动到它自己下面（%s）", arg));
    // A task named twice, perhaps once by number and once by uuid, is moved and reported once, at
    // the place where it was first named.
    if (before.count(ref->uuid)) continue;
    auto t = app.s.tasks->GetByUUID(app.ctx, ref->uuid);
    if (!t) return base::Fail(t.error());
    // The state from before the move has to be kept now, because the old parent can't be read from
    // the row afterwards. The order list sits beside the map because a map sorts by uuid and would
    // lose the order of the arguments.
    before[ref->uuid] = *t;
    order.push_back(ref->uuid);
  }
  auto result = app.s.tasks->BatchChangeParent(app.ctx, order, target->uuid, false);
  std::map<std::string, domain::Task> after;
  for (const auto& u : order)
    if (auto t = app.s.tasks->GetByUUID(app.ctx, u)) after[u] = *t;
  auto parentOf = [](const domain::Task& t) { return t.ParentTaskUUID.value_or(""); };
  std::set<std::string> moved;
  // A task counts as moved when its parent really differs from the earlier one. One that was
  // already under the target doesn't enter this set.
  for (const auto& u : order)
    if (after.count(u) && parentOf(after[u]) != parentOf(before[u])) moved.insert(u);

  // Many of the tasks may share a parent, so a looked-up parent is remembered. If the lookup
  // fails, an entry with just the uuid is stored, and the report still has something to print.
  std::map<std::string, std::optional<ParentRef>> cache;
  auto parentRef = [&](const std::string& uuid) -> std::optional<ParentRef> {
    if (uuid.empty()) return std::nullopt;
    if (auto it = cache.find(uuid); it != cache.end()) return it->second;
    ParentRef p{uuid, std::nullopt, ""};
    if (auto t = app.s.tasks->GetByUUID(app.ctx, uuid)) {
      p.displayID = t->DisplayID;
      p.title = t->Title;
    }
    cache[uuid] = p;
    return p;
  };

  nlohmann::json rows = nlohmann::json::array();
  int64_t nMoved = 0, nAlready = 0, nCovered = 0, nFailed = 0;
  std::vector<std::string> lines;
  for (const auto& u : order) {
    const domain::Task& b = before[u];
    std::string status;
    // Tested first, because such a task has an unchanged parent and would otherwise fall through
    // to the failed case.
    if (parentOf(b) == target->uuid) {
      status = "already";
    } else if (moved.count(u)) {
      status = "moved";
    } else {
      status = "failed";
      // A task whose parent hasn't changed may still have travelled along with an ancestor. For A
      // with child B, both given, A moved and B still under A, the walk from B reaches A in moved
      // and B is covered. The walk follows the old parents, leaves off at a task that wasn't
      // named, and the visited set ends it should the links form a loop.
      std::set<std::string> visited{u};
      std::string p = parentOf(b);
      while (!p.empty() && before.count(p) && visited.insert(p).second) {
        if (moved.count(p)) {
          status = "covered";
          break;
        }
        p = parentOf(before[p]);
      }
    }
    const bool reread = after.count(u) > 0;
    const domain::Task& a = reread ? after[u] : b;
    const std::string label = NumberLabel(b.DisplayID) + " " + b.Title;
    if (status == "moved") {
      ++nMoved;
      lines.push_back("已移动 " + label + " → 父任务 " + moveRefLabel(parentRef(parentOf(a))));
    } else if (status == "already") {
      ++nAlready;
      lines.push_back("未移动 " + label + "：已经在目标父任务下");
    } else if (status == "covered") {
      ++nCovered;
      lines.push_back("随祖先移动 " + label);
    } else {
      ++nFailed;
      lines.push_back("移动失败 " + label);
    }
    rows.push_back({{"uuid", u},
                    {"display_id", numberOrNull(b.DisplayID)},
                    {"title", b.Title},
                    {"status", status},
                    {"old_parent", parentRefJson(parentRef(parentOf(b)))},
                    {"new_parent", parentRefJson(parentRef(parentOf(a)))},
                    {"old_display_id", numberOrNull(b.DisplayID)},
                    {"new_display_id", numberOrNull(a.DisplayID)}});
  }
  // The default receipt carries a note that nothing was moved, so the sync line is meaningful even
  // though no push takes place.
  SyncReceipt receipt{"pushed", true, std::string("无需同步：没有发生移动")};
  if (!moved.empty()) {
    std::vector<std::string> movedList;
    // Walking through order and not through the set keeps the pushed tasks in the sequence the
    // user gave.
    for (const auto& u : order)
      if (moved.count(u)) movedList.push_back(u);
    receipt = PushAfterRows(app, movedList, "task move");
  }
  std::string joined;
  for (const auto& e : result.Errors) joined += (joined.empty() ? "" : "\n") + e;
  if (app.json()) {
    if (auto st = app.outputJSON({{"parent", parentRefJson(parentRef(target->uuid))},
                                  {"tasks", rows},
                                  {"errors", result.Errors},
                                  {"sync", ReceiptToMap(receipt)}});
        !st)
      return st;
  } else {
    for (const auto& l : lines) app.out() << l << "\n";
    app.out() << base::Sprintf("共 %d 条：已移动 %d、已在目标下 %d、随祖先移动 %d、失败 %d\n",
                               static_cast<int64_t>(order.size()), nMoved, nAlready, nCovered, nFailed);
    PrintSyncLine(app, receipt);
  }
  // The errors are returned last, after the report and after the push, so tasks that did move are
  // still sent and shown. They also take precedence over the sync gate.
  if (!joined.empty()) return base::Fail(joined);
  return RequireSyncGate(app, receipt);
}

}  // namespace

// Attaches the edit commands to the task command. The groups tag, comment and dep get their own
// subcommands before they are moved into the parent, since the local pointers are empty after
// that.
void AddTaskEditCommands(Command& task, App& app) {
  auto tag = MakeCommand("tag", "Add or remove tags on a task (local only)",
                         "给任务加或去标签：写本机的任务-标签关系并刷新标签的任务数；本命令自己不推送，JSON 里没有\n"
                         "sync 对象。add 复用已有标签（颜色不变），不会重复挂同一个标签；remove 一个存在但不在\n"
                         "任务上的标签什么也不改、退出码 0；remove 一个不存在的名字报错（防手误）。");
  auto tagAdd = MakeCommand("add <uuid|#N> <name>...", "Add tags to a task (creates missing tags)");
  // One task and at least one name; taskTagChange reads the arguments on that basis.
  tagAdd->args = MinArgs(2);
  BindAction(*tagAdd, app, [](App& a) { return taskTagChange(a, true); });
  tag->add(std::move(tagAdd));
  auto tagRemove = MakeCommand("remove <uuid|#N> <name>...", "Remove tags from a task");
  tagRemove->args = MinArgs(2);
  BindAction(*tagRemove, app, [](App& a) { return taskTagChange(a, false); });
  tag->add(std::move(tagRemove));
  task.add(std::move(tag));

  auto comment = MakeCommand("comment", "任务评论（同步到云端）",
                             "任务评论参与同步：新增与删除的评论在其它设备下次同步后可见；本命令不等网络。\n"
                             "add 只插入一条评论行（不改任务字段、不写变更记录）；一条评论最多 4 KB（UTF-8），超长\n"
                             "直接拒绝、不截断；不提供编辑与删除。");
  auto commentAddCmd = MakeCommand("add <uuid|#N> --content \"...\"", "给任务加一条评论（同步到云端）",
                                   "给任务加一条评论。--content 必填，去首尾空白后为空则拒绝；任务不存在报错且什么都\n"
                                   "不写；引用收 uuid、#1234 或裸编号；离线可用。");
  commentAddCmd->args = ExactArgs(1);
  commentAddCmd->flags = {{"content", FlagType::String, "", "评论正文（必填；去首尾空白后不能为空）", true}};
  BindAction(*commentAddCmd, app, commentAdd);
  comment->add(std::move(commentAddCmd));
  auto commentListCmd = MakeCommand("list <uuid|#N>", "查看任务的评论（含其它设备同步来的）",
                                    "新的在前；--limit 默认 50，最多 500，非正数按默认。");
  commentListCmd->args = ExactArgs(1);
  // The help text takes the ceiling from kMaxListLimit, the constant that clampLimit uses, so the
  // two can't drift apart. The default of 50 is written out here and in clampLimit and has to be
  // changed in both.
  commentListCmd->flags = {{"limit", FlagType::Int, "50", base::Sprintf("最多打印多少条（上限 %d）", kMaxListLimit)}};
  BindAction(*commentListCmd, app, commentList);
  comment->add(std::move(commentListCmd));
  task.add(std::move(comment));

  auto logCmd = MakeCommand("log <uuid|#N>", "查看任务的变更记录",
                            "新的在前；CLI 写的记录标 [CLI]，其它按写入平台标 [Android] / [iOS] / [Mac]；没有标记的\n"
                            "是平台为空或不认识的记录。");
  logCmd->args = ExactArgs(1);
  logCmd->flags = {{"limit", FlagType::Int, "50", base::Sprintf("最多打印多少条（上限 %d）", kMaxListLimit)}};
  BindAction(*logCmd, app, taskLog);
  task.add(std::move(logCmd));

  auto dep = MakeCommand("dep", "Manage task dependencies",
                         "增删依赖只写本地库并把这条边标成待推，下次 vostrelcli sync 推送。JSON 里的 sync_state\n"
                         "是本地判断：clean 无需推送；pending 等下次同步；blocked 服务端因永久原因（如成环）拒绝，\n"
                         "依赖图变化后会重试。");
  auto depAdd = MakeCommand("add <uuid|#N> <uuid|#N>", "Add a dependency (task depends on depends-on)");
  // taskDep reads the first two arguments without a check of its own, so both dep commands need
  // this rule.
  depAdd->args = ExactArgs(2);
  BindAction(*depAdd, app, [](App& a) { return taskDep(a, true); });
  dep->add(std::move(depAdd));
  auto depRemove = MakeCommand("remove <uuid|#N> <uuid|#N>", "Remove a dependency");
  depRemove->args = ExactArgs(2);
  BindAction(*depRemove, app, [](App& a) { return taskDep(a, false); });
  dep->add(std::move(depRemove));
  task.add(std::move(dep));

  auto del = MakeCommand("delete [uuid|#N]", "Delete a task (soft-delete; cascades to its live subtree)",
                         "软删除任务及其所有活的子孙，与 App 里删除同义；目标收 uuid 或 #1234。\n"
                         "身份根（本机的 Inbox）不能删，命令失败且不改任何东西。\n"
                         "删除后立即推送待推行；推送失败不算失败（退出码 0，下次 vostrelcli sync 再推）；\n"
                         "--no-sync 不联网；--require-sync 要求上云，没上云时退出码 3。\n"
                         "--empty-roots 列出活的、非身份根、且没有活子孙的根，只有加 --apply 才删除；建议先跑\n"
                         "vostrelcli sync 让云端数据与身份根就位；给了 --title 时两个跳过计数只数标题相等的根。");
  // No argument rule is set on this command, because taskDelete checks the count itself for each
  // of its two forms.
  del->flags = {NoSyncFlag("不在本次删除时推送云端（留待下次 sync）"),
                RequireSyncFlag(),
                {"empty-roots", FlagType::Bool, "", "批量清理空根（默认 dry-run，需 --apply 才写库）"},
                {"apply", FlagType::Bool, "", "与 --empty-roots 一起用：真正执行删除"},
                {"title", FlagType::String, "", "与 --empty-roots 一起用：只处理标题精确相等的根"}};
  BindAction(*del, app, taskDelete);
  task.add(std::move(del));

  auto move =
      MakeCommand("move <uuid|#N> [<uuid|#N> ...] --parent <uuid|#N>", "Move one or more tasks under a new parent",
                  "把一个或多个任务连同整棵子树移到新的父任务下；任务与 --parent 都收 uuid、#1234 或裸编号。\n"
                  "同一个根内移动保留编号；跨根移动被拒绝（云端发的新号会撞本地唯一索引、卡住其它设备的\n"
                  "同步游标）；目标父任务是带依赖的叶子时也拒绝（DEP_PROMOTE）。推送与两个同步旗标同 delete。");
  // The parent is marked as required here, and taskMove still tests for an empty value, which a
  // flag given as an empty string would have.
  move->flags = {{"parent", FlagType::String, "", "新的父任务（uuid 或 #1234）；必填", true},
                 NoSyncFlag("不在本次移动时推送云端（留待下次 sync）"),
                 RequireSyncFlag()};
  BindAction(*move, app, taskMove);
  task.add(std::move(move));
}

}  // namespace vostrel::cli
