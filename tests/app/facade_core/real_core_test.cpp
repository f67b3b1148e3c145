// The facades against the real core, started once on a temporary HOME: the records read what
// the core sends.
#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>

#include <memory>

#include "app/core_bridge/account_facade.h"
#include "app/core_bridge/batch_facade.h"
#include "app/core_bridge/history_facade.h"
#include "app/core_bridge/log_facade.h"
#include "app/core_bridge/system_facade.h"
#include "app/core_bridge/tag_facade.h"
#include "app/core_bridge/task_facade.h"
#include "app/core_bridge/upload_facade.h"
#include "app/platform/platform_shim.h"
#include "app/state/data_providers.h"
#include "app/state/dev_mode.h"
#include "app/state/teammate_match.h"
#include "app/support/json_dates.h"
#include "tests/app/support/test_support.h"
#include "tests/fakes/cloud/fake_cloud.h"

namespace vostrel::app::real_core_test {

using nlohmann::json;

struct Started {
  fakes::FakeCloud cloud;
  bool accountMode = false;
  QTemporaryDir home;
  QtTimers timers;
  EventBridge events;
  FfiActivity activity{timers};
  std::unique_ptr<CoreService> core;
};

class RealCore : public ::testing::Test {
 public:
  static void SetUpTestSuite() {
    s = new Started();
    qputenv("HOME", s->home.path().toUtf8());
    qputenv("XDG_DATA_HOME", (s->home.path() + "/share").toUtf8());
    // The cloud client reaches the fake on loopback only.
    ASSERT_TRUE(s->cloud.start());
    qputenv("VOSTREL_CLOUD_TEST_BASE", QByteArray::fromStdString(s->cloud.url()));
    CoreServiceDeps d;
    auto bound = bindCoreExports(platform::loadCoreLibrary());
    ASSERT_TRUE(bound) << bound.error().text();
    d.bindings = *bound;
    d.timers = &s->timers;
    d.events = &s->events;
    d.activity = &s->activity;
    std::string logs = s->home.path().toStdString() + "/logs";
    d.logDirectory = [logs] { return Result<std::string>(logs); };
    d.cloudMode = [] { return s->accountMode; };
    s->core = std::make_unique<CoreService>(std::move(d));
    QDir(s->home.path()).mkpath("data");
    auto started = wait(s->core->init(s->home.path().toStdString() + "/data/vostrel.db"));
    ASSERT_TRUE(started) << started.error().text();
  }
  static void TearDownTestSuite() {
    if (s->core) (void)s->core->close();
    delete s;
    s = nullptr;
  }

  template <class T>
  static Result<T> wait(Future<T> f) {
    if (!testing::waitUntil([&] { return f.ready(); }, 30000)) return fail(CoreError::plain("never completed"));
    return f.result();
  }
  template <class T>
  static T ok(Future<T> f) {
    auto r = wait(std::move(f));
    if (!r) {
      ADD_FAILURE() << r.error().text();
      throw std::runtime_error(r.error().text());
    }
    return *r;
  }

 protected:
  static Task newTask(const std::string& title, std::optional<std::string> parent = std::nullopt) {
    NewTask t;
    t.title = title;
    t.parentUUID = std::move(parent);
    return ok(TaskFacade(*s->core).createTask(ctx(), t));
  }
  static TraceContext ctx() { return TraceContext::create(); }
  // Closes the core and opens it again on the same database in the given mode.
  static void reopen(bool accountMode) {
    ASSERT_TRUE(s->core->close().has_value());
    s->accountMode = accountMode;
    auto started = wait(s->core->init(s->home.path().toStdString() + "/data/vostrel.db"));
    ASSERT_TRUE(started) << started.error().text();
  }
  CoreService& core() { return *s->core; }

