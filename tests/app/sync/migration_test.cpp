// The restore client's records as the core sends them, and the apply call's parameters.
#include <gtest/gtest.h>

#include "app/sync/sync_migration.h"

namespace vostrel::testing {
namespace {

using app::ImportReport;
using nlohmann::json;

// The table checks just the list's length and whether the compaction part exists; the report after
// it checks values. An absent key and a null one decode alike, and list members that are not
// objects are dropped, so {mismatch, 5, "x", mismatch} gives 2.
TEST(RestoreRecords, ReportDecodeTable) {
  json mismatch{{"uuid", "u1"}, {"title", "甲"}, {"root", "r"}, {"want", 3}, {"got", nullptr}, {"reason", "no_number"}};
  struct Case {
    const char* name;
    json in;
    std::size_t mismatches;
    bool compact;
  } cases[] = {
      {"absent list", json::object(), 0, false},
      {"null list", {{"renumber_mismatches", nullptr}}, 0, false},
      {"objects among others", {{"renumber_mismatches", {mismatch, 5, "x", mismatch}}}, 2, false},
      {"null compact", {{"compact", nullptr}}, 0, false},
      {"compact", {{"compact", {{"bytes_before", 5.9}, {"bytes_after", 2}, {"tasks_deleted", 1}}}}, 0, true},
  };
  for (const auto& c : cases) {
    ImportReport r = ImportReport::fromJson(c.in);
    EXPECT_EQ(r.renumberMismatches.size(), c.mismatches) << c.name;
    EXPECT_EQ(r.compact.has_value(), c.compact) << c.name;
  }
  // Fractions are cut, not rounded: 4.7 becomes 4 and 5.9 becomes 5. The number under
  // renumber_mismatch and the rows under renumber_mismatches are two separate keys of the reply.
  ImportReport r = ImportReport::fromJson(
      {{"state", "renumbering"}, {"new_upload", 4.7}, {"compact", {{"bytes_before", 5.9}}},
       {"renumber_mismatch", 3}, {"renumber_mismatches", {mismatch, mismatch, mismatch}}});
  EXPECT_EQ(r.newUpload, 4);
  EXPECT_EQ(r.compact->bytesBefore, 5);
  const auto& m = r.renumberMismatches[0];
  EXPECT_EQ(m.want, 3);
  EXPECT_FALSE(m.got.has_value());
  EXPECT_TRUE(m.resolvable());
  // Passing an empty list takes the mismatch count from 3 to 0 and replaces the state, while
  // unrelated fields such as newUpload keep their values.
  ImportReport settled = r.withRenumber({}, "done");
  EXPECT_EQ(settled.renumberMismatch, 0);
  EXPECT_EQ(settled.state, "done");
  EXPECT_EQ(settled.newUpload, 4);

  // A value of the wrong type fails the whole report, also when it sits inside the compaction part
  // or inside one list row. That is stricter than the treatment of a row that is no object at all,
  // which is skipped.
  for (const json& bad : {json{{"state", 3}}, json{{"local_only", "yes"}}, json{{"compact", {{"rows_deleted", "x"}}}},
                          json{{"renumber_mismatches", {{{"want", "1"}}}}}}) {
    EXPECT_ANY_THROW(ImportReport::fromJson(bad)) << bad.dump();
  }
}

TEST(RestoreRecords, ReasonsAndConflictTitles) {
  for (auto [reason, resolvable] : {std::pair{"number_differs", true}, {"no_number", true}, {"not_alive", false},
                                    {"offline_minted", false}, {"backup_unavailable", false}, {"other", false}}) {
    EXPECT_EQ(app::RenumberMismatch::fromJson({{"reason", reason}}).resolvable(), resolvable) << reason;
  }
  // current_val is text that may hold JSON. Text that is empty, is not JSON, is an array or has a
  // title that is no string gives an empty title instead of an exception.
  struct Case {
    std::string currentVal, title;
  } cases[] = {{"", ""}, {"[]", ""}, {"not json", ""}, {R"({"title":5})", ""}, {R"({"title":"买菜"})", "买菜"}};
  for (const auto& c : cases) {
    EXPECT_EQ(app::RollbackConflictBrief::fromJson({{"current_val", c.currentVal}}).title(), c.title) << c.currentVal;
  }
  // Here conflicts is a plain number beside the rows, so 12 stands although one row is listed. In
  // the rollback report below, the same key holds the list itself and the count comes from its
  // length.
  auto info = app::RestoreRollbackInfo::fromJson(
      {{"available", true}, {"conflicts", 12}, {"conflict_rows", {{{"row_key", "k"}, {"reason", "edited"}}}}});
  EXPECT_EQ(info.conflicts, 12);
  ASSERT_EQ(info.conflictRows.size(), 1u);
  EXPECT_ANY_THROW(app::RestoreRollbackInfo::fromJson({{"conflict_rows", {1}}}));
  auto report = app::RestoreRollbackReport::fromJson({{"local_only", true}, {"conflicts", {{{"table", "tasks"}}, {{"row_key", nullptr}}}}});
  EXPECT_EQ(report.conflicts, 2);
  EXPECT_ANY_THROW(app::RestoreRollbackReport::fromJson({{"conflicts", {{{"before_val", 3}}}}}));
  EXPECT_ANY_THROW(app::RestoreRollbackReport::fromJson({{"conflicts", {"x"}}}));
  app::ImportProgress p = app::ImportProgress::fromJson({{"state", "pushing"}, {"origin", "restore"}, {"total", 9}, {"done", 4.2}});
  EXPECT_EQ(p.text(), "ImportProgress(pushing origin=restore 4/9 pending=0)");
  auto resolved = app::RenumberResolveResult::fromJson({{"done", true}, {"remaining", 0}, {"renumber_mismatches", nullptr}});
  EXPECT_TRUE(resolved.done);
  const app::RenumberResolution choice{"u", "backup"};
  EXPECT_EQ(choice.toJson(), (json{{"uuid", "u"}, {"decision", "backup"}}));
}

TEST(RestoreClient, ApplySendsARestoreOfAllTiersAndDecodesTheReply) {
  // The import hook is static and would outlive this test, and the first one set here refers to a
  // local variable, so the state is reset at both ends.
  app::SyncMigration::resetForTest();
  json sent;
  app::SyncMigration::importCallFn = [&](const app::TraceContext&, const json& params) {
    sent = params;
    return app::Future<json>::done(json{{"state", "done"}, {"new_upload", 2}});
  };
  auto r = app::SyncMigration::apply("/tmp/backup.db", "cloud");
  // The hook's future is already done, so the result can be read without running an event loop.
  ASSERT_TRUE(r.ready() && r.result());
  EXPECT_EQ(r.result()->newUpload, 2);
  // The whole object is compared: a missing or an additional parameter fails. The caller gives the
  // path and the side, and apply adds the mode, tiers and origin.
  EXPECT_EQ(sent, (json{{"offline_db_path", "/tmp/backup.db"}, {"primary_side", "cloud"}, {"mode", "apply"},
                        {"tiers", {"all"}}, {"origin", "restore"}}));
  // A reply that does not fit fails the call; the core's failure passes unchanged.
  app::SyncMigration::importCallFn = [](const app::TraceContext&, const json&) {
    // A numeric state makes the decoder throw; apply must turn that into a failed result, not let
    // the exception out.
    return app::Future<json>::done(json{{"state", 1}});
  };
  auto bad = app::SyncMigration::apply("/tmp/b.db", "cloud");
  ASSERT_TRUE(bad.ready());
  EXPECT_FALSE(bad.result());
  app::SyncMigration::importCallFn = [](const app::TraceContext&, const json&) {
    return app::Future<json>::done(app::fail(app::CoreError::rpc("busy", "IMPORT_BUSY")));
  };
  auto busy = app::SyncMigration::apply("/tmp/b.db", "cloud");
  ASSERT_TRUE(busy.ready());
  EXPECT_EQ(busy.result().error().code, "IMPORT_BUSY");
  EXPECT_FALSE(app::SyncMigration::refreshPending());
  app::SyncMigration::resetForTest();
}

}  // namespace
}  // namespace vostrel::testing
