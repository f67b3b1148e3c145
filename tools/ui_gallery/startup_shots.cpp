// The screens start-up shows instead of the shell: the failure screen for each reason and the
// database upgrade screen in each of its states.
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QWidget>

#include <filesystem>
#include <fstream>
#include <map>

#include "app/channel/plugins.h"
#include "app/startup/migration_screen.h"
#include "app/startup/startup_failure.h"
#include "app/support/user_facing_message.h"
#include "tools/ui_gallery/gallery.h"

namespace vostrel::gallery {

using namespace vostrel::app;

namespace {

// Stands in for the stored preferences behind the failure screens. Only getString looks anything
// up; the other reads answer "not set" and every write answers false, so no shot can change what a
// later one reads.
class GalleryPrefs final : public engine::PreferencesPlugin {
 public:
  // A key missing from this map reads as nullopt. The previous version is the lower of the two
  // (0.3.700 against 0.3.708), as after an update.
  std::map<std::string, std::string> values{{"app_version", "0.3.708+2708"}, {"app_previous_version", "0.3.700+2700"}};
  std::optional<std::string> getString(const std::string& key) const override {
    auto it = values.find(key);
    return it == values.end() ? std::nullopt : std::optional(it->second);
  }
  std::optional<bool> getBool(const std::string&) const override { return std::nullopt; }
  std::optional<std::int64_t> getInt(const std::string&) const override { return std::nullopt; }
  bool setString(const std::string&, const std::string&) override { return false; }
  bool setBool(const std::string&, bool) override { return false; }
  bool setInt(const std::string&, std::int64_t) override { return false; }
  bool remove(const std::string&) override { return false; }
};

// Each failure model gets the address of this one object, so it has to outlive them all.
GalleryPrefs prefs;

// A data folder with a database, a pre-upgrade backup and a log, all with fixed times, inside the
// run's private working folder (see gallery_main).
std::string dataFolder() {
  // The lambda runs on the first call only; later calls return the same string. The path is
  // relative, so the first call must come after the working folder has been set, and that folder
  // must not change afterwards.
  static const std::string dir = [] {
    std::filesystem::path d = "vostrel-ui-gallery-startup";
    std::filesystem::create_directories(d / "logs");
    const QDateTime at(QDate(2026, 12, 15), QTime(7, 40));
    // The stream is a temporary that closes at the end of its statement, so the bytes are on file
    // before the time is set; a later write would move the time again. ReadWrite matters too:
    // WriteOnly alone would empty the file.
    auto write = [&at](const std::filesystem::path& p, std::size_t bytes) {
      std::ofstream(p, std::ios::trunc) << std::string(bytes, 'x');
      QFile f(QString::fromStdString(p.string()));
      if (f.open(QIODevice::ReadWrite)) f.setFileTime(at, QFileDevice::FileModificationTime);
    };
    // 12 MiB and 300 KiB make 12,890,112 bytes, all the letter x: the file has a believable size
    // but no database inside.
    write(d / "vostrel.db", 12 * 1024 * 1024 + 300 * 1024);
    write(d / "vostrel.db.bak-v10-20261215-073958", 1024);
    write(d / "logs/startup-failure.log", 64);
    write(d / "empty.db", 0);
    return d.string();
  }();
  return dir;
}

// Idle leaves the retry button alone, running presses it and gets no answer, failed presses it and
// gets an error.
enum class Retry { idle, running, failed };

// The file name is only joined to the data folder and need not exist: the missing-file shot passes
// gone.db, which dataFolder never writes. Error text and code travel separately, so a caller whose
// text opens with a bracketed code passes the same code here.
std::unique_ptr<QWidget> failure(const std::string& dbFile, const std::string& error, Retry retry,
                                 const std::string& code = "MIGRATE_ERROR") {
  const std::string dir = dataFolder();
  StartupFailureModel::Deps d;
  d.dbPath = dir + "/" + dbFile;
  d.prefs = &prefs;
  d.errorText = error;
  d.errorCode = code;
  d.retry = [retry]() -> Future<Unit> {
    if (retry == Retry::failed) {
      return Future<Unit>::done(fail(CoreError::rpc("database disk image is malformed (code 11)", "DB_CORRUPT")));
    }
    // The promise is dropped at once and nobody else holds it, so this future never gets a value
    // and the screen stays in its retrying state.
    return Promise<Unit>().future();  // still running
  };
  d.logDirectory = [dir]() -> Result<std::string> { return dir + "/logs"; };
  d.temporaryDirectory = [] { return QDir::tempPath().toStdString(); };
  // Fixed like the file times, 80 minutes after the 07:40 on the files, so any age worked out from
  // the two is the same in each run.
  d.now = [] { return QDateTime(QDate(2026, 12, 15), QTime(9, 0)); };
  d.console = [](const std::string&) {};
  auto* model = new StartupFailureModel(std::move(d));
  auto screen = makeStartupFailureScreen(std::unique_ptr<StartupFailureModel>(model));
  screen->setWindowTitle("Vostrel");
  screen->resize(420, 560);
  // The click reaches the retry function above within this call, so the screen is returned with
  // the retry already begun. The button is found by object name, which must stay the same as in
  // the screen.
  if (retry != Retry::idle) screen->findChild<QPushButton*>("retryButton")->click();
  return screen;
}

// The state is set before the screen is built around the model, so it opens in that state. The
// callers use three pairs: false without an error for waiting, true for migrating, false with an
// error for failed.
std::unique_ptr<QWidget> migration(bool migrating, std::optional<std::string> error) {
  MigrationModel::Deps d;
  d.dbPath = dataFolder() + "/vostrel.db";
  auto* model = new MigrationModel(std::move(d));
  model->showState(migrating, std::move(error));
  auto screen = makeMigrationScreen(std::unique_ptr<MigrationModel>(model));
  screen->setWindowTitle("Vostrel");
  screen->resize(420, 560);
  return screen;
}

// Three shots share this text, so the idle, retrying and retry-failed pictures differ only by the
// retry.
constexpr const char* kUpgradeError =
    "migration v10 -> v11 failed: UNIQUE constraint failed: tasks.uuid (step 3 of 7, rolled back)";

}  // namespace

// Building the list creates no widget and writes no file; both happen when a shot's function is
// called.
std::vector<Shot> startupShots() {
  return {
      {"startup-failure-upgrade", [] { return failure("vostrel.db", kUpgradeError, Retry::idle); }},
      {"startup-failure-corrupt",
       [] {
         return failure("vostrel.db", "[DB_DAMAGED] database disk image is malformed", Retry::idle, "DB_DAMAGED");
       }},
      {"startup-failure-newer-schema",
       [] {
         return failure(
             "vostrel.db",
             "[DB_NEWER] 这个数据文件来自更新版本的 Vostrel（数据版本 200，本程序最高支持 78），请升级后再打开",
             Retry::idle, "DB_NEWER");
       }},
      {"startup-failure-empty",
       [] { return failure("empty.db", "[DB_EMPTY] 数据文件是空的（0 字节）", Retry::idle, "DB_EMPTY"); }},
      {"startup-failure-foreign",
       [] {
         return failure("vostrel.db",
                        "[DB_FOREIGN] 数据文件 vostrel.db 不是 Vostrel 的数据文件（像是别的程序的数据库），没有改动它；"
                        "请把它移走，或换回 Vostrel 的数据文件后重试",
                        Retry::idle, "DB_FOREIGN");
       }},
      {"startup-failure-disk-full",
       [] {
         return failure(
             "vostrel.db",
             "[MIGRATE_ERROR] 磁盘空间不足，数据升级没有开始，数据文件未改动：升级前要先备份数据文件，需要约 "
             "16.6 MB 可用空间，请清理磁盘后重试",
             Retry::idle);
       }},
      {"startup-failure-missing-file",
       [] { return failure("gone.db", "unable to open database file (code 14)", Retry::idle, "DB_ERROR"); }},
      {"startup-failure-retrying", [] { return failure("vostrel.db", kUpgradeError, Retry::running); }},
      {"startup-failure-retry-failed", [] { return failure("vostrel.db", kUpgradeError, Retry::failed); }},
      {"migration-waiting", [] { return migration(false, std::nullopt); }},
      {"migration-migrating", [] { return migration(true, std::nullopt); }},
      {"migration-error",
       // What the model shows for the core's failure: its words, not the engine's.
       [] {
         return migration(false, userText(CoreError::plain("backup failed: No space left on device (/tmp/vostrel_backup.db)")));
       }},
  };
}

}  // namespace vostrel::gallery
