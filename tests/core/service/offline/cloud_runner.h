// A sync runner of the importer that stands in for the cloud: a push takes
// every pending task (its title, or "<deleted>", is what the cloud holds), a
// pull and the server's number close-out do what the test scripts.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "core/repository/sqlite/db/settings.h"
#include "core/service/offline/importer.h"
#include "tests/core/service/offline/fixture.h"

namespace vostrel::service::testing {

// The importer's own settings, left out where dumps are compared.
inline const std::set<std::string> kImporterKeys = {
    std::string(kImportState),        std::string(kImportOrigin),       std::string(kImportSourcePath),
    std::string(kRestoreMode),        std::string(kImportReportKey),    std::string(kImportedAt),
    std::string(kImportActivity),     std::string(kImportPendingRoots), std::string(kImportTotalInbox),
    std::string(kImportTotalRest),    std::string(kRenumberAttempts),   std::string(kRenumberRepairs),
    std::string(kRenumberMismatches), std::string(kRenumberResolved),   "sync_node_id"};

class CloudRunner final : public ImportSyncRunner {
 public:
  explicit CloudRunner(std::shared_ptr<sqlite::Db> db) : db_(std::move(db)) {}

  base::Result<sync::SyncResult> RunSync(const base::Ctx& ctx, const sync::SyncOptions& opts) override {
    sync::SyncResult r;
    if (opts.PullOnly) {
      ++pulls;
      if (onPull)
        if (auto s = onPull(pulls); !s) return base::Fail(s.error());
      return r;
    }
    ++pushRuns;
    auto rows = db_->queryAll(ctx, "SELECT uuid, title, deleted_at FROM tasks WHERE sync_state = 1");
    if (!rows) return base::Fail(rows.error());
    for (const auto& row : *rows) {
      cloud[row.text(0)] = row.isNull(2) ? row.text(1) : "<deleted>";
      (void)db_->exec(ctx, "UPDATE tasks SET sync_state = 0 WHERE uuid = ?", {row.text(0)});
      ++r.Pushed;
    }
    return r;
  }

  base::Result<cloud::RenumberFinishResponse> RenumberFinish(const base::Ctx&,
                                                             const std::vector<std::string>& roots) override {
    ++finishCalls;
    finishedRoots = roots;
    if (onFinish) return onFinish(finishCalls);
    return cloud::RenumberFinishResponse{};
  }

  std::shared_ptr<sqlite::Db> db_;
  std::map<std::string, std::string> cloud;
  std::vector<std::string> finishedRoots;
  int pulls = 0;
  int pushRuns = 0;
  int finishCalls = 0;
  // Called with the count of pulls (1 is the pre-pull) and of close-outs so far.
  std::function<base::Status(int)> onPull;
  std::function<base::Result<cloud::RenumberFinishResponse>(int)> onFinish;
};

// A live database with its importer over the fake runner, and the backup
// beside it to restore from.
class RestoreFixture : public MergeFixture {
 protected:
  void SetUp() override {
    MergeFixture::SetUp();
    settings = std::make_shared<sqlite::SettingRepo>(live);
    runner = std::make_unique<CloudRunner>(live);
    importer = std::make_unique<OfflineImporter>(live, dir.file("live.db"),
                                                 std::make_shared<SettingStoreOf<sqlite::SettingRepo>>(settings),
                                                 runner.get());
    importer->SetCopyRoot(dir.path().string());
  }
  ImportArgs restoreArgs() {
    return ImportArgs{dir.file("offline.db"), std::string(kPrimaryLocal), false, std::nullopt,
                      std::string(kOriginRestore)};
  }

  std::shared_ptr<sqlite::SettingRepo> settings;
  std::unique_ptr<CloudRunner> runner;
  std::unique_ptr<OfflineImporter> importer;
};

}  // namespace vostrel::service::testing
