#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "app/support/core_error.h"
#include "app/support/user_facing_message.h"

namespace vostrel::app {
namespace {

// What a screen shows for a failure is a Chinese sentence: never a code, an id, a network
// or database internal, and it says how to get out when there is a way.
TEST(UserTextTest, EveryKindOfCoreFailureReadsAsPlainWords) {
  struct Case {
    CoreError error;
    const char* mustSay;  // a part of the sentence that names the way out ("" = any sentence)
  };
  const Case cases[] = {
      {CoreError::rpc("请求超时", "DEADLINE_EXCEEDED"), "重试"},
      {CoreError::timeout("CoreService call timed out after 30000 ms"), "重试"},
      {CoreError::rpc("AI API error: status=404, body=not scripted", "RPC_ERROR"), "AI"},
      {CoreError::rpc("provider down", "INTERNAL"), "稍后重试"},
      {CoreError::rpc("Task.Push: dial tcp 10.0.0.7:443: i/o timeout", "RPC_ERROR"), "网络"},
      {CoreError::rpc("Sync.Head: dial tcp: lookup api.example.com: no such host"), "网络"},
      {CoreError::plain("Get \"https://127.0.0.1:9/v1\": connection refused"), "网络"},
      {CoreError::rpc("database is locked", "INTERNAL"), "稍后重试"},
      {CoreError::plain("sqlite3_step: SQLITE_CORRUPT: database disk image is malformed"), "损坏"},
      {CoreError::plain("no such table: tasks"), "重试"},
      {CoreError::plain("file is not a database (code 26): vostrel.db"), "损坏"},
      {CoreError::plain("database schema v14 is newer than this build supports (v12); update Vostrel"), "升级"},
      {CoreError::plain("unable to open database file (code 14)"), "重试"},
      {CoreError::plain("backup failed: No space left on device (/tmp/vostrel_backup.db)"), "磁盘空间"},
      {CoreError::plain("migration v10 -> v11 failed: UNIQUE constraint failed: tasks.uuid (step 3 of 7)"), "重试"},
      {CoreError::rpc("x", "UNAUTHORIZED"), "重新登录"},
      {CoreError::rpc("token expired", "RPC_ERROR"), "重新登录"},
      {CoreError::rpc("task not found: 3f9a1c2e-8b7d-4c1a-9e2f-0a1b2c3d4e5f", "NOT_FOUND"), "刷新"},
      {CoreError::rpc("method not found: Task.Archive", "METHOD_NOT_FOUND"), ""},
      {CoreError::rpc("invalid params for Task.Update: json: unknown field", "INVALID_PARAMS"), "稍后重试"},
      {CoreError::rpc("panic: std::bad_alloc", "RPC_ERROR"), "稍后重试"},
      {CoreError::rpc("core is shutting down", "CORE_CLOSING"), ""},
      {CoreError::rpc("v10 → v11 failed", "MIGRATE_ERROR"), ""},
      {CoreError::rpc("Task.Update: internal error: boom", "INTERNAL_ERROR"), ""},
      {CoreError::parse("[json.exception.parse_error.101] unexpected end of input"), ""},
      {CoreError::io("open /home/u/.local/share/vostrel/x.db: permission denied"), ""},
      {CoreError::rpc("[RPC_ERROR] 任务 3f9a1c2e-8b7d-4c1a-9e2f-0a1b2c3d4e5f 不存在", "RPC_ERROR"), ""},
      {CoreError::plain("File.Read: unsupported file type: .exe"), "文件类型"},
      {CoreError::plain(""), ""},
      // What the comments, dashboard, assistant, account and devices pages meet most.
      {CoreError::rpc("Post \"https://api.example.com/v1/comments\": EOF", "RPC_ERROR"), "网络"},
      {CoreError::rpc("read tcp 192.168.1.5:51234->10.0.0.7:443: read: connection timed out"), "网络"},
      {CoreError::rpc("session expired, please sign in again", "RPC_ERROR"), "重新登录"},
      {CoreError::rpc("Devices.List: HTTP 401: {\"error\":\"invalid_grant\"}", "RPC_ERROR"), "重新登录"},
      {CoreError::rpc("AI API error: status=429, body={\"error\":{\"code\":\"insufficient_quota\"}}", "RPC_ERROR"), "AI"},
      {CoreError::rpc("Stats.Cockpit: sql: database is closed", "INTERNAL"), "重试"},
      {CoreError::rpc("Sync.Pull: server returned 503 Service Unavailable", "RPC_ERROR"), "稍后重试"},
      {CoreError::rpc("comment 3f9a1c2e-8b7d-4c1a-9e2f-0a1b2c3d4e5f: no rows in result set", "RPC_ERROR"), "刷新"},
  };
  const std::regex uuid("[0-9a-fA-F]{8}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{12}");
  for (const Case& c : cases) {
    const std::string text = userText(c.error);
    SCOPED_TRACE(c.error.text() + " → " + text);
    EXPECT_FALSE(text.empty());
    EXPECT_EQ(text.find('['), std::string::npos);
    EXPECT_EQ(text.find("RPC_"), std::string::npos);
    EXPECT_EQ(text.find("dial tcp"), std::string::npos);
    EXPECT_EQ(text.find("SQLITE"), std::string::npos);
    EXPECT_EQ(text.find("status="), std::string::npos);
    EXPECT_FALSE(std::regex_search(text, uuid));
    EXPECT_NE(text.find(c.mustSay), std::string::npos);
    // Nothing English beyond the product's name: every sentence is the user's language.
    EXPECT_FALSE(std::regex_search(std::regex_replace(text, std::regex("Vostrel"), ""), std::regex("[A-Za-z]{5,}")));
  }
}

TEST(UserTextTest, TheCoresOwnChineseSentenceIsKeptWithoutItsCodeAndIds) {
  struct Case {
    CoreError error;
    const char* text;
  };
  const Case cases[] = {
      {CoreError::rpc("不允许修改父任务的状态", "INVALID_PARAMS"), "不允许修改父任务的状态"},
      {CoreError::rpc("Task.Update: 标题不能为空", "RPC_ERROR"), "标题不能为空"},
      {CoreError::rpc("任务 3f9a1c2e-8b7d-4c1a-9e2f-0a1b2c3d4e5f 已被删除"), "任务 已被删除"},
      {CoreError::plain("rpc: 验证码错误或已失效 (400)"), "验证码错误或已失效"},
      {CoreError::plain("rpc: 验证码错误或已失效（400）"), "验证码错误或已失效"},
      // Its last byte is also a byte of "：" and its first of "（": the sentence stays whole.
      {CoreError::rpc("数据库被另一个进程锁定", "DB_LOCKED"), "数据库被另一个进程锁定"},
      {CoreError::rpc("（本地）标题：不能为空：", "INVALID_PARAMS"), "（本地）标题：不能为空"},
      // A Chinese lead before the core's own English words keeps the lead and says the rest in Chinese.
      {CoreError::rpc("写回旧值失败：database is locked", "INTERNAL"), "写回旧值失败：数据正忙，请稍后重试"},
      {CoreError::rpc("临时库迁移失败: backup failed: No space left on device (/tmp/x.db)"),
       "临时库迁移失败：磁盘空间不足，请清理后重试"},
      {CoreError::rpc("同步失败：dial tcp 10.0.0.7:443: i/o timeout", "RPC_ERROR"), "网络连接失败，请检查网络后重试"},
      {CoreError::rpc("导出失败：boom", "RPC_ERROR"), "导出失败，请稍后重试"},
      // A status number after the lead is dropped, whatever words carry it.
      {CoreError::rpc("服务端响应异常: 未知的 code 500", "RPC_ERROR"), "服务端响应异常，请稍后重试"},
      {CoreError::rpc("同步失败：服务端响应异常: 未知的 code -7"), "同步失败：服务端响应异常，请稍后重试"},
  };
  for (const Case& c : cases) EXPECT_EQ(userText(c.error), c.text) << c.error.text();
}

}  // namespace
}  // namespace vostrel::app
