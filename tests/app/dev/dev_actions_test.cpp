// The developer actions on the real core: the backup while another program holds the database,
// restore's checks, the archive recompute, the debug-package settings and their dialog.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QPushButton>
#include <QCheckBox>
#include <QLineEdit>
#include <QTest>

#include <sqlite3.h>

#include "app/core_bridge/task_facade.h"
#include "app/services/sharing.h"
#include "app/ui/sheet.h"
#include "app/ui/snackbar.h"
#include "app/widgets/dev_actions/debug_pack_dialog.h"
#include "app/widgets/dev_actions/dev_actions.h"
#include "tests/app/started/started_core.h"
#include "tests/app/support/fake_engine.h"
#include "tests/app/support/manual_timers.h"

namespace vostrel::app::dev_actions_test {

using testing::StartedCore;

// The settings as a map, answering at once.
struct MemorySettings {
  std::map<std::string, std::string> values;
  bool failReads = false;
  // Both functions capture this object, so it must outlive the environment it fills; the fixture
  // declares it first for that reason.
  void fill(DevActionEnv& env) {
    env.readSetting = [this](const std::string& k) -> Future<std::optional<std::string>> {
      if (failReads) return Future<std::optional<std::string>>::done(fail(CoreError::plain("read failed")));
      auto it = values.find(k);
      // A key that was never written answers with no value, which is not the same as an empty
      // text.
      return Future<std::optional<std::string>>::done(it == values.end() ? std::nullopt : std::optional(it->second));
    };
    env.writeSetting = [this](const std::string& k, const std::string& v) {
      values[k] = v;
      return Future<Unit>::done(ok());
    };
  }
};

// Runs the actions against the real core, with the file picker, sharing, settings and clock
// replaced. Results are read from the snack bar over the window, from the fakes and from the disk.
class DevActionsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    window.resize(420, 800);
    window.show();
    SnackBarHost::setTimers(&timers);
    env.core = &StartedCore::get();
    env.files = &files;
    env.share = &share;
    // A fixed time makes file names predictable: 09:04:07 and 12 ms on 5 March 2026 become
    // 20260305-090407.012.
    env.now = [] { return QDateTime(QDate(2026, 3, 5), QTime(9, 4, 7, 12)); };
    // Makes a real private folder and notes its path, so a test can check afterwards that it was
    // removed.
    env.privateFolder = [this] {
      auto dir = makePrivateFolder();
      if (dir) folders.push_back(dir->path());
      return dir;
    };
    settings.fill(env);
    // Comes after the hooks above, which it leaves in place; it supplies the ones not set.
    env.fillDefaults();
  }
  // Static state again: it must not point to this fixture's timers once they are gone.
  void TearDown() override { SnackBarHost::setTimers(nullptr); }
  QString snack() {
    QLabel* bar = SnackBarHost::of(&window).current();
    return bar ? bar->text() : QString();
  }
  template <class T>
  Result<T> run(Future<T> f) {
    return StartedCore::wait(std::move(f));
  }

  QWidget window;
  testing::ManualTimers timers;
  testing::FakeFilePicker files;
  testing::FakeShare share;
  MemorySettings settings;
  DevActionEnv env;
  std::vector<QString> folders;
};

