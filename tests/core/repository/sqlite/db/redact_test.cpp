/*
 * Checks that a database copy meant for packaging loses its credentials, and that packing is
 * refused while a column with a credential-like name is unclassified. The live database db_ is
 * checkpointed and copied as a plain file, the copy goes through RedactSensitiveColumns, and the
 * result is read back both as raw bytes and over a read-only connection. The guards hold the
 * schema against a redact list and a known-safe list, so an unlisted column stops the work, and so
 * does a redact entry whose column is gone.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "core/repository/sqlite/db/files.h"
#include "core/repository/sqlite/db/local.h"
#include "core/repository/sqlite/db/mapping.h"
#include "core/repository/sqlite/db/redact.h"
#include "tests/core/repository/sqlite/db/maint_fixture.h"

namespace vostrel::sqlite::testing {
namespace {

namespace fs = std::filesystem;

class RedactTest : public MaintTest {
 protected:
  // The packager's copy: a checkpoint, then the file's bytes.
  std::string copyOfMain(const std::string& name = "copy.db") {
    // Rows may still sit only in the -wal file, which copy_file does not take along; the
    // checkpoint moves them into the main file first.
    exec("PRAGMA wal_checkpoint(TRUNCATE)");
    const std::string copy = dir_.file(name);
    fs::copy_file(dbPath(), copy, fs::copy_options::overwrite_existing);
    // Starts the copy out readable by everyone, so that a later mode of 0600 must come from the
    // redaction.
    fs::permissions(copy, fs::perms(0644));
    return copy;
  }
  std::string localCopy(const std::string& extraColumn = "") {
    const std::string path = dir_.file("tasks_local.db");
    {
      auto local = Must(OpenLocal(ctx(), path));
      Must(EnsureLocalSchema(ctx(), *local, *db_));
      // The column name goes into the SQL unquoted, so extraColumn must be a plain identifier.
      if (!extraColumn.empty()) MustExec(*local, "ALTER TABLE chat_history ADD COLUMN " + extraColumn + " TEXT");
      MustExec(*local, "PRAGMA wal_checkpoint(TRUNCATE)");
      // The local database is checkpointed and closed before its file is copied, so the copy is
      // complete without any sidecar.
      Must(local->close());
    }
    const std::string copy = dir_.file("local-copy.db");
    fs::copy_file(path, copy, fs::copy_options::overwrite_existing);
    return copy;
  }
  static std::string valueIn(const std::string& path, std::string_view key) {
    // Read-only, so that looking at a copy cannot alter the bytes or settings under test.
    auto db = Must(Db::Connect(path, ConnectOptions{.readOnly = true}));
    auto v = db->scalar<std::string>(base::Ctx::Background(), "SELECT value FROM settings WHERE key = ?", {key});
    return v.value_or("<none>");
  }
  static bool anySidecar(const std::string& path) {
    return fs::exists(path + "-wal") || fs::exists(path + "-shm") || fs::exists(path + "-journal");
  }
};

TEST_F(RedactTest, CurrentSchemaHasOnlyKnownSafeCredentialLookingColumns) {
  auto cols = SensitiveColumns(ctx(), *db_);
  ASSERT_TRUE(cols.has_value()) << cols.error().message();
  // These names contain "token" or "key" but hold counts and identifiers, so the guard below has
  // to let them pass. The list is compared in order, by table and then column.
  EXPECT_EQ(*cols, (std::vector<std::string>{"ai_call_log.completion_tokens", "ai_call_log.prompt_tokens",
                                             "cos_upload_logs.object_key", "restore_op_row.row_key", "settings.key"}));
  EXPECT_TRUE(GuardSensitiveColumns(ctx(), *db_).has_value());
  EXPECT_TRUE(GuardLocalSensitiveColumnsAt(ctx(), localCopy()).has_value());
}

TEST_F(RedactTest, UnclassifiedCredentialColumnRefusesBothPackages) {
  struct Case {
    std::string table, column, shown;
  };
  const std::vector<Case> cases = {
      {"tasks", "client_secret", "tasks.client_secret"},
      {"teammates", "Author", "teammates.Author"},  // "auth", any case
      {"we\"ird", "PassWord", "we\"ird.PassWord"},  // a name that needs quoting
  };
  // Each round adds one offending column, expects both the guard on the live database and the
  // redaction of a copy to refuse it, then drops the column so that the next round meets only its
  // own.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.shown);
    // Inside a quoted SQL identifier a double quote is written twice, so this creates the table
    // we"ird.
    if (c.table == "we\"ird") exec("CREATE TABLE IF NOT EXISTS \"we\"\"ird\" (id INTEGER)");
    exec("ALTER TABLE " + QuoteIdent(c.table) + " ADD COLUMN " + QuoteIdent(c.column) + " TEXT");
    setSetting("ai.api_key", "sk-live");

    auto guard = GuardSensitiveColumns(ctx(), *db_);
    ASSERT_FALSE(guard.has_value());
    EXPECT_NE(guard.error().message().find("拒绝打包：列 " + c.shown + " 的名字像凭证"), std::string::npos)
        << guard.error().message();

    const std::string copy = copyOfMain();
    auto redacted = RedactSensitiveColumns(ctx(), copy);
    ASSERT_FALSE(redacted.has_value());
    // Redaction must stop for the same reason as the guard, so the two messages are compared
    // whole.
    EXPECT_EQ(redacted.error().message(), guard.error().message());
    EXPECT_FALSE(logs_->with("debug_redact: guard rejected the pack").empty());

    exec("ALTER TABLE " + QuoteIdent(c.table) + " DROP COLUMN " + QuoteIdent(c.column));
  }

  auto local = GuardLocalSensitiveColumnsAt(ctx(), localCopy("session_token"));
  ASSERT_FALSE(local.has_value());
  EXPECT_EQ(local.error().message(),
            "拒绝打包：本地库列 chat_history.session_token 的名字像凭证，但既不在 redactColumns 也不在 "
            "knownSafeColumns 里。请到 core/repository/sqlite/redact 表态后再打包");
  EXPECT_FALSE(anySidecar(dir_.file("local-copy.db")));
}

TEST_F(RedactTest, RedactListNamingAMissingColumnRefuses) {
  exec("ALTER TABLE tasks ADD COLUMN api_token TEXT");
  // The current safe list is still needed here: without it, existing columns such as settings.key
  // would be refused as unclassified and hide the result under test.
  const std::vector<ColumnRef> safe(knownSafeColumns().begin(), knownSafeColumns().end());
  const std::vector<ColumnRef> present = {{"tasks", "api_token"}};
  EXPECT_TRUE(detail::guardSensitiveColumnsWith(ctx(), *db_, present, safe).has_value());

  // tasks.api_token exists and users.refresh_token does not; one stale entry is enough to refuse,
  // even though the other is still valid.
  const std::vector<ColumnRef> stale = {{"tasks", "api_token"}, {"users", "refresh_token"}};
  auto st = detail::guardSensitiveColumnsWith(ctx(), *db_, stale, safe);
  ASSERT_FALSE(st.has_value());
  EXPECT_EQ(st.error().message(),
            "拒绝打包：redactColumns 点名了 users.refresh_token，但库里找不到这一列（表或列被改名/删除了）。"
            "现在的打包等于**没有脱敏**，请更新 core/repository/sqlite/redact");
}

TEST_F(RedactTest, RedactedCopyHoldsNoBytesOfAnySecret) {
  // GIVEN a live database whose connection leaves freed space as it was, with
  // current credentials, a replaced session and key, a deleted token and a
  // setting the lists do not name.
  exec("PRAGMA secure_delete = OFF");
  // A large session spills into overflow pages that its replacement frees.
  setSetting("account_session", R"({"token":"SESSION-OLD-31337","profile":")" + std::string(6000, 'p') + "\"}");
  setSetting("ai.api_key", "sk-OLD-5b1e77aa");
  setSetting("oauth_state", "GONE-d00dfeed");
  setSetting("account_session", R"({"token":"SESSION-7f3a9c01"})");
  setSetting("app_secret_local", R"({"app_key":"APPSECRET-90ab12"})");
  setSetting("cloud.refresh_token", "REFRESH-44c2cd");
  setSetting("theme", "dark");
  setSetting("ai.api_key", "sk-NEW-e29d41bb-rotated-2024");
  exec("DELETE FROM settings WHERE key = 'oauth_state'");
  const std::vector<std::string> secrets = {
      "SESSION-OLD-31337", "SESSION-7f3a9c01", "sk-OLD-5b1e77aa", "sk-NEW-e29d41bb-rotated-2024",
      "APPSECRET-90ab12",  "REFRESH-44c2cd",   "GONE-d00dfeed"};
  const std::string copy = copyOfMain();
  const std::string before = ReadBytes(copy);
  // Replaced and deleted values must still be in the file at this point; otherwise finding them
  // absent after the redaction would prove nothing.
  for (const auto& s : secrets) ASSERT_NE(before.find(s), std::string::npos) << "fixture lost " << s;

  // WHEN the copy is redacted
  Must(RedactSensitiveColumns(ctx(), copy));

  // THEN no byte of any secret is left, the settings read "<redacted>", the
  // rest is kept, and the copy is one owner-only file.
  EXPECT_FALSE(anySidecar(copy));
  EXPECT_EQ(ModeOf(copy), 0600u);
  const std::string after = ReadBytes(copy);
  // Searching raw bytes also covers free space, which no SQL query would show.
  for (const auto& s : secrets) EXPECT_EQ(after.find(s), std::string::npos) << s;
  for (auto key : {"account_session", "app_secret_local", "ai.api_key", "cloud.refresh_token"})
    EXPECT_EQ(valueIn(copy, key), "<redacted>") << key;
  EXPECT_EQ(valueIn(copy, "theme"), "dark");
  EXPECT_EQ(valueIn(copy, "archive_include_in_list"), "0");
  EXPECT_EQ(text("SELECT value FROM settings WHERE key = 'ai.api_key'"),
            "sk-NEW-e29d41bb-rotated-2024");  // live untouched
  // The three lines are also logged when nothing matches, as the zero-row test shows, so they do
  // not count changed rows. With the single line below they account for the four redacted
  // settings.
  EXPECT_EQ(logs_->with("debug_redact: row redacted").size(), 3u);
  EXPECT_EQ(logs_->with("debug_redact: setting redacted").size(), 1u);
}

TEST_F(RedactTest, CopyWithoutCredentialsIsRedactedWithZeroRows) {
  const std::string copy = copyOfMain();
  Must(RedactSensitiveColumns(ctx(), copy));
  auto lines = logs_->with("debug_redact: row redacted");
  ASSERT_EQ(lines.size(), 3u);
  // A target without matching rows is still logged, with rows=0, and is not an error.
  for (const auto& l : lines) EXPECT_NE(l.find("rows=0"), std::string::npos) << l;
  EXPECT_FALSE(anySidecar(copy));
}

TEST_F(RedactTest, MissingCopyIsAnErrorAndNoFileAppears) {
  const std::string copy = dir_.file("never-copied.db");
  auto st = RedactSensitiveColumns(ctx(), copy);
  ASSERT_FALSE(st.has_value());
  // rfind with position 0 can match only at the start, so this tests for a prefix.
  EXPECT_EQ(st.error().message().rfind("open db copy: ", 0), 0u) << st.error().message();
  EXPECT_FALSE(GuardLocalSensitiveColumnsAt(ctx(), copy).has_value());
  // By default SQLite creates a missing database on opening, so a wrong path could otherwise leave
  // an empty file that looks like a finished copy.
  EXPECT_FALSE(fs::exists(copy));
}

// Matching is by substring: "Author" counts because it contains "auth", and "refreshTOKEN" because
// case is ignored. "account_session" is caught only as a setting name, so the two functions do not
// share one word list.
TEST(CredentialNamesTest, MatchAnywhereWithoutRegardToCase) {
  struct Case {
    std::string_view name;
    bool column, setting;
  };
  const Case cases[] = {
      {"api_key", true, true},          {"Author", true, true},      {"refreshTOKEN", true, true},
      {"db_password", true, true},      {"credentials", true, true}, {"secret", true, true},
      {"account_session", false, true}, {"title", false, false},     {"sort_order", false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(looksLikeCredential(c.name), c.column) << c.name;
    EXPECT_EQ(settingLooksLikeCredential(c.name), c.setting) << c.name;
  }
}

}  // namespace
}  // namespace vostrel::sqlite::testing
