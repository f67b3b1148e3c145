// Comments, change logs, drafts, the message box, usage logs, maintenance reports, account and
// assistant records.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "app/models/account.h"
#include "app/models/assistant.h"
#include "app/models/history.h"
#include "app/models/json_reader.h"
#include "app/models/maintenance.h"
#include "app/models/msg_box.h"
#include "app/models/usage_logs.h"
#include "app/support/json_dates.h"

namespace vostrel::app::other_record_test {

using nlohmann::json;

// Builds a wall-clock time in the machine's zone with the seconds left at zero, so a caller that
// needs seconds adds them with addSecs. Where such a time is compared with a fixed stamp or offset
// text, the expectation holds only in a zone eight hours ahead of UTC.
QDateTime local(int y, int mo, int d, int h = 0, int mi = 0) {
  return QDateTime(QDate(y, mo, d), QTime(h, mi), Qt::LocalTime);
}

TEST(CommentRecord, DeletedFlagDatesAndJsonForm) {
  // The two stamps name one instant in different units: 1741327509 is seconds, 1741327509000
  // milliseconds. The equality of createdAt and updatedAt further down therefore shows that the
  // decoder tells the units apart.
  json base{{"id", "c1"}, {"content", "hi"}, {"created_at", 1741327509}, {"updated_at", 1741327509000}};
  // Just 1 and true mark a comment as deleted. A 2 does not, so the flag is not a plain test for
  // nonzero, and null reads as false.
  const std::pair<json, bool> flags[] = {{1, true}, {0, false}, {nullptr, false}, {true, true}, {2, false}};
  for (const auto& [value, deleted] : flags) {
    json j = base;
    j["deleted"] = value;
    EXPECT_EQ(TaskComment::fromJson(j).deleted, deleted) << value.dump();
  }
  // The base has no deleted key, so the false written out below is also the default for a missing
  // flag.
  TaskComment c = TaskComment::fromJson(base);
  EXPECT_EQ(c.createdAt, c.updatedAt);
  auto out = c.toJson();
  // Four keys went in and seven come out: fields missing from the input are still written.
  EXPECT_EQ(out.size(), 7u);
  // The stamp is 06:05:09 UTC, which is 14:05:09 at eight hours ahead. The text carries
  // milliseconds but no offset, so it can be read back correctly only in the zone that wrote it.
  EXPECT_EQ(out["created_at"], "2025-03-07T14:05:09.000");
  EXPECT_EQ(out["deleted"], false);
  // Each turn removes one key from a fresh copy, so the missing key is the sole reason for the
  // throw.
  for (const char* drop : {"id", "content", "created_at"}) {
    json bad = base;
    bad.erase(drop);
    EXPECT_THROW(TaskComment::fromJson(bad), JsonDecodeError) << drop;
  }
}

TEST(ChangeLogRecord, SegmentsLabelsAndCopyText) {
  // An empty list and a list without a single object both count as no segments. The bad elements 1
  // and "x" are dropped instead of failing the record.
  FieldChange noSegments = FieldChange::fromJson(json{{"field", "title"}, {"new", "B"}, {"old_segments", json::array()},
                                                      {"new_segments", {1, "x"}}});
  EXPECT_FALSE(noSegments.oldSegments || noSegments.newSegments);
  auto j = noSegments.toJson();
  // Absent segments leave their keys out altogether, while an absent old value is written as an
  // empty string.
  EXPECT_FALSE(j.contains("old_segments") || j.contains("new_segments"));
  EXPECT_EQ(j["old"], "");
  FieldChange withSegments = FieldChange::fromJson(
      json{{"field", "description"}, {"new_segments", {{{"type", "task_ref"}, {"task_uuid", "t"}, {"display_id", 3}}, 5}}});
  ASSERT_TRUE(withSegments.newSegments);
  // The 5 is dropped and the object kept. The key order comes from the encoder: a plain json
  // object would sort display_id first, so comparing the dumped text pins the order type,
  // task_uuid, display_id.
  EXPECT_EQ(withSegments.toJson()["new_segments"].dump(), R"([{"type":"task_ref","task_uuid":"t","display_id":3}])");

  // The stamp is made from a local time, so the time printed in the copy text is the same in
  // whatever zone the test runs.
  json entry{{"id", "l1"},
             {"platform", "mac"},
             {"created_at", unixOf(local(2025, 3, 7, 14, 5))},
             {"changes",
              {{{"field", "title"}, {"old", "A"}, {"new", "B"}},
               {{"field", "deleted"}, {"old", "X"}},
               {{"field", "foo"}, {"new", "1"}},
               {{"field", "dueDate"}, {"old", ""}}}}};
  // One row for each shape of line: both sides give an arrow, a deletion shows the old value
  // alone, a field without a label keeps its raw name, and a change with nothing on either side
  // prints the mark for empty.
  EXPECT_EQ(TaskChangeLog::fromJson(entry).toCopyText(),
            "2025-03-07 14:05 [Mac]\n标题: A → B\n已删除:X\nfoo: 1\n截止日期: （空）");
  // With web as the platform no bracket follows the time, and an empty change list adds no line
  // break after it.
  entry["platform"] = "web";
  entry["changes"] = json::array();
  EXPECT_EQ(TaskChangeLog::fromJson(entry).toCopyText(), "2025-03-07 14:05");
  // An empty list is a valid entry, but a missing one is an error.
  entry.erase("changes");
  EXPECT_THROW(TaskChangeLog::fromJson(entry), JsonDecodeError);
  // A change that is not an object fails the whole entry, unlike a stray segment, which is
  // skipped.
  entry["changes"] = {"not a map"};
  EXPECT_THROW(TaskChangeLog::fromJson(entry), JsonDecodeError);
}

TEST(DraftRecord, SavedAtFromUpdatedAt) {
  // A draft without updatedAt is dated at stamp zero, not at the current time.
  EXPECT_EQ(TaskDraft::fromJson(json{{"description", "d"}}).savedAt(), dateTimeOf(0));
  // The helper stops at minutes, so the nine seconds of the stamp are added by hand.
  EXPECT_EQ(TaskDraft::fromJson(json{{"updatedAt", 1741327509000}}).savedAt(), local(2025, 3, 7, 14, 5).addSecs(9));
  EXPECT_THROW(TaskDraft::fromJson(json{{"taskUUID", 5}}), JsonDecodeError);
}

TEST(MsgBoxRecord, UnreadAndTimeLabel) {
  // A created_at of 0 means no time, so the label is empty instead of showing a day in 1970.
  auto m = MsgBoxMessage::fromJson(json{{"id", 3}, {"title", "t"}, {"created_at", 0}});
  EXPECT_FALSE(m.readAt);
  EXPECT_EQ(m.timeLabel(), "");
  // The label leaves out the year and the seconds.
  EXPECT_EQ(MsgBoxMessage::fromJson(json{{"created_at", unixOf(local(2025, 3, 7, 14, 5))}}).timeLabel(), "03-07 14:05");
  EXPECT_THROW(MsgBoxMessage::fromJson(json{{"id", "3"}}), JsonDecodeError);
}

TEST(UsageLogRecords, LabelsPagesCursorsAndSorts) {
  // The caller names the key that holds the rows, so one template serves different row types and
  // replies. A missing has_more reads as the last page.
  auto page = parseLogPage<RpcLogEntry>(json{{"logs", {{{"module", "Task"}, {"method", "Get"}}}}}, "logs", "RpcLogPage");
  EXPECT_FALSE(page.hasMore);
  ASSERT_EQ(page.rows.size(), 1u);
  EXPECT_EQ(page.rows[0].displayName(), "Task.Get");
  // A missing duration shows a dash, which keeps it apart from a measured zero.
  EXPECT_EQ(page.rows[0].durationLabel(), "—");
  // A reply without the rows key is an empty page, not a failure.
  EXPECT_TRUE(parseLogPage<NavLogEntry>(json::object(), "logs", "NavLogPage").rows.empty());
  // A row holding nothing but created_at is refused and takes the page with it, whereas the RPC
  // row above decodes without that key.
  EXPECT_THROW(parseLogPage<NavLogEntry>(json{{"logs", {{{"created_at", 1}}}}}, "logs", "NavLogPage"), JsonDecodeError);
  // has_more must be a real boolean; the number 1 is not converted.
  EXPECT_THROW(parseLogPage<RpcLogEntry>(json{{"has_more", 1}}, "logs", "RpcLogPage"), JsonDecodeError);

  // The default bucket is one day: 24 * 3600 = 86400 seconds.
  EXPECT_EQ(RpcLatencySeries::fromJson(json::object()).bucketSeconds, 86400);
  EXPECT_EQ(BalanceSnapshot::fromJson(json::object()).displayAmount(), "¥0.00");
  // The balance arrives as text and is shown digit for digit, so the trailing zero of 12.50
  // survives.
  EXPECT_EQ(BalanceSnapshot::fromJson(json{{"currency", "USD"}, {"total_balance", "12.50"}}).displayAmount(), "$12.50");
  // The size is missing and shows as a dash, while 1500 ms is scaled to 1.5 s.
  auto upload = CosUploadLog::fromJson(json{{"status", "failed"}, {"duration_ms", 1500}});
  EXPECT_EQ(upload.sizeLabel(), "—");
  EXPECT_FALSE(upload.isSuccess());
  EXPECT_EQ(upload.durationLabel(), "1.5 s");
  // This scene code comes back unchanged, while polish below is turned into a Chinese label.
  EXPECT_EQ(aiSceneLabel("vision"), "vision");
  EXPECT_EQ(AISceneStat::fromJson(json{{"scene", "polish"}}).sceneLabel(), "润色");

  EXPECT_EQ(PageCursor{}.toString(), "PageCursor(0, 0)");
  EXPECT_EQ((PageCursor{5, 7}), (PageCursor{5, 7}));
  // Equal cursors must hash alike, or a hashed container would fail to find a key it holds.
  EXPECT_EQ((PageCursor{5, 7}).hash(), (PageCursor{5, 7}).hash());
  StatsSort sort{StatsSortKey::duration, true};
  EXPECT_EQ(sort.wire(), "duration_desc");
  // flipped turns the direction and keeps the key. It returns a new value: the comparison of sort
  // with a fresh duration sort below still finds it descending.
  EXPECT_EQ(sort.flipped().wire(), "duration_asc");
  EXPECT_EQ(StatsSort{}.wire(), "count_desc");
  EXPECT_EQ(sort, (StatsSort{StatsSortKey::duration, true}));
  EXPECT_EQ(sort.toString(), "StatsSort(duration, desc: true)");
}

TEST(MaintenanceRecords, LenientUsageStrictInspection) {
  // Mixes wrong types on purpose. Text in file_bytes falls back to 0, 4.7 is cut to 4, and the 5
  // among the tables is skipped.
  auto u = DataUsage::fromJson(json{{"file_bytes", "123"}, {"wal_bytes", 4.7}, {"dbstat_ok", 1}, {"sync_configured", true},
                                    {"tables", {{{"name", "tasks"}, {"rows", 3}}, 5}}});
  EXPECT_EQ(u.fileBytes, 0);
  EXPECT_EQ(u.walBytes, 4);
  // The number 1 is not taken as true here, unlike the deleted flag of a comment.
  EXPECT_FALSE(u.dbstatOk);
  EXPECT_TRUE(u.syncConfigured);
  ASSERT_EQ(u.tables.size(), 1u);
  EXPECT_EQ(u.tables[0].rows, 3);
  // The leniency ends inside a table row: a name that is not text throws.
  EXPECT_THROW(DataUsage::fromJson(json{{"tables", {{{"name", 5}}}}}), JsonDecodeError);

  // Missing and null both give -1, while a value of the wrong type gives 0, so the text "2" is
  // neither parsed nor treated as absent.
  EXPECT_EQ(PurgeJobProgress::fromJson(json::object()).status, -1);
  EXPECT_EQ(PurgeJobProgress::fromJson(json{{"status", nullptr}}).status, -1);
  EXPECT_EQ(PurgeJobProgress::fromJson(json{{"status", "2"}}).status, 0);
  EXPECT_EQ(PurgeSoftDeletedOutcome::fromJson(json{{"job_uuid", "j"}}).jobUuid, "j");

  // Null counts as zero, but the strict reader rejects text where a number belongs, even text made
  // of digits.
  auto d = DbInspection::fromJson(json{{"valid", true}, {"schema_version", 14}, {"tasks_count", nullptr}});
  EXPECT_TRUE(d.valid);
  EXPECT_EQ(d.schemaVersion, 14);
  EXPECT_EQ(d.tasksCount, 0);
  EXPECT_THROW(DbInspection::fromJson(json{{"schema_version", "14"}}), JsonDecodeError);
  EXPECT_THROW(DbInspection::fromJson(json{{"comments_count", "x"}}), JsonDecodeError);
}

TEST(AccountRecords, NamesKeysPlansAndDevices) {
  EXPECT_EQ(User::fromJson(json::object()).avatarChar(), "?");
  // Takes the first character as a reader sees it, not the first byte of the UTF-8 text.
  EXPECT_EQ(User::fromJson(json{{"name", "王小明"}}).avatarChar(), "王");
  // A flag is one grapheme of two code points.
  EXPECT_EQ(User::fromJson(json{{"name", "🇨🇳 China"}}).avatarChar(), "🇨🇳");
  EXPECT_THROW(User::fromJson(json{{"id", "1"}}), JsonDecodeError);
  EXPECT_EQ(AccountSession::fromJson(json{{"account_uuid", "a"}}).toString(), "AccountSession(accountUuid: a, email: , name: )");

  // Without a name the title falls back to the key prefix and an ellipsis.
  EXPECT_EQ(AppSecretItem::fromJson(json{{"key_prefix", "vk_12"}}).title(), "vk_12…");
  // The list entry that is not an object is dropped, and the rest of the state is still read.
  auto state = AppSecretState::fromJson(json{{"items", {{{"uuid", "k"}}, "x"}}, {"legacy", true}});
  EXPECT_EQ(state.items.size(), 1u);
  EXPECT_TRUE(state.legacy);
  // A reply that is not an object at all gives an empty state instead of an exception.
  EXPECT_TRUE(AppSecretState::fromJson("nope").items.empty());
  // The issue reply has no has_key, yet hasKey is set: fromIssue takes the plain key from "key",
  // while the reply given to fromJson below names it plain_key.
  auto issued = AppSecretView::fromIssue(json{{"key_prefix", "vk_1"}, {"key", "vk_1secret"}});
  EXPECT_TRUE(issued.hasKey && issued.hasPlainKey());

  // The third value is the account the CLI is signed in with; planAuthorization weighs it against
  // the account passed as its last argument.
  CliAuthStatus other{"p", "appkey", "someone-else", "prod", "vk_1", true};
  EXPECT_TRUE(other.authorized());
  // The app knows a key exists but has no plain text for it, and the CLI's key belongs to another
  // account, so neither side has one to reuse.
  EXPECT_EQ(planAuthorization(other, AppSecretView{true, "vk_1", ""}, "me"), AuthzPlan::deadEnd);
  // The same inputs with a matching account: the key already in the CLI's configuration can be
  // kept.
  EXPECT_EQ(planAuthorization(other, AppSecretView{true, "vk_1", ""}, "someone-else"), AuthzPlan::reuseConfigPlain);
  EXPECT_EQ(planAuthorization(other, AppSecretView{false, "", ""}, "me"), AuthzPlan::createKey);
  // A plain key held by the app decides the plan even though the accounts differ, so a mismatch
  // leads to the dead end only when that text is absent.
  EXPECT_EQ(planAuthorization(other, issued, "me"), AuthzPlan::reuseAppPlain);

  // 5.9 is cut to 5, and the text among the devices is skipped.
  auto devices = ClientDeviceList::fromJson(json{{"server_now_ms", 5.9}, {"devices", {"text", {{"platform", "mac"}}}}});
  EXPECT_EQ(devices.serverNowMs, 5);
  ASSERT_EQ(devices.devices.size(), 1u);
  EXPECT_EQ(devices.devices[0].platform, "mac");
  EXPECT_TRUE(ClientDeviceList::fromJson(json{{"devices", "x"}}).devices.empty());
}

TEST(SecretRecords, DecodeFailuresNeverCarryTheSecret) {
  const std::string secret = "vk_live_do_not_print";
  // Each record pairs the secret with a wrongly typed neighbour, so decoding fails while the
  // secret is at hand. The first decoder to throw ends the try block, so a record passes if either
  // of the two refuses it.
  for (const json& bad : {json{{"plain_key", secret}, {"has_key", "yes"}}, json{{"key", secret}, {"key_prefix", 3}}}) {
    try {
      (void)AppSecretView::fromJson(bad);
      (void)AppSecretView::fromIssue(bad);
      ADD_FAILURE() << "decoded";
    } catch (const std::exception& e) {
      // Searches the message for the whole secret; npos means it was not found. Catching
      // std::exception covers messages from the JSON library as well as from the project's own
      // error type.
      EXPECT_EQ(std::string(e.what()).find(secret), std::string::npos) << e.what();
    }
  }
  // The same rule for the API key, with the model as the field of the wrong type.
  try {
    (void)AIConfig::fromJson(json{{"api_key", secret}, {"model", 5}});
    ADD_FAILURE() << "decoded";
  } catch (const std::exception& e) {
    EXPECT_EQ(std::string(e.what()).find(secret), std::string::npos);
  }
}

TEST(AssistantRecords, DefaultsAndTimes) {
  // The title is null and the share card has no status, so both defaults show: the standard title
  // and "pending". The two dates use different forms, text with an offset and seconds.
  ChatSession s = ChatSession::fromJson(json{{"id", 4}, {"uuid", "s"}, {"title", nullptr}, {"share_card", {{"text", "t"}}},
                                             {"created_at", "2025-03-07T14:05:00+08:00"}, {"updated_at", 1741327509}});
  EXPECT_EQ(s.title, "新会话");
  EXPECT_EQ(s.shareCard->status, "pending");
  EXPECT_EQ(s.displayId(), "#4");
  EXPECT_EQ(s.createdAt, local(2025, 3, 7, 14, 5));
  // The id must be an integer in the JSON itself; 4.0 is refused although its value is whole.
  EXPECT_THROW(ChatSession::fromJson(json{{"id", 4.0}, {"uuid", "s"}}), JsonDecodeError);
  // Text that is no date fails the session; it does not fall back to the current time.
  EXPECT_THROW(ChatSession::fromJson(json{{"id", 4}, {"uuid", "s"}, {"created_at", "soon"}}), JsonDecodeError);

  // Digits sent as text are read as a stamp, with the blanks around them ignored.
  json msg{{"id", "m"}, {"role", "user"}, {"content", "c"}, {"created_at", " 1741327509 "}};
  EXPECT_EQ(ChatMessage::fromJson(msg).createdAt, dateTimeOf(1741327509));
  // A fraction is allowed in the text and dropped, so this equals 1741327509000 milliseconds.
  msg["created_at"] = "1741327509000.4";
  EXPECT_EQ(ChatMessage::fromJson(msg).createdAt, dateTimeOf(1741327509000));
  msg["created_at"] = "";
  // Empty text means now. The clock moves between decoding and the check, hence a tolerance of
  // five seconds in either direction.
  EXPECT_LE(std::abs(ChatMessage::fromJson(msg).createdAt.secsTo(QDateTime::currentDateTime())), 5);
  // The empty created_at left from above is accepted, so the missing id alone causes the throw.
  msg.erase("id");
  EXPECT_THROW(ChatMessage::fromJson(msg), JsonDecodeError);

  // A zero executed_at means not executed. It is left out of the encoded form, while params and
  // confirmed are written with their defaults although the input lacks them.
  auto action = ChatAction::fromJson(json{{"type", "create"}, {"description", "d"}, {"executed_at", 0}});
  EXPECT_FALSE(action.executedAt);
  EXPECT_EQ(action.toJson().dump(), R"({"type":"create","description":"d","params":{},"confirmed":false})");

  auto r = ChatResponse::fromJson(json{{"message", "ok"}, {"user_message_created_at", 1741327509000}});
  // A reply that does not mention done counts as finished.
  EXPECT_TRUE(r.done);
  EXPECT_EQ(r.userMessageCreatedAt, dateTimeOf(1741327509000));
  // Digits as text are refused here, although a message's created_at accepts them.
  EXPECT_THROW(ChatResponse::fromJson(json{{"message", "ok"}, {"ai_message_created_at", "1"}}), JsonDecodeError);
  EXPECT_EQ(ChatResponse::offlineFallback().message, "网络不稳定，请稍后重试");

  // The third value is JSON held as text. Text that does not parse gives an empty map instead of
  // throwing, and below the number 2 becomes the string "2".
  EXPECT_TRUE((AIConfig{"deepseek", "", "not json"}.modelMap().empty()));
  EXPECT_EQ((AIConfig{"deepseek", "", R"({"chat":"m1","tag":2})"}.modelMap()),
            (std::map<std::string, std::string>{{"chat", "m1"}, {"tag", "2"}}));
  // The amount is read from the entry in balance_infos; with no entries the label falls back to
  // yuan and zero.
  auto bal = DeepSeekBalance::fromJson(json{{"balance_infos", {{{"total_balance", "5.00"}, {"currency", "USD"}}}},
                                            {"is_available", true}});
  EXPECT_EQ(bal.displayAmount(), "$5.00");
  EXPECT_EQ(DeepSeekBalance::fromJson(json::object()).displayAmount(), "¥0.00");
  EXPECT_EQ(GeneratedBranchName::fromJson(json{{"branch", "feat/x"}}).model, "deepseek-flash");
  EXPECT_THROW(GeneratedBranchName::fromJson(json::object()), JsonDecodeError);

  // A comment that is not an object fails the whole detail, while a null task simply leaves the
  // task unset.
  EXPECT_THROW(TaskDetail::fromJson(json{{"comments", {1}}}), JsonDecodeError);
  EXPECT_FALSE(TaskDetail::fromJson(json{{"task", nullptr}}).task);
}

}  // namespace vostrel::app::other_record_test