TEST_F(DevActionsTest, ABackupMadeWhileTheToolHoldsTheFileHasItsLastTask) {
  CoreService& core = StartedCore::get();
  // Another program (the command-line tool) keeps a read open: the core cannot fold its log back.
  sqlite3* tool = nullptr;
  ASSERT_EQ(sqlite3_open(core.dbPath().c_str(), &tool), SQLITE_OK);
  // In SQLite a plain BEGIN does not start reading yet; the SELECT does, and the read then lasts
  // until COMMIT. The task created next is therefore newer than what this reader sees, and a bare
  // copy of the main database file could miss it.
  ASSERT_EQ(sqlite3_exec(tool, "BEGIN; SELECT count(*) FROM tasks;", nullptr, nullptr, nullptr), SQLITE_OK);
  NewTask t;
  t.title = "备份前最后一个任务";
  ASSERT_TRUE(run(TaskFacade(core).createTask(TraceContext::create(), t)));

  QTemporaryDir target;
  files.answer({target.path()});
  auto done = run(runBackup(&window, env));
  ASSERT_TRUE(done) << done.error().text();
  sqlite3_exec(tool, "COMMIT;", nullptr, nullptr, nullptr);
  sqlite3_close(tool);

  const QString saved = target.path() + "/vostrel_backup_20260305-090407.012.db";
  EXPECT_EQ(snack(), "已保存到 " + saved);
  // The mask keeps the owner, group and other bits and drops Qt's separate bits for the current
  // user. What is left must be read and write for the owner, and nothing for anyone else.
  EXPECT_EQ(QFile::permissions(saved) & 0x7077, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
  sqlite3* copy = nullptr;
  ASSERT_EQ(sqlite3_open_v2(saved.toUtf8().constData(), &copy, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
  sqlite3_stmt* stmt = nullptr;
  // Counts by title in the saved file itself. This comes before the same task is created a second
  // time in the live core.
  ASSERT_EQ(sqlite3_prepare_v2(copy, "SELECT count(*) FROM tasks WHERE title = ?", -1, &stmt, nullptr), SQLITE_OK);
  sqlite3_bind_text(stmt, 1, "备份前最后一个任务", -1, SQLITE_TRANSIENT);
  ASSERT_EQ(sqlite3_step(stmt), SQLITE_ROW);
  EXPECT_EQ(sqlite3_column_int(stmt, 0), 1);
  sqlite3_finalize(stmt);
  sqlite3_close(copy);
  // Nothing was closed: the core answers at once, and the private copy is gone.
  EXPECT_TRUE(run(TaskFacade(core).createTask(TraceContext::create(), t)));
  ASSERT_EQ(folders.size(), 1u);
  EXPECT_FALSE(QFileInfo::exists(folders[0]));

  // The same name again is refused rather than written over.
  files.answer({target.path()});
  // The clock is fixed, so this second backup gets the name of the first and fails on the existing
  // file.
  EXPECT_FALSE(run(runBackup(&window, env)));
}

TEST_F(DevActionsTest, ACancelledFolderLeavesNoFileAndTheCoreRunning) {
  bool copyWhileAsked = false;
  env.privateFolder = [&] {
    auto dir = makePrivateFolder();
    folders.push_back(dir->path());
    return dir;
  };
  // An empty answer stands for a folder dialog that was cancelled.
  files.answer({});
  auto f = runBackup(&window, env);
  ASSERT_EQ(folders.size(), 1u);
  // Looked at before run() waits for the result: by then the copy already lies in the private
  // folder, although no target has been chosen.
  copyWhileAsked = !QDir(folders[0]).entryList(QDir::Files).isEmpty();
  // Cancelling counts as success, not as an error, and the private folder is removed all the same.
  ASSERT_TRUE(run(std::move(f)));
  EXPECT_TRUE(copyWhileAsked);
  EXPECT_FALSE(QFileInfo::exists(folders[0]));
  EXPECT_EQ(files.requests.at(0).kind, "folder");
  NewTask t;
  t.title = "取消之后";
  EXPECT_TRUE(run(TaskFacade(StartedCore::get()).createTask(TraceContext::create(), t)));
}

// What restore does with a picked file before any screen opens.
TEST_F(DevActionsTest, RestoreChecksThePickedFileBeforeTheCore) {
  QTemporaryDir dir;
  QFile empty(dir.filePath("empty.db"));
  ASSERT_TRUE(empty.open(QIODevice::WriteOnly));
  empty.close();
  QFile junk(dir.filePath("junk.db"));
  ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
  junk.write("not a database at all, just text");
  junk.close();
  struct Case {
    QString picked;
    bool withCore;
    QString shown;
  };
  std::vector<Case> cases{
      // Without a core a call would fail the action: the message proves none was made.
      {dir.filePath("empty.db"), false, "所选文件为空或无效，恢复失败"},
      {dir.filePath("missing.db"), false, "所选文件为空或无效，恢复失败"},
      {dir.filePath("junk.db"), true, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.picked.toStdString());
    DevActionEnv e = env;
    if (!c.withCore) e.core = nullptr;
    bool opened = false;
    // Stands in for the restore screen, so the test can tell that a rejected file never gets that
    // far.
    e.openRestore = [&](QWidget*, const std::string&, const std::string&, const DbInspection&) { opened = true; };
    timers.advance(10000);  // the last case's bar is gone
    files.answer({c.picked});
    // A rejected file is no failure of the action either; the user learns of it from the snack
    // bar.
    ASSERT_TRUE(run(runRestore(&window, e)));
    EXPECT_FALSE(opened);
    if (!c.shown.isEmpty()) {
      EXPECT_EQ(snack(), c.shown);
    } else {
      // Either message will do: the file may open and then prove to be no backup, or not be
      // readable at all.
      EXPECT_TRUE(snack().startsWith("所选文件不是有效的备份库：") || snack().startsWith("无法读取所选文件：")) << snack().toStdString();
    }
  }
}

TEST_F(DevActionsTest, RecomputingWhenNothingIsStaleSaysSo) {
  const auto& table = devActions();
  // Found by its label, so this test does not depend on the row's position.
  auto it = std::find_if(table.begin(), table.end(), [](const DevAction& a) { return a.label == "重算归档状态"; });
  ASSERT_NE(it, table.end());
  ASSERT_TRUE(run(it->onTap(&window, env)));
  EXPECT_EQ(snack(), "归档状态一致，无需修复");
}

TEST_F(DevActionsTest, TheTableHoldsTwentyRowsInFourGroupsAndOnlyUiPickHasASecondColour) {
  const auto& table = devActions();
  ASSERT_EQ(table.size(), 20u);
  int toggles = 0, settingsRows = 0, active = 0;
  for (const DevAction& a : table) {
    // Each condition adds 0 or 1, so the sums are the numbers of rows that have the feature.
    toggles += a.toggle != nullptr;
    settingsRows += a.hasSettings;
    active += a.activeColor.has_value();
  }
  EXPECT_EQ(toggles, 1);
  EXPECT_EQ(settingsRows, 2);
  EXPECT_EQ(active, 1);
  // Positions matter, as other tests here reach the mailing action by its index 10; a row inserted
  // before it would shift them all.
  EXPECT_EQ(table[8].label, "导出引用详情");
  EXPECT_EQ(table[12].activeColor->rgb(), QColor(0x28, 0xA7, 0x45).rgb());
  // Sorted by group means that the rows of a group stand together.
  EXPECT_TRUE(std::is_sorted(table.begin(), table.end(), [](const DevAction& a, const DevAction& b) { return a.group < b.group; }));
}

// The stored setting as the dialog and the uploads read it.
TEST(DebugPackConfigTest, StoredTextsReadAsTheirRecord) {
  const DebugPackConfig defaults;
  DebugPackConfig localOnly;
  localOnly.includeLocalDb = true;
  DebugPackConfig five = defaults;
  five.historyZips = 5;
  DebugPackConfig outside = defaults;
  outside.historyZips = 9;
  struct Case {
    std::optional<std::string> stored;
    DebugPackConfig expected;
  };
  // One field of the wrong type discards the whole record: "yes" for include_log also loses the
  // valid include_local_db. A null counts as absent, and 5.9 is cut to 5. A count of 9 is kept
  // although the dialog stops at 5, so parsing does not enforce the dialog's range, while 1e300
  // fits no integer and gives the defaults.
  const std::vector<Case> cases{
      {std::nullopt, defaults},
      {R"({"include_local_db": true})", localOnly},
      {R"({"include_log": "yes", "include_local_db": true})", defaults},
      {R"({"include_log": null, "history_zips": 5.9})", five},
      {R"({"history_zips": 9})", outside},
      {R"({"history_zips": "3"})", defaults},
      {R"({"history_zips": 1e300})", defaults},
      {"not json", defaults},
      {"[1,2]", defaults},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored.value_or("<none>"));
    EXPECT_EQ(DebugPackConfig::parse(c.stored), c.expected);
  }
  EXPECT_EQ(DebugPackConfig::parse(defaults.toJson().dump()), defaults);
}

TEST(DebugPackConfigTest, LogSizesSwitchToMegabytesAboveOneMebibyte) {
  // Kilobytes are rounded down, so 1023 bytes are 0 KB. Exactly 1048576 bytes still read 1024 KB;
  // one more byte switches to megabytes with one decimal, and 5 × 1048576 + 524288 gives 5.5.
  const std::vector<std::pair<std::int64_t, std::string>> cases{
      {0, "0 KB"}, {1023, "0 KB"}, {1048576, "1024 KB"}, {1048577, "1.0 MB"}, {5 * 1048576 + 524288, "5.5 MB"}};
  for (const auto& [bytes, text] : cases) EXPECT_EQ(formatLogSize(bytes), text) << bytes;
}

TEST_F(DevActionsTest, TheSettingsDialogEditsACopyAndKeepsTheCodeOutOfTheSetting) {
  settings.values[kEmailConfigSetting] = R"({"email": "me@qq.com", "auth_code": "old-plain"})";
  testing::FakeCredentialStore store;
  env.credentials = &store;
  // A code stored in the clear earlier is still read.
  auto mail = run(loadEmailConfig(env));
  ASSERT_TRUE(mail);
  EXPECT_EQ(mail->authCode, "old-plain");

  DebugPackConfig stored;
  stored.historyZips = 2;
  // The dialog saves nothing itself: the Save button hands the edited config and mail data to this
  // callback.
  DebugPackSettingsDialog dialog(stored, *mail, [&](const DebugPackConfig& c, const EmailConfig& m) {
    saveDebugPackSettings(env, c, m);
  });
  auto* minus = dialog.minus();
  auto* plus = dialog.plus();
  // From 2 one click reaches the lower end, 1. Six clicks up would make 7, but the button is
  // disabled at 5, and click() on a disabled button does nothing.
  minus->click();
  EXPECT_EQ(dialog.config().historyZips, 1);
  EXPECT_FALSE(minus->isEnabled());
  for (int i = 0; i < 6; ++i) plus->click();
  EXPECT_EQ(dialog.config().historyZips, 5);
  EXPECT_FALSE(plus->isEnabled());
  EXPECT_EQ(dialog.findChild<QLineEdit*>("mailAuthCode")->echoMode(), QLineEdit::Password);
  dialog.findChild<QCheckBox*>("includeLocalDb")->click();
  // The surrounding spaces are trimmed before the code is stored.
  dialog.findChild<QLineEdit*>("mailAuthCode")->setText("  new-code ");
  EXPECT_EQ(stored.historyZips, 2);  // the caller's record is untouched
  dialog.findChild<QPushButton*>("debugPackSave")->click();

  EXPECT_EQ(store.held.value(kEmailAuthCodeKey), "new-code");
  // Saving also clears the old code from the setting. The field stays, but empty; the keys are in
  // alphabetical order because the JSON library sorts them.
  EXPECT_EQ(settings.values[kEmailConfigSetting], R"({"auth_code":"","email":"me@qq.com"})");
  DebugPackConfig saved = DebugPackConfig::parse(settings.values[DebugPackConfig::kSetting]);
  EXPECT_TRUE(saved.includeLocalDb);
  EXPECT_EQ(saved.historyZips, 5);
  // With the setting's field empty, the code can only have come from the credential store.
  EXPECT_EQ(run(loadEmailConfig(env))->authCode, "new-code");
}

// The code outlives the run in the credential store alone: the next run's tools mail with it,
// and a store that refuses it leaves the setting as it was, never holding the code.
TEST_F(DevActionsTest, TheMailCodeComesBackFromTheCredentialStoreAndNeverReachesTheSettings) {
  testing::FakeCredentialStore store;
  env.credentials = &store;
  saveDebugPackSettings(env, DebugPackConfig{}, {"me@qq.com", "smtp-code"});
  // Gives follow-up work queued by the save its turn before the settings are read.
  QCoreApplication::processEvents();
  for (const auto& [key, value] : settings.values) EXPECT_EQ(value.find("smtp-code"), std::string::npos) << key;

  // Plays the next run: a fresh environment that shares only the stored settings, the credential
  // store and the core with the first.
  DevActionEnv next;
  settings.fill(next);
  next.credentials = &store;
  next.core = env.core;
  std::vector<QString> asked;
  next.confirm = [&](QWidget*, const ConfirmText& text) {
    asked.push_back(text.text);
    // Declining keeps the action from going on to the upload. The question alone shows that
    // address and code were found, since without them a snack would appear instead.
    return Future<bool>::done(false);
  };
  next.fillDefaults();
  EXPECT_EQ(run(loadEmailConfig(next))->authCode, "smtp-code");
  ASSERT_TRUE(run(devActions()[10].onTap(&window, next)));
  EXPECT_EQ(asked, (std::vector<QString>{QStringLiteral("将打包调试数据并发送到 me@qq.com，是否继续？")}));

  store.failWrites = true;
  // The setting must not change at all when the store refuses the code: not even the new address
  // is saved, so an address never ends up beside the code of another one.
  const std::string before = settings.values[kEmailConfigSetting];
  saveDebugPackSettings(env, DebugPackConfig{}, {"you@qq.com", "other-code"});
  QCoreApplication::processEvents();
  EXPECT_EQ(settings.values[kEmailConfigSetting], before);
  EXPECT_EQ(store.held.value(kEmailAuthCodeKey), "smtp-code");
}

TEST_F(DevActionsTest, MailingWithoutAddressOrCodeAsksForThemAndStartsNothing) {
  // An address of spaces alone counts as missing, even with a code present.
  settings.values[kEmailConfigSetting] = R"({"email": "   ", "auth_code": "x"})";
  int uploads = 0;
  // Counts uploads instead of showing one, so that a started upload would be noticed.
  env.showUpload = [&](QWidget*, UploadProgressOptions) {
    ++uploads;
    return Future<Unit>::done(ok());
  };
  const auto& table = devActions();
  ASSERT_TRUE(run(table[10].onTap(&window, env)));
  EXPECT_EQ(snack(), "请先在设置里配置邮箱和授权码");
  EXPECT_EQ(uploads, 0);
}

}  // namespace vostrel::app::dev_actions_test
