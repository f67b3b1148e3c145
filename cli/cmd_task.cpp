// task create / update / list / search / get.
#include <algorithm>
#include <string>

#include "cli/app.h"
#include "cli/commands.h"
#include "cli/sync.h"
#include "cli/table.h"
#include "cli/tag_ops.h"
#include "cli/taskref.h"
#include "core/base/gofmt.h"
#include "core/base/gojson.h"
#include "core/domain/status.h"
#include "core/service/search_query.h"
#include "core/service/task_rules.h"
#include "core/service/task_service.h"
#include "core/tclog/tclog.h"

namespace vostrel::cli {

namespace {

// Creates, updates, lists, searches and shows tasks, and registers those actions on a command it
// is given. taskCreate and taskUpdate share one path: check the flags, write inside one
// transaction, push after it has committed, print the outcome, and let RequireSyncGate decide the
// final status. Reads run in a different order: listTasks and taskGet refresh the local data first
// and then open a read transaction, inside which showList or showTask queries and prints. Both
// list and search end in listTasks and differ in where the query string comes from.
std::string dateText(const model::Time& t) {
  const auto c = t.Reading();
  return base::Sprintf("%04d-%02d-%02d", c.year, static_cast<int64_t>(c.month), static_cast<int64_t>(c.day));
}

// Reuses or creates each named tag and makes them the task's whole tag set.
base::Status applyCreateTags(App& app, const std::string& uuid, const std::vector<std::string>& names) {
  // Collects the uuids in the order of the names. An empty list would clear the task's tags, since
  // the whole set is replaced, so taskCreate calls this only when names were given.
  std::vector<std::string> tagUUIDs;
  for (const auto& name : names) {
    auto tag = tagops::GetOrCreate(app, name, tagops::kNewTagColor);
    // Returning here makes the caller's transaction fail, so neither the task nor a tag created
    // for an earlier name is kept.
    if (!tag) return base::Fail(base::Errorf("解析标签 %q 失败: %w", name, tag.error()));
    tagUUIDs.push_back(tag->UUID);
  }
  if (auto st = tagops::SetTaskTags(app, uuid, tagUUIDs); !st) return st;
  // The last-used time is a convenience next to the tag set itself. A failure is logged and the
  // function still succeeds, because an error here would undo the whole create.
  if (auto st = tagops::UpdateTagsLastUsed(app, tagUUIDs); !st)
    tclog::WithContext(app.ctx).Warn("task create update tags last used failed", "error", st.error());
  return {};
}

// Checks the flags and resolves the references before the write transaction opens, so bad input is
// turned down before a task row exists. The task is then written with its tags, pushed, read again
// for whatever the push changed, and printed.
base::Status taskCreate(App& app) {
  auto log = tclog::WithContext(app.ctx);
  const std::string& title = app.inv.str("title");
  // Trimming only serves the test for a blank title; the text that goes into CreateOptions further
  // down is the title as it was typed.
  if (TrimSpace(title).empty()) return base::Fail("--title 不能为空（去首尾空白后为空）");
  if (auto st = service::ValidateTaskTitle(app.ctx, title); !st) return st;
  if (auto st = ValidatePriority(app.inv.integer("priority")); !st) return st;
  const double points = app.inv.real("points");
  if (auto st = ValidatePoints(points); !st) return st;
  // The names are normalised this early so that an unusable one stops the command before the task
  // is created.
  auto tagNames = NormalizeTagNames(app.inv.list("tag"));
  if (!tagNames) return base::Fail(tagNames.error());

  const std::string after = app.inv.str("after");
  const std::string parent = app.inv.str("parent");
  std::optional<model::Time> start, due;
  // With --after the two date flags are not read and start and due stay empty, because the new
  // task's dates then follow from its predecessor.
  if (after.empty()) {
    const std::string& s = app.inv.str("start");
    const std::string& d = app.inv.str("due");
    if (!s.empty()) {
      auto t = ParseCLIDate("--start", s);
      if (!t) return base::Fail(t.error());
      start = *t;
    }
    if (!d.empty()) {
      auto t = ParseCLIDate("--due", d);
      if (!t) return base::Fail(t.error());
      due = *t;
    }
    // The order is checked only when both dates were given. The same day for both passes; a due
    // date one day before the start is refused, and the message quotes the text as the user typed
    // it.
    if (start && due && *due < *start) return base::Fail(base::Sprintf("--due %s 早于 --start %s", d, s));
  }

  // The source marks the task as made by the command line. With deferDisplayID set, the task may
  // come out of the transaction without a number, which is why the number is looked up again after
  // the push and why the output can cope with a missing one.
  std::vector<service::TreeTaskOption> opts{service::WithSource("cli"),
                                            [](service::TreeTaskConfig& c) { c.deferDisplayID = true; }};
  std::optional<ResolvedRef> predecessor;
  if (!after.empty()) {
    // The predecessor already fixes the parent, so accepting both flags could mean two different
    // parents for one task.
    if (!parent.empty()) return base::Fail("--after 与 --parent 不能同时指定：--after 已经决定了父任务（前置的父）");
    auto ref = ResolveTaskRef(app, "--after", after);
    if (!ref) {
      log.Error("task create resolve --after failed", "error", ref.error());
      return base::Fail(ref.error());
    }
    predecessor = *ref;
    opts.push_back(service::WithPredecessor(ref->uuid));
  } else if (!parent.empty()) {
    auto ref = ResolveTaskRef(app, "--parent", parent);
    if (!ref) {
      log.Error("task create resolve --parent failed", "error", ref.error());
      return base::Fail(ref.error());
    }
    opts.push_back(service::WithParent(ref->uuid));
  } else {
    // Without --after or --parent the task goes under the inbox. Its uuid is looked up here so
    // that this case too passes an explicit parent to the service.
    auto inbox = app.s.tasks->resolveInboxUUID(app.ctx);
    if (!inbox) {
      log.Error("task create resolve inbox failed", "error", inbox.error());
      return base::Fail(inbox.error());
    }
    opts.push_back(service::WithParent(*inbox));
  }

  service::CreateOptions co;
  co.Title = title;
  co.Description = app.inv.str("desc");
  co.StartDate = start;
  co.DueDate = due;
  co.Priority = app.inv.integer("priority");
  // 0 is "not given": the service then applies its default.
  if (points > 0) co.Points = points;
  // The task, its roll-ups, its change record and its tags commit together:
  // one transaction, one commit. Its savepoints' journals (the forty-odd pages
  // a create changes) stay in memory instead of spilling to a temporary file.
  (void)app.s.db->exec(app.ctx, "PRAGMA temp_store = MEMORY");
  // Declared outside the lambda because the push and the output below still need the created task
  // after the transaction has ended.
  domain::Task task;
  // The lambda's Status decides the outcome: a failed one takes back the task together with its
  // tags, so a tag error never leaves an untagged task behind.
  auto written = app.s.db->transaction(app.ctx, [&](sqlite::Tx&) -> base::Status {
    auto created = app.s.tasks->CreateTreeTask(app.ctx, co, opts);
    if (!created) {
      log.Error("task create failed", "error", created.error());
      return base::Fail(created.error());
    }
    // The cast copies the domain::Task part of the richer result, and Tags is then taken from the
    // result explicitly.
    task = static_cast<const domain::Task&>(*created);
    task.Tags = created->Tags;
    if (!tagNames->empty()) {
      if (auto st = applyCreateTags(app, task.UUID, *tagNames); !st) {
        log.Error("task create apply tags failed", "error", st.error());
        return st;
      }
    }
    return {};
  });
  if (!written) return written;

  // The push waits until the transaction has returned. The write is not held open during network
  // work, and a push that fails can't undo the create.
  InlinePush push = PushOneTask(app, task.UUID, "task create");
  // A push that sent something may have changed the stored row, so the task is read again. The
  // tags at hand are carried over to the new copy, and if the read fails the earlier copy simply
  // stays in use.
  if (push.pushed > 0) {
    if (auto again = app.s.tasks->GetByUUID(app.ctx, task.UUID)) {
      auto tags = task.Tags;
      task = *again;
      task.Tags = tags;
    }
  }
  // The number the cloud gave, or the local one a push that could not reach
  // it gave.
  if (!app.inv.on("no-sync"))
    if (auto tree = app.s.taskRepo->GetTreeInfo(app.ctx, task.UUID)) task.DisplayID = tree->DisplayID;

  // applyCreateTags ran after the task had been copied from the create result, so task.Tags
  // doesn't hold the new tags yet. They are read from the store and sorted for display.
  if (!tagNames->empty()) {
    auto tags = tagops::GetTaskTags(app, task.UUID);
    if (!tags) {
      log.Error("task create reload tags failed", "error", tags.error());
      return base::Fail(tags.error());
    }
    task.Tags = SortedTags(*tags);
  }

  if (app.json()) {
    nlohmann::json m = TaskToMap(task);
    if (predecessor) m["predecessor_uuid"] = predecessor->uuid;
    m["sync"] = ReceiptToMap(push.receipt);
    // The JSON goes out before the sync gate is asked. A caller that demanded a sync and didn't
    // get one still receives the new uuid along with the failure.
    if (auto st = app.outputJSON(m); !st) return st;
    return RequireSyncGate(app, push.receipt);
  }
  app.out() << base::Sprintf("Created task %s: %s\n", NumberLabel(task.DisplayID), task.Title);
  // Without a number the uuid is the only name the task has yet.
  if (!task.DisplayID) app.out() << "UUID:        " << task.UUID << "（尚无编号，先用 uuid 指定它）\n";
  // Shown only when the user gave points, but with the stored value; a default filled in by the
  // service is not mentioned.
  if (points > 0) app.out() << "工作量:      " << FormatG(task.Points) << " 人天\n";
  if (predecessor) app.out() << "↳ 后置于 " << predecessor->label << "\n";
  if (!tagNames->empty()) app.out() << "标签:        " << TagNames(task.Tags) << "\n";
  PrintSyncLine(app, push.receipt);
  return RequireSyncGate(app, push.receipt);
}

// Changes just the fields that were given. The flags are trimmed first, and a blank one counts as
// absent, so this command can't clear a title or a description. The edit and the sync stamps share
// one transaction; the push follows it.
base::Status taskUpdate(App& app) {
  auto log = tclog::WithContext(app.ctx);
  const std::string title = TrimSpace(app.inv.str("title"));
  const std::string desc = TrimSpace(app.inv.str("desc"));
  const std::string status = TrimSpace(app.inv.str("status"));
  const std::string start = TrimSpace(app.inv.str("start"));
  const std::string due = TrimSpace(app.inv.str("due"));
  const double points = app.inv.real("points");
  // Points of 0 or less don't count as a field here. With --points -1 alone the user gets this
  // message; with --points -1 and a title the next check reports the bad number instead.
  if (!(points > 0) && title.empty() && desc.empty() && status.empty() && start.empty() && due.empty())
    return base::Fail("必须至少指定一个要改的字段：--points / --title / --desc / --status / --start / --due");
  if (points < 0) return base::Fail(base::Sprintf("--points %s 不合法：要么不给，要么 > 0 人天", FormatG(points)));
  if (points > 0) {
    if (auto st = ValidatePoints(points); !st) return st;
  }
  std::optional<int64_t> newStatus;
  if (!status.empty()) {
    auto s = ParseUpdateStatus(status);
    if (!s) return base::Fail(s.error());
    newStatus = *s;
  }
  if (!title.empty()) {
    if (auto st = service::ValidateTaskTitle(app.ctx, title); !st) return st;
  }
  // Indexing args[0] relies on the ExactArgs(1) of the update command. The reference is resolved
  // once, and both the write and the push use the resulting uuid, so they act on the same task.
  auto ref = ResolveTaskRef(app, "task update", app.inv.args[0]);
  if (!ref) return base::Fail(ref.error());
  std::optional<model::Time> startAt, dueAt;
  if (!start.empty()) {
    auto t = ParseCLIDate("--start", start);
    if (!t) return base::Fail(t.error());
    startAt = *t;
  }
  if (!due.empty()) {
    auto t = ParseCLIDate("--due", due);
    if (!t) return base::Fail(t.error());
    dueAt = *t;
  }
  // Compares the two new dates with each other only. When one side alone is given there is nothing
  // here to compare it with, and the stored other side is not consulted.
  if (startAt && dueAt && *dueAt < *startAt) return base::Fail(base::Sprintf("--due %s 早于 --start %s", due, start));

  // Fields left unset in UpdateOptions mean "don't touch". That is why each one is assigned under
  // a condition, while the two dates are already optional and can be copied straight over.
  service::UpdateOptions uo;
  if (!title.empty()) uo.Title = title;
  if (!desc.empty()) uo.Description = desc;
  if (newStatus) uo.Status = static_cast<domain::Status>(*newStatus);
  uo.StartDate = startAt;
  uo.DueDate = dueAt;
  if (points > 0) uo.Points = points;
  // Names the columns to stamp and has to mirror what was put into uo: a changed field missing
  // from this list would go without its stamp. For --title and --points 2 the list is title,
  // points_centi. The check at the top ensures that it is not empty.
  std::vector<std::string> keys;
  if (newStatus) {
    keys.push_back("status");
    // Setting a status can also set the completion time, so the two columns are stamped as a pair
    // and other devices get them together.
    keys.push_back("completed_at_ms");
  }
  if (!title.empty()) keys.push_back("title");
  if (!desc.empty()) keys.push_back("description");
  if (points > 0) keys.push_back("points_centi");
  if (startAt) keys.push_back("start_date_ms");
  if (dueAt) keys.push_back("due_date_ms");
  // The edit, its ancestors' roll-ups and its stamps commit together, as a
  // create does: one commit, and never an edit left without the stamps that
  // send it to the cloud.
  (void)app.s.db->exec(app.ctx, "PRAGMA temp_store = MEMORY");
  auto written = app.s.db->transaction(app.ctx, [&](sqlite::Tx&) -> base::Status {
    auto updated = app.s.tasks->UpdateByUUID(app.ctx, ref->uuid, uo);
    if (!updated) {
      log.Error("task update failed", "error", updated.error());
      return base::Fail(updated.error());
    }
    // Stamping inside the same transaction means that a failure here also takes back the edit made
    // just above.
    if (auto st = app.s.syncWrites->StampFields(app.ctx, ref->uuid, keys); !st) {
      log.Error("task update stamp failed", "error", st.error());
      return st;
    }
    return {};
  });
  if (!written) return written;
  InlinePush push = PushOneTask(app, ref->uuid, "task update");

  if (app.json()) {
    // The JSON reply is built from a fresh read after the push, so it shows the stored task. The
    // plain text below repeats the values that were given and needs no read.
    auto task = app.s.tasks->GetByUUID(app.ctx, ref->uuid);
    if (!task) return base::Fail(task.error());
    auto tags = tagops::GetTaskTags(app, ref->uuid);
    if (!tags) return base::Fail(tags.error());
    task->Tags = *tags;
    nlohmann::json m = TaskToMap(*task);
    m["sync"] = ReceiptToMap(push.receipt);
    if (auto st = app.outputJSON(m); !st) return st;
    return RequireSyncGate(app, push.receipt);
  }
  app.out() << "Updated " << ref->label << "\n";
  if (newStatus) app.out() << "状态:        " << StatusLabel(*newStatus) << "\n";
  if (points > 0) app.out() << "工作量:      " << FormatG(points) << " 人天\n";
  if (!title.empty()) app.out() << "标题:        " << title << "\n";
  // A description can run over many lines, so just its length is printed, counted in code points
  // and not bytes.
  if (!desc.empty())
    app.out() << base::Sprintf("描述:        已更新（%d 字）\n", static_cast<int64_t>(CodePoints(desc)));
  if (startAt) app.out() << "开始:        " << dateText(*startAt) << "\n";
  if (dueAt) app.out() << "截止:        " << dateText(*dueAt) << "\n";
  PrintSyncLine(app, push.receipt);
  return RequireSyncGate(app, push.receipt);
}

// Shortens a title to at most 60 code points for the table. A title of 60 comes back unchanged;
// one of 61 becomes its first 59 plus the ellipsis, which makes 60 again.
std::string cutTitle(const std::string& title) {
  if (CodePoints(title) <= 60) return title;
  std::string out;
  size_t n = 0;
  for (size_t i = 0; i < title.size(); ++i) {
    // In UTF-8 the bytes after the first one of a character have the form 10xxxxxx, so this test
    // is true only at the start of a character. The loop stops at the start of the 60th, by which
    // time the 59th has been copied with all its bytes, and no character is cut in half.
    if ((static_cast<unsigned char>(title[i]) & 0xC0) != 0x80) {
      if (n == 59) break;
      ++n;
    }
    out += title[i];
  }
  return out + "…";
}

// Runs one of two queries and prints the result as JSON or as a table. It is meant to be called
// inside listTasks' read transaction, so that the rows and the pending count agree.
base::Status showList(App& app, const std::string& query, const FreshnessMeta& fresh) {
  const std::string statusWord = app.inv.str("status");
  const int64_t limit = app.inv.integer("limit");
  const int64_t offset = app.inv.integer("offset");
  bool queryMode = false;
  // Decides how the query is read. A string with search operators goes to ListFilteredTasks and
  // its query language; plain words, or an empty query, go to List as one piece of text.
  if (!query.empty()) queryMode = service::HasSearchOperators(service::TokenizeSearchQuery(app.ctx, query));

  base::Result<std::vector<domain::Task>> tasks;
  if (queryMode) {
    repository::FilteredTaskParams p;
    p.Period = "all";
    if (statusWord.empty()) {
      // Without a status word this branch leaves discarded tasks out; they have to be asked for.
      // The plain branch below sets no status filter at all in that case.
      p.ShowTodo = p.ShowInProgress = p.ShowDone = true;
    } else {
      switch (LenientStatus(statusWord)) {
        case 1: p.ShowInProgress = true; break;
        case 2: p.ShowDone = true; break;
        case 3: p.ShowDiscard = true; break;
        default: p.ShowTodo = true;
      }
    }
    p.ShowParentTasks = p.ShowChildTasks = true;
    p.Search = query;
    p.IncludeAllDescendants = app.inv.on("all-levels");
    p.Limit = limit;
    p.Offset = offset;
    p.SortBy = "plannedEnd";
    p.SortAsc = true;
    tasks = app.s.tasks->ListFilteredTasks(app.ctx, repository::TimeContext{}, p);
    if (!tasks) {
      tclog::WithContext(app.ctx).Error("task search failed", "error", tasks.error());
      return base::Fail(tasks.error());
    }
  } else {
    repository::TaskFilter f;
    if (!statusWord.empty()) f.Status = static_cast<domain::Status>(LenientStatus(statusWord));
    f.Search = query;
    // An offset is passed on only along with a positive limit: limit 20 and offset 40 skip 40 rows
    // and return up to 20, while a limit of 0 sets neither.
    if (limit > 0) {
      f.Limit = limit;
      if (offset > 0) f.Offset = offset;
    }
    tasks = app.s.tasks->List(app.ctx, f);
    if (!tasks) {
      tclog::WithContext(app.ctx).Error("task list failed", "error", tasks.error());
      return base::Fail(tasks.error());
    }
  }

  if (app.json()) {
    // The bytes the reply's whole tree gives, its keys in order, written a
    // task at a time: the tree of a hundred thousand tasks held more memory
    // than the tasks themselves.
    std::string text = "{\n  \"freshness\": " + base::GoJson(FreshnessToMap(fresh), {.prefix = "  ", .indent = "  "}) +
                       ",\n  \"tasks\": ";
    if (tasks->empty()) {
      text += "[]";
    } else {
      // The brackets, commas and indents are written by hand and have to match what GoJson gives
      // for a whole tree. The prefix of four spaces shifts a task's inner lines to the depth at
      // which it sits in the array.
      text += '[';
      for (size_t i = 0; i < tasks->size(); ++i) {
        if (i) text += ',';
        text += "\n    ";
        text += base::GoJson(TaskToMap((*tasks)[i]), {.prefix = "    ", .indent = "  "});
        // Hands the text over once it has reached 64 KiB (65536 bytes). The buffer therefore holds
        // little more than that plus one task, however long the list is.
        if (text.size() >= (64 << 10)) {
          app.out() << text;
          text.clear();
        }
      }
      text += "\n  ]";
    }
    text += "\n}\n";
    app.out() << text;
    app.out().flush();
    // Stream writes don't report errors one by one, so the state is tested after the flush;
    // otherwise a closed pipe or a full disk would pass for success.
    if (!app.out()) return base::Fail("write json: output failed");
    return {};
  }
  TextTable table;
  table.row({"ID", "STATUS", "PRI", "POINTS", "TITLE"});
  // A task without a number is listed by its uuid, the one name it can be given by.
  for (const auto& t : *tasks)
    table.row({t.DisplayID ? NumberLabel(t.DisplayID) : t.UUID, StatusLabel(static_cast<int64_t>(t.Status)),
               std::to_string(t.Priority), base::Sprintf("%.1f", t.Points), cutTitle(t.Title)});
  table.print(app.out());
  app.out() << base::Sprintf("\n%d tasks\n", static_cast<int64_t>(tasks->size()));
  // The pending count is an extra line under the table. If it can't be read, the command logs a
  // warning, leaves the line out and still succeeds.
  if (auto pending = CountPendingSync(app); !pending) {
    tclog::WithContext(app.ctx).Warn("task list count pending sync failed", "error", pending.error());
  } else if (*pending <= 0) {
    app.out() << "全部已同步\n";
  } else {
    app.out() << base::Sprintf("%d 条待同步（vostrelcli sync 可推送）\n", *pending);
  }
  app.out() << FreshnessHumanLine(fresh, app.nowMs()) << "\n";
  return {};
}

// Shared by list and search. The flags are checked before the refresh, so a bad --max-age or a
// negative --offset costs no network request.
base::Status listTasks(App& app, const std::string& query) {
  const int64_t maxAge = app.inv.integer("max-age");
  if (auto st = ValidateMaxAge(maxAge); !st) return st;
  if (const int64_t offset = app.inv.integer("offset"); offset < 0)
    return base::Fail(base::Sprintf("--offset %d 不合法：不能小于 0", offset));
  // Has to come before the read transaction: rows fetched after the snapshot was opened would not
  // show up in it.
  const FreshnessMeta fresh = EnsureFreshBeforeRead(app, maxAge);
  // The rows, their tags and the pending count are read on one snapshot,
  // under one read lock of the file.
  return app.s.db->readTransaction(app.ctx, [&](sqlite::Tx&) { return showList(app, query, fresh); });
}

// Prints one task with its tags, dependencies and sync state. It runs inside the read transaction
// opened by taskGet, which keeps these separate reads consistent with one another.
base::Status showTask(App& app, const FreshnessMeta& fresh) {
  auto log = tclog::WithContext(app.ctx);
  // The task the reference resolves to is the one shown: it is read once.
  auto task = ResolveTask(app, "task get", app.inv.args[0]);
  if (!task) {
    log.Error("task get resolve ref failed", "error", task.error());
    return base::Fail(task.error());
  }
  auto tags = tagops::GetTaskTags(app, task->UUID);
  if (!tags) {
    log.Error("task get tags failed", "error", tags.error());
    return base::Fail(tags.error());
  }
  task->Tags = SortedTags(*tags);
  // The JSON reply ends here, so it carries neither the dependencies nor the sync state; those are
  // read for the plain text alone.
  if (app.json()) return app.outputJSON({{"task", TaskToMap(*task)}, {"freshness", FreshnessToMap(fresh)}});
  auto& out = app.out();
  out << "UUID:        " << task->UUID << "\n";
  out << "Display ID:  " << NumberLabel(task->DisplayID) << "\n";
  out << "Title:       " << task->Title << "\n";
  out << "Status:      " << StatusLabel(static_cast<int64_t>(task->Status)) << "\n";
  out << "Priority:    " << task->Priority << "\n";
  out << "Points:      " << base::Sprintf("%.1f", task->Points) << "\n";
  if (!task->Tags.empty()) out << "标签:        " << TagNames(task->Tags) << "\n";
  if (!task->Description.empty()) out << "Description:\n" << task->Description << "\n";
  auto state = LoadLocalSyncState(app, task->UUID);
  if (!state) {
    log.Error("task get load sync state failed", "error", state.error());
    return base::Fail(state.error());
  }
  auto deps = app.s.tasks->ListDependencies(app.ctx, task->UUID);
  if (!deps) {
    log.Error("task get list dependencies failed", "error", deps.error());
    return base::Fail(deps.error());
  }
  std::string up, down;
  for (const auto& d : *deps) {
    const std::string item = (d.DisplayID > 0 ? "#" + std::to_string(d.DisplayID) : "#-") + " " + d.Title;
    // Any direction other than "up" is bound to the down line at first, and the next line skips
    // unknown directions before anything is appended. Two predecessors #3 A and #5 B end up as "#3
    // A、#5 B".
    std::string& line = d.Direction == "up" ? up : down;
    if (d.Direction != "up" && d.Direction != "down") continue;
    line += (line.empty() ? "" : "、") + item;
  }
  if (!up.empty()) out << "前置:        " << up << "\n";
  if (!down.empty()) out << "后置:        " << down << "\n";
  // Stays at "unknown" when there is no sync state for the task or when the state is neither 0 nor
  // 1.
  std::string syncText = "未知";
  if (*state && **state == 0) syncText = "已同步";
  if (*state && **state == 1) syncText = "未同步（待推送）";
  out << "同步状态:     " << syncText << "\n";
  out << FreshnessHumanLine(fresh, app.nowMs()) << "\n";
  return {};
}

base::Status taskGet(App& app) {
  const int64_t maxAge = app.inv.integer("max-age");
  if (auto st = ValidateMaxAge(maxAge); !st) return st;
  const FreshnessMeta fresh = EnsureFreshBeforeRead(app, maxAge);
  // What is shown is read on one snapshot, under one read lock of the file.
  return app.s.db->readTransaction(app.ctx, [&](sqlite::Tx&) { return showTask(app, fresh); });
}

// The status words completion offers; the lenient readers take more.
std::vector<std::string> statusWords() {
  return {"todo", "in_progress", "done", "discard"};
}

// Builds the flags that listTasks and showList read by name, so a flag renamed here must be
// renamed there. Only list gets --search, because search takes its query from the arguments.
std::vector<FlagSpec> listFlags(bool search) {
  std::vector<FlagSpec> f = {
      WithChoices({"status", FlagType::String, "", "Filter: todo, in_progress, done, discard"}, statusWords())};
  if (!search)
    f.push_back(
        {"search", FlagType::String, "", "查询串（语法与 App 搜索框同一套，见 `vostrelcli task list --help`）"});
  f.push_back({"limit", FlagType::Int, "20", "Max results"});
  f.push_back({"offset", FlagType::Int, "0", "Result offset"});
  f.push_back({"all-levels", FlagType::Bool, "",
               search ? "展开整库搜索（默认只搜 Inbox 的直接子任务，与 App 根页同口径）"
                      : "多条件搜索时展开整库（默认只搜 Inbox 的直接子任务，与 App 根页同口径）"});
  f.push_back(MaxAgeFlag());
  return f;
}

constexpr std::string_view kQueryGrammar =
    "查询语法与 App 搜索框同一套，按查询里有没有运算符或前缀分两种读法：\n"
    "- 只有普通词：整串（空格也算在内）作为一个子串，匹配整库任务的标题与描述；\n"
    "  `task search 周 报` 找的是「周 报」，不是「周报」。\n"
    "- 含 AND / OR / NOT（大小写不敏感，因此是保留字）或 TAG:<标签>、OWNER:<成员> 前缀：按查询语言读，\n"
    "  空格分隔的词默认 AND，NOT 只管紧跟的一个词；默认只搜 Inbox 的直接子任务（--all-levels 展开整库）。\n"
    "limit / offset 在过滤之后生效。";

}  // namespace

// Builds each subcommand, binds its action and hands it to the parent. Binding has to come before
// add, because add receives the command by move and the local pointer can't be used afterwards.
void AddTaskCommands(Command& task, App& app) {
  auto create =
      MakeCommand("create", "Create a new task",
                  "新建一个任务。\n\n"
                  "标题上限 25 字符（按 Unicode 码点计，首尾空白不计），在任何网络请求之前本地校验。\n"
                  "编号通常由云端发放：创建后立即推送待推任务并打印云端编号。连不上云端时，还在等编号的\n"
                  "任务当场拿到本地编号（下次 sync 时由云端确认或替换），所以离线新建的任务在命令返回时\n"
                  "就能用 #N 称呼；推送失败不算失败（标准错误上一行「未同步到云端」的提示，退出码 0）。\n"
                  "--no-sync 不联网：从未推送过的任务这时可能还没有编号，显示 #- 与它的 uuid。\n"
                  "--start / --due 收 YYYY-MM-DD 或 RFC3339，缺省都是今天（本机时区）。\n"
                  "--points 单位人天，0 ~ 10，最多两位小数；0 或不给＝默认 0.1；按百分之一人天存储，\n"
                  "不受 App 输入步长限制。\n"
                  "--after 以某任务为前置新建并列的后置任务（FS 依赖），日期由前置决定：从前置的截止日\n"
                  "开始、跨度相同；前置没有截止日则没有截止日；前置没有日期则都没有。依赖随任务推送。\n"
                  "--after 与 --parent 互斥。\n"
                  "--tag 可重复或逗号分隔：同名标签复用，缺失的以 #1976D2 新建；名字去首尾空白、区分大小写。");
  create->args = AnyArgs();
  // The defaults matter to taskCreate: an empty string or 0 is how it recognises a flag that was
  // not given.
  create->flags = {
      {"title", FlagType::String, "", "Task title (required)，上限 25 字符（按 Unicode 码点计，首尾空白不计）", true},
      {"desc", FlagType::String, "", "Task description"},
      WithChoices({"priority", FlagType::Int, "0", "Priority (0=unset, 1=low, 4=critical)"}, {"0", "1", "2", "3", "4"}),
      {"points", FlagType::Float, "0", "工作量，单位人天，范围 0 ~ 10（最多两位小数）；0 或未给＝默认 0.1"},
      {"parent", FlagType::String, "", "Parent task (uuid or #N; default: Inbox)"},
      {"after", FlagType::String, "", "以该任务为前置新建并列的后置任务（uuid 或 #1234）；与 --parent 互斥"},
      {"start", FlagType::String, "", "开始日期 YYYY-MM-DD（可选；缺省与 --due 一样＝今天）"},
      {"due", FlagType::String, "", "截止日期 YYYY-MM-DD（可选；缺省＝今天）"},
      {"tag", FlagType::Strings, "", "给新任务打标签，可重复或逗号分隔（同名复用，缺失的新建；标签仅存本机）"},
      NoSyncFlag("不在本次创建时推送云端（任务留待下次 sync）"),
      RequireSyncFlag(),
  };
  BindAction(*create, app, taskCreate);
  task.add(std::move(create));

  auto update = MakeCommand("update <uuid|#N>", "Update a task's points, title, description, status or dates",
                            "修改任务的任意几个字段（六个里至少给一个）：--points / --title / --desc / --status /\n"
                            "--start / --due。日期互相独立，解析同 create；标题上限同 create。\n"
                            "状态词：todo / in_progress / done / discard；父任务的状态不可改（由子任务汇总）；\n"
                            "done 与 discard 自动写完成时间。\n"
                            "只给出的字段打同步戳（同一个新戳、新的变更号），其它设备对别的字段的修改不会被覆盖；\n"
                            "值没变也照样写，不做短路。去首尾空白后为空＝没给，所以不能清空描述，也不能把工作量\n"
                            "设成 0。目标收 uuid 或 #1234。");
  update->args = ExactArgs(1);
  update->flags = {
      {"points", FlagType::Float, "0", "工作量，单位人天，范围 0 ~ 10（最多两位小数）；0 或未给＝没给，要给就必须 > 0"},
      {"title", FlagType::String, "",
       "新标题（去首尾空白后为空＝没给；本命令不能把标题改成空）；上限 25 字符（Unicode 码点）"},
      {"desc", FlagType::String, "", "新描述（去首尾空白后为空＝没给 ⇒ 本命令不能清空描述；多行长文可以整体传）"},
      WithChoices({"status", FlagType::String, "",
                   "新状态：todo / in_progress / done / discard（父任务不可改；done 与 discard 自动写完成时间）"},
                  statusWords()),
      {"start", FlagType::String, "", "新的开始日期 YYYY-MM-DD（也收 RFC3339）；不给＝不动。只给一侧时另一侧保持原值"},
      {"due", FlagType::String, "",
       "新的截止日期 YYYY-MM-DD（也收 RFC3339）；不给＝不动。两个都给时校验 --due 不早于 --start"},
      NoSyncFlag("不在本次更新时推送云端（留待下次 sync）"),
      RequireSyncFlag(),
  };
  BindAction(*update, app, taskUpdate);
  task.add(std::move(update));

  auto list = MakeCommand("list", "List tasks",
                          "列出任务。--json 的回执是 {\"tasks\": [...], \"freshness\": {...}}；查询前按 --max-age\n"
                          "自动拉取。\n\n" +
                              std::string(kQueryGrammar));
  list->flags = listFlags(false);
  BindAction(*list, app, [](App& a) { return listTasks(a, a.inv.str("search")); });
  task.add(std::move(list));

  auto search = MakeCommand("search <query...>", "Search tasks（与 App 搜索框同一套语法）",
                            "等同 task list --search：参数用空格连成查询串。\n\n" + std::string(kQueryGrammar));
  search->args = MinArgs(1);
  search->flags = listFlags(true);
  BindAction(*search, app, [](App& a) {
    // Joins the arguments with single spaces into the string that list takes through --search.
    // MinArgs(1) ensures that there is at least one; the words a, AND, b become "a AND b".
    std::string q;
    for (const auto& w : a.inv.args) q += (q.empty() ? "" : " ") + w;
    return listTasks(a, q);
  });
  task.add(std::move(search));

  auto get = MakeCommand("get <uuid|#N>", "Get a task by UUID or display ID",
                         "查看一个任务。--json 的回执是 {\"task\": {...}, \"freshness\": {...}}；freshness 为 stale\n"
                         "表示数据可能不是云端最新。查询前按 --max-age 自动拉取，同 list。");
  get->args = ExactArgs(1);
  get->flags = {MaxAgeFlag()};
  BindAction(*get, app, taskGet);
  task.add(std::move(get));

  // The remaining task subcommands are defined elsewhere and attached to the same parent here, so
  // one call registers the complete set.
  AddTaskEditCommands(task, app);
}

}  // namespace vostrel::cli