  static Started* s;
};

Started* RealCore::s = nullptr;

TEST_F(RealCore, TasksAreCreatedReadEditedFilteredAndSearched) {
  TaskFacade tasks(core());
  Task a = newTask("买牛奶 real-core-search");
  EXPECT_FALSE(a.uuid().empty());
  EXPECT_TRUE(a.parentTaskUuid().has_value());
  // The core dates a new task today; the single-task record's dates read as local days.
  ASSERT_TRUE(a.dueDate());
  EXPECT_EQ(a.dueDate()->offsetFromUtc(), appOffsetSeconds());

  auto got = ok(tasks.getTask(ctx(), a.uuid()));
  ASSERT_TRUE(got);
  EXPECT_EQ(got->title(), "买牛奶 real-core-search");
  EXPECT_FALSE(ok(tasks.getTask(ctx(), "no-such-task")));

  QDateTime due(QDate::currentDate().addDays(2), QTime(18, 30), Qt::LocalTime);
  Task dated = ok(tasks.updateTaskDates(ctx(), a.uuid(), std::nullopt, due));
  ASSERT_TRUE(dated.dueDate());
  EXPECT_EQ(dated.dueDate()->date(), due.date());
  Task titled = ok(tasks.updateTaskTitle(ctx(), a.uuid(), "买牛奶和面包 real-core-search"));
  EXPECT_EQ(titled.title(), "买牛奶和面包 real-core-search");
  Task doing = ok(tasks.updateTaskStatus(ctx(), a.uuid(), TaskStatus::inProgress));
  EXPECT_EQ(doing.status(), TaskStatus::inProgress);
  Task starred = ok(tasks.updateTask(ctx(), doing.copyWith(TaskChanges{.star = true, .points = 3.0})));
  EXPECT_TRUE(starred.star());
  EXPECT_DOUBLE_EQ(starred.points(), 3.0);

  TaskFilter all;
  all.period = "all";
  all.showDiscard = true;
  all.includeAllDescendants = true;
  auto listed = ok(tasks.getFilteredTasks(ctx(), all));
  EXPECT_TRUE(std::any_of(listed.begin(), listed.end(), [&](const Task& t) { return t.uuid() == a.uuid(); }));
  EXPECT_GE(ok(tasks.countMatchingTasks(ctx(), all)), 1);
  auto hits = ok(tasks.searchTasks(ctx(), "real-core-search"));
  ASSERT_EQ(hits.size(), 1u);
  EXPECT_EQ(hits[0].uuid(), a.uuid());
  EXPECT_TRUE(hits[0].star());
  EXPECT_EQ(hits[0].dueDate()->date(), due.date());
}

TEST_F(RealCore, AnAccountModeRestartAlignsTheOwnerToTheAccount) {
  AccountFacade account(core());
  const std::string local = ok(account.getCurrentUser(ctx())).uuid;
  ASSERT_EQ(ok(account.requestLoginCode(ctx(), "real@x.cn")), 60);
  AccountSession session =
      ok(account.verifyEmailOtp(ctx(), "real@x.cn", s->cloud.state().otpFor("real@x.cn")));
  ASSERT_FALSE(session.accountUuid.empty());

  // In local mode alignment changes nothing.
  ok(account.identityAlignToAccount(ctx(), session.accountUuid, "真名"));
  EXPECT_EQ(ok(account.getCurrentUser(ctx())).uuid, local);

  reopen(true);
  ok(account.identityAlignToAccount(ctx(), session.accountUuid, "真名"));
  User owner = ok(account.getCurrentUser(ctx()));
  EXPECT_EQ(owner.uuid, session.accountUuid);
  EXPECT_EQ(owner.name, "真名");
  ok(account.accountLogout(ctx()));
  reopen(false);
}

TEST_F(RealCore, AncestorPathRunsUpToTheRoot) {
  TaskFacade tasks(core());
  Task parent = newTask("父 ancestors");
  Task child = newTask("子 ancestors", parent.uuid());
  auto path = ok(tasks.getAncestorPath(ctx(), child.uuid()));
  ASSERT_GE(path.size(), 3u);
  EXPECT_EQ(path[0].uuid(), child.uuid());
  EXPECT_EQ(path[1].uuid(), parent.uuid());
  EXPECT_FALSE(path.back().parentTaskUuid().value_or("").size());
}

TEST_F(RealCore, TagsEmojisAndTeammates) {
  TagFacade tags(core());
  TaskFacade tasks(core());
  Tag work = ok(tags.createTag(ctx(), "工作-real"));
  EXPECT_EQ(work.color(), "#1976D2");
  EXPECT_FALSE(work.uuid().empty());
  auto all = ok(tags.getTags(ctx()));
  EXPECT_TRUE(std::any_of(all.begin(), all.end(), [&](const Tag& t) { return t.uuid() == work.uuid(); }));
  auto hits = ok(tags.searchTags(ctx(), "工作-real"));
  ASSERT_FALSE(hits.empty());
  EXPECT_EQ(hits[0].name, "工作-real");

  Task t = newTask("带标签 real");
  ASSERT_TRUE(wait(tags.setTaskTags(ctx(), t.uuid(), {work.uuid()})));
  ASSERT_TRUE(wait(tags.setTaskEmojis(ctx(), t.uuid(), {"🔥", "✅"})));
  ASSERT_TRUE(wait(tags.recordEmojiUsage(ctx(), {"🔥"})));
  auto read = ok(tasks.getTask(ctx(), t.uuid()));
  ASSERT_TRUE(read);
  ASSERT_EQ(read->tags().size(), 1u);
  EXPECT_EQ(read->tags()[0].name(), "工作-real");
  EXPECT_EQ(read->emojis(), (std::vector<std::string>{"🔥", "✅"}));
  auto recent = ok(tags.listRecentEmojis(ctx()));
  EXPECT_NE(std::find(recent.begin(), recent.end(), "🔥"), recent.end());

  Teammate ann = ok(tags.createTeammate(ctx(), "Ann-real"));
  EXPECT_EQ(ann.displayId(), "Ann-real");
  EXPECT_EQ(ann.colorHex(), memberColorHex(QString::fromStdString(ann.uuid())));
  ASSERT_TRUE(wait(tags.setTaskAssignee(ctx(), t.uuid(), ann.uuid())));
  EXPECT_EQ(ok(tasks.getTask(ctx(), t.uuid()))->assigneeUuid(), ann.uuid());
  EXPECT_EQ(ok(tags.batchSetAssignee(ctx(), {t.uuid()}, std::nullopt)), 1);
  auto team = ok(tags.listTeammates(ctx()));
  EXPECT_TRUE(std::any_of(team.begin(), team.end(), [&](const Teammate& m) { return m.uuid() == ann.uuid(); }));
}

TEST_F(RealCore, BatchesCountTheirFailures) {
  BatchFacade batch(core());
  TagFacade tags(core());
  Tag tag = ok(tags.createTag(ctx(), "批量-real"));
  Task a = newTask("批量 a");
  auto tagged = ok(batch.batchUpdateTaskTags(ctx(), {a.uuid(), "missing-task"}, {tag.uuid()}, {}));
  EXPECT_EQ(tagged.updated, 1);
  EXPECT_TRUE(tagged.errors.empty());
  auto emojis = ok(batch.batchUpdateTaskEmojis(ctx(), {a.uuid()}, {"⭐"}, {}));
  EXPECT_EQ(emojis.updated, 1);
  EXPECT_TRUE(emojis.errors.empty());

  QDateTime start(QDate::currentDate(), QTime(0, 0), Qt::LocalTime);
  auto dated = ok(batch.batchUpdateDate(ctx(), {a.uuid()}, unixOf(start), unixOf(start.addDays(3))));
  EXPECT_EQ(dated.updated, 1);
  Task target = newTask("批量 目标");
  auto moved = ok(batch.batchChangeParent(ctx(), target.uuid(), {a.uuid()}));
  EXPECT_TRUE(moved.success);
  EXPECT_EQ(moved.moved, 1);
  auto deleted = ok(batch.batchDelete(ctx(), {a.uuid(), "missing-task"}));
  ASSERT_EQ(deleted.results.size(), 2u);
  EXPECT_EQ(deleted.results[0].status, "deleted");
  EXPECT_TRUE(deleted.success);
}

TEST_F(RealCore, DependenciesReferencesAndArchive) {
  BatchFacade batch(core());
  Task first = newTask("先做 dep");
  Task then = newTask("后做 dep");
  ASSERT_TRUE(wait(batch.addDependency(ctx(), then.uuid(), first.uuid())));
  auto deps = ok(batch.listDependencies(ctx(), then.uuid()));
  ASSERT_EQ(deps.size(), 1u);
  EXPECT_EQ(deps[0].taskUuid, first.uuid());
  EXPECT_TRUE(deps[0].isUp());
  auto conflict = ok(batch.checkStartDateConflict(ctx(), then.uuid()));
  (void)conflict.hasConflict;
  EXPECT_FALSE(wait(batch.addDependency(ctx(), first.uuid(), then.uuid())));
  ASSERT_TRUE(wait(batch.removeDependency(ctx(), then.uuid(), first.uuid())));
  EXPECT_TRUE(ok(batch.listDependencies(ctx(), then.uuid())).empty());
  EXPECT_TRUE(ok(batch.listReferences(ctx(), then.uuid())).empty());

  Task parent = newTask("归档 父");
  newTask("归档 子", parent.uuid());
  auto archived = ok(batch.archiveSubtree(ctx(), parent.uuid()));
  EXPECT_EQ(archived.affectedCount, 2);
  auto context = ok(batch.getArchiveContext(ctx(), parent.uuid()));
  EXPECT_TRUE(context.selfArchived);
  EXPECT_FALSE(context.chain.empty());
  EXPECT_EQ(ok(batch.unarchiveSubtree(ctx(), parent.uuid())).affectedCount, 2);
  EXPECT_GE(ok(batch.recomputeArchiveStates(ctx())), 0);
}

TEST_F(RealCore, CommentsChangeLogsDraftsHistoryAndExport) {
  HistoryFacade history(core());
  Task t = newTask("记录 real");
  TaskComment c = ok(history.addTaskComment(ctx(), t.uuid(), "第一条评论"));
  EXPECT_EQ(c.content, "第一条评论");
  TaskComment edited = ok(history.editEntityComment(ctx(), c.id, "改过的评论"));
  EXPECT_EQ(edited.editCount, 1);
  auto comments = ok(history.getEntityComments(ctx(), "task", t.uuid()));
  ASSERT_EQ(comments.size(), 1u);
  EXPECT_EQ(comments[0].content, "改过的评论");
  ASSERT_TRUE(wait(history.deleteEntityComment(ctx(), c.id)));

  FieldChange change;
  change.field = "title";
  change.oldValue = "A";
  change.newValue = "B";
  ASSERT_TRUE(wait(history.addTaskChangeLog(ctx(), {change}, "tester", t.uuid())));
  auto logs = ok(history.getEntityChangeLogs(ctx(), "task", t.uuid()));
  ASSERT_TRUE(logs);
  ASSERT_FALSE(logs->empty());
  bool found = false;
  for (const auto& l : *logs) found = found || l.toCopyText().find("标题: A → B") != std::string::npos;
  EXPECT_TRUE(found);

  EXPECT_FALSE(ok(history.getDraft(ctx(), t.uuid())));
  ASSERT_TRUE(wait(history.upsertDraft(ctx(), t.uuid(), "草稿")));
  auto draft = ok(history.getDraft(ctx(), t.uuid()));
  ASSERT_TRUE(draft);
  EXPECT_EQ(draft->description, "草稿");
  EXPECT_GT(draft->updatedAt, 0);
  ASSERT_TRUE(wait(history.deleteDraft(ctx(), t.uuid())));

  ok(history.clearSearchHistory());
  ok(history.saveSearchHistory("older"));
  EXPECT_EQ(ok(history.saveSearchHistory("newer")), (std::vector<std::string>{"newer", "older"}));
  EXPECT_EQ(ok(history.deleteSearchHistory("newer")), std::vector<std::string>{"older"});

  auto line = ok(history.exportTaskAsSingleLineJSON(t.uuid(), false));
  EXPECT_NE(line.find(t.uuid()), std::string::npos);
  QDir out(s->home.path() + "/export");
  out.mkpath(".");
  auto zip = ok(history.exportTasksToZip(false, out.path().toStdString(), {t.uuid()}));
  EXPECT_TRUE(QFile::exists(QString::fromStdString(zip.filePath)));
  EXPECT_EQ(zip.exported, 1);
}

TEST_F(RealCore, SettingsInspectionMessageBoxAndLogPages) {
  SystemFacade system(core());
  UploadFacade uploads(core());
  LogFacade logs(core());
  ASSERT_TRUE(wait(core().setSetting(ctx(), "real_core_key", "v1")));
  EXPECT_EQ(ok(core().getSetting(ctx(), "real_core_key")), std::optional<std::string>("v1"));
  EXPECT_EQ(ok(core().getSetting(ctx(), "never_written")), std::nullopt);
  EXPECT_EQ(ok(system.getAllSettings(ctx()))["real_core_key"], "v1");

  // Another database file is inspected without failing the call; the main one is valid.
  EXPECT_FALSE(ok(system.inspectDb(ctx(), s->home.path().toStdString() + "/nothing.db")).valid);
  DbInspection self = ok(system.inspectDb(ctx(), core().dbPath()));
  EXPECT_TRUE(self.valid) << self.reason;
  EXPECT_GT(self.schemaVersion, 0);
  EXPECT_GE(ok(system.countOrphanRoots(ctx())), 0);
  auto depth = ok(system.getMaxLevelInfo(ctx()));
  ASSERT_TRUE(depth);
  EXPECT_GE(depth->maxLevel, 0);

  auto inbox = ok(system.getInboxTask());
  EXPECT_FALSE(inbox.uuid().empty());
  auto roots = ok(system.listRootTasks(ctx()));
  EXPECT_FALSE(roots.empty());
  EXPECT_GE(ok(system.memStats()).sysMb, 0);

  std::string id = ok(core().addMsgBox(ctx(), "正文", "notice", "", "标题"));
  EXPECT_FALSE(id.empty());
  EXPECT_GE(ok(uploads.msgBoxUnreadCount(ctx())), 1);
  auto messages = ok(uploads.listMsgBox(ctx()));
  ASSERT_FALSE(messages.empty());
  EXPECT_EQ(messages[0].title, "标题");
  EXPECT_FALSE(messages[0].readAt);
  EXPECT_FALSE(messages[0].timeLabel().empty());
  EXPECT_GE(ok(uploads.markAllMsgBoxRead(ctx())), 1);
  EXPECT_EQ(ok(uploads.msgBoxUnreadCount(ctx())), 0);
  EXPECT_EQ(ok(uploads.deleteMsgBox(ctx(), {messages[0].id})), 1);

  // The calls above are in the call log; read it in pages of two with the cursor.
  auto first = ok(logs.listRpcLogs(ctx(), LogQuery{.limit = 2, .since = 0, .until = unixOf(QDateTime::currentDateTime()) + 60000}));
  ASSERT_EQ(first.rows.size(), 2u);
  EXPECT_TRUE(first.hasMore);
  PageCursor next{first.rows.back().createdAt, first.rows.back().id};
  auto second = ok(logs.listRpcLogs(ctx(), LogQuery{.cursor = next, .limit = 2, .since = 0,
                                                    .until = unixOf(QDateTime::currentDateTime()) + 60000}));
  ASSERT_FALSE(second.rows.empty());
  EXPECT_NE(second.rows[0].id, first.rows[0].id);
  EXPECT_NE(second.rows[0].id, first.rows[1].id);
}

TEST_F(RealCore, SharedListsLoadOnceAndReloadWhenInvalidated) {
  ProviderContainer container;
  Observable<std::int64_t> tagsRevision(0);
  DataProviders p = dataProviders(container, core(), &tagsRevision);
  WatchHandle tagWatch = p.tagList.watch();
  WatchHandle mateWatch = p.teammateList.watch();
  auto before = ok(p.tagList.future());
  ok(TagFacade(core()).createTag(ctx(), "供应-real"));
  ok(TagFacade(core()).createTeammate(ctx(), "Bea-real"));
  EXPECT_EQ(ok(p.tagList.future()).size(), before.size()) << "kept until invalidated";
  tagsRevision.set(1);  // a sync round raised the revision
  auto after = ok(p.tagList.future());
  EXPECT_EQ(after.size(), before.size() + 1);
  EXPECT_TRUE(std::any_of(after.begin(), after.end(), [](const Tag& t) { return t.name() == "供应-real"; }));
  auto mates = ok(p.teammateList.future());
  EXPECT_FALSE(std::any_of(mates.begin(), mates.end(), [](const Teammate& t) { return t.nickname() == "Bea-real"; }))
      << "the teammate list does not follow the tags revision";
  invalidateTeammateProviders(container, core());
  mates = ok(p.teammateList.future());
  EXPECT_TRUE(std::any_of(mates.begin(), mates.end(), [](const Teammate& t) { return t.nickname() == "Bea-real"; }));
  ASSERT_FALSE(rankTeammateMatches("bea", mates).empty());
}

TEST_F(RealCore, AShakeReportBecomesABugTaskDatedToday) {
  ShakeFeedbackNotifier::Deps d;
  d.now = [] { return QDateTime::currentDateTime(); };
  d.appVersion = [] { return std::optional<std::string>("0.1.0+1"); };
  d.gitRevision = "abc123def";
  d.platform = "linux test";
  d.create = ShakeFeedbackNotifier::coreCreate(core());
  ShakeFeedbackNotifier shake(std::move(d));
  Task bug = ok(shake.confirm("/settings"));
  EXPECT_EQ(bug.title(), "bug:settings");
  auto read = ok(TaskFacade(core()).getTask(ctx(), bug.uuid()));
  ASSERT_TRUE(read);
  EXPECT_NE(read->description().value_or("").find("| 页面路由 | /settings |"), std::string::npos);
  ASSERT_TRUE(read->dueDate());
  EXPECT_EQ(read->dueDate()->date(), QDate::currentDate());
}

}  // namespace vostrel::app::real_core_test
