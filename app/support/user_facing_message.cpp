/*
 * Maps a CoreError to one Chinese sentence by testing its message and code against ordered lists
 * of fragments. In userText the first match wins, so the order of the tests is part of the result:
 * sign-in, network and timeout causes come before Chinese text written by the core, and database,
 * AI and missing-content causes after it. Chinese text is cleaned of codes and ids, and an English
 * remainder after its colon goes through userText once more. The account screens' variant works
 * from a fixed list of messages instead. What nothing recognises ends in the general sentence.
 */
#include "app/support/user_facing_message.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <optional>
#include <utility>
#include <regex>
#include <string_view>

namespace vostrel::app {
namespace {

std::string lower(std::string_view s) {
  std::string out(s);
  // std::tolower accepts a byte only as an unsigned value; the UTF-8 bytes of Chinese text would
  // be negative in a signed char.
  std::ranges::transform(out, out.begin(), [](unsigned char c) { return char(std::tolower(c)); });
  return out;
}

// Matching is by plain substring and case counts, so needles must be written in lower case to fit
// text from lower().
bool hasAny(const std::string& haystack, std::initializer_list<std::string_view> needles) {
  return std::ranges::any_of(needles, [&](std::string_view n) { return haystack.find(n) != std::string::npos; });
}

// Any CJK ideograph (U+4E00..U+9FFF: lead bytes E4..E9 in UTF-8): the core wrote the text for a user.
bool hasChinese(const std::string& s) {
  return std::ranges::any_of(s, [](char c) {
    const auto b = static_cast<unsigned char>(c);
    return b >= 0xE4 && b <= 0xE9;
  });
}

const std::regex& uuidPattern() {
  static const std::regex re("[0-9a-fA-F]{8}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{12}");
  return re;
}

// Drops "[CODE] " tags, "Module.Method: " and "rpc: " prefixes, ids and a trailing "(400)". The
// patterns are byte-wise, so a wide character is matched whole, never inside a bracket class.
std::string cleaned(std::string text) {
  static const std::regex tag(R"(\[[A-Za-z_]+\]\s*)");
  static const std::regex prefix(R"(^(?:[A-Za-z_]+(?:\.[A-Za-z_]+)*:\s*)+)");
  static const std::regex status("\\s*(?:\\(|（)\\d{3}(?:\\)|）)\\s*$");
  static const std::regex emptyParens("(?:\\(|（)\\s*(?:\\)|）)");
  static const std::regex spaces(R"(\s{2,})");
  // Tags go before the prefix, which is matched only at the start, and ids go before the empty
  // parentheses they may leave. "[DB_ERROR] Store.Open: 写入失败 (400)" shrinks to "Store.Open: 写入失败
  // (400)", then "写入失败 (400)", then "写入失败".
  text = std::regex_replace(text, tag, "");
  text = std::regex_replace(text, prefix, "");
  text = std::regex_replace(text, uuidPattern(), "");
  text = std::regex_replace(text, status, "");
  text = std::regex_replace(text, emptyParens, "");
  text = std::regex_replace(text, spaces, " ");
  auto trim = [&text] {
    // The wide colon takes three bytes, so the per-character loops miss it. Removing it can bare a
    // space or a narrow colon again, hence the repeat until a pass removes nothing.
    const std::string_view wideColon = "：";
    bool changed = true;
    while (changed) {
      changed = false;
      while (!text.empty() && (text.front() == ' ' || text.front() == ':' || text.front() == '\n')) {
        text.erase(0, 1);
        changed = true;
      }
      while (!text.empty() && (text.back() == ' ' || text.back() == ':' || text.back() == '\n')) {
        text.pop_back();
        changed = true;
      }
      if (text.starts_with(wideColon)) {
        text.erase(0, wideColon.size());
        changed = true;
      }
      if (text.ends_with(wideColon)) {
        text.erase(text.size() - wideColon.size());
        changed = true;
      }
    }
  };
  trim();
  return text;
}

// Where a Chinese lead ends in a colon and only untranslated words follow: the lead's end and where
// those words start; none when the text after the colon is Chinese too or there is no such colon.
std::optional<std::pair<std::size_t, std::size_t>> englishTail(const std::string& text) {
  for (std::size_t at = 0; at < text.size(); ++at) {
    std::size_t width = 0;
    if (text[at] == ':') width = 1;
    if (text.compare(at, 3, "：") == 0) width = 3;
    if (width == 0) continue;
    const std::string lead = text.substr(0, at);
    std::size_t from = at + width;
    while (from < text.size() && text[from] == ' ') ++from;
    const std::string rest = text.substr(from);
    // A colon that does not qualify is passed over and the next one tried: in "同步: 失败: timeout"
    // the first has Chinese after it, so the second is taken.
    if (!hasChinese(lead) || rest.empty() || hasChinese(rest)) continue;
    // Digits or signs alone are no untranslated words, so "步骤：3" is left whole.
    if (std::ranges::none_of(rest, [](unsigned char c) { return std::isalpha(c); })) continue;
    // For "写回旧值失败：database is locked" this is 18 and 21: the six characters of the lead and the
    // colon take three bytes each.
    return std::pair{at, from};
  }
  return std::nullopt;
}

constexpr std::string_view kRelogin = "登录已失效，请重新登录";
constexpr std::string_view kNetwork = "网络连接失败，请检查网络后重试";
constexpr std::string_view kTimeout = "请求超时，请检查网络后重试";
constexpr std::string_view kBusyDb = "数据正忙，请稍后重试";
constexpr std::string_view kBrokenDb = "本地数据读写失败，请重试；仍不行请重启应用";
constexpr std::string_view kDiskFull = "磁盘空间不足，请清理后重试";
constexpr std::string_view kNewerData = "数据来自更新版本的 Vostrel，请升级应用后再打开";
constexpr std::string_view kCorruptDb = "数据文件已损坏，无法读取；可先导出备份与日志再联系我们";
constexpr std::string_view kUnopenedDb = "数据文件打不开，请确认它存在且可以读写后重试";
constexpr std::string_view kNoAccess = "没有权限读写数据文件，请检查文件权限后重试";
constexpr std::string_view kAi = "AI 服务暂时不可用，请稍后重试";
constexpr std::string_view kNotFound = "内容不存在或已被删除，请刷新后重试";
// Also the mark by which userText sees that an English remainder matched nothing it knows.
constexpr std::string_view kGeneral = "操作失败，请稍后重试";

}  // namespace

std::string userText(const CoreError& error) {
  const std::string code = error.code.value_or("");
  // Message and code are searched together, so a fragment such as sqlite_busy is found in either.
  const std::string raw = lower(error.message + " " + code);
  if (error.kind == CoreError::Kind::rpc && code == "UNAUTHORIZED") return std::string(kRelogin);
  if (hasAny(raw, {"unauthorized", "token expired", "invalid token", "session expired", "not logged in",
                   "login required", "http 401", "status=401", "status code 401"}))
    return std::string(kRelogin);
  // Stands ahead of the timeout test, so "dial tcp: i/o timeout" is told as a network failure.
  if (hasAny(raw, {"dial tcp", "connection refused", "no such host", "network is unreachable", "connection reset",
                   "broken pipe", "tls:", "x509", "unexpected eof", "host unreachable", "no route to host",
                   "offline", "\": eof", ": eof "}))
    return std::string(kNetwork);
  if (error.kind == CoreError::Kind::timeout || code == "DEADLINE_EXCEEDED" ||
      hasAny(raw, {"deadline exceeded", "deadline_exceeded", "timed out", "timeout"}))
    return std::string(kTimeout);
  static const std::regex fileType(R"(unsupported file type: *(\.?[A-Za-z0-9]{1,10}))");
  // Searched in the original message and not in `raw`, so the extension is shown in its own case.
  if (std::smatch m; std::regex_search(error.message, m, fileType)) return "不支持这种文件类型：" + m[1].str();
  // The core's own Chinese sentences are meant for the user: kept, without codes and ids.
  if (hasChinese(error.message)) {
    std::string text = cleaned(error.message);
    // "服务端响应异常: 未知的 code 500": a status number after the lead tells the user nothing.
    static const std::regex codeTail(R"(\bcode\s*-?\d+\s*$)");
    if (std::smatch m; std::regex_search(text, m, codeTail)) {
      // Cut at the last colon of either width, so the example above becomes "服务端响应异常，请稍后重试".
      // Without a colon, or without Chinese before it, the text goes on to the tests below.
      const std::string before = text.substr(0, m.position(0));
      const std::size_t narrow = before.rfind(':');
      const std::size_t wide = before.rfind("：");
      std::size_t cut = narrow;
      if (wide != std::string::npos && (cut == std::string::npos || wide > cut)) cut = wide;
      if (cut != std::string::npos && hasChinese(text.substr(0, cut))) return text.substr(0, cut) + "，请稍后重试";
    }
    if (const auto tail = englishTail(text)) {
      // "写回旧值失败：database is locked": the Chinese lead stays, the internal words after it become ours.
      const std::string lead = text.substr(0, tail->first);
      // The remainder holds no Chinese, so the inner call cannot come back here and the recursion
      // ends after one step. The code goes along because it may name the cause when the words do
      // not. "database is locked" yields the busy sentence behind the lead.
      const std::string said = userText(CoreError{error.kind, text.substr(tail->second), error.code});
      return said == kGeneral ? lead + "，请稍后重试" : lead + "：" + said;
    }
    // A bracket that survived cleaning, such as a tag with digits in it, means internals are still
    // there; the text is then given up for the fragment tests below.
    if (!text.empty() && text.find('[') == std::string::npos && hasChinese(text)) return text;
  }
  if (hasAny(raw, {"database is locked", "database table is locked", "sqlite_busy", "sqlite_locked", "locked"}))
    return std::string(kBusyDb);
  if (hasAny(raw, {"no space left", "disk is full", "disk full", "sqlite_full"})) return std::string(kDiskFull);
  if (hasAny(raw, {"newer than this build"})) return std::string(kNewerData);
  if (hasAny(raw, {"malformed", "file is not a database", "sqlite_corrupt", "sqlite_notadb", "db_corrupt"}))
    return std::string(kCorruptDb);
  if (hasAny(raw, {"unable to open database", "sqlite_cantopen"})) return std::string(kUnopenedDb);
  if (hasAny(raw, {"permission denied", "readonly database", "sqlite_perm", "sqlite_readonly"}))
    return std::string(kNoAccess);
  // The bare "sqlite" also matches sqlite_busy, sqlite_full and the other such names above, so
  // this test has to stay behind them.
  if (hasAny(raw, {"sqlite", "no such table", "no such column", "disk i/o error", "constraint failed", "db_error",
                   "migrat"}))
    return std::string(kBrokenDb);
  // "status=" can be this broad because status=401 was already answered as a lost sign-in.
  if (hasAny(raw, {"ai api error", "provider", "status=", "openai", "deepseek", "model not found", "insufficient_quota"}))
    return std::string(kAi);
  if (code == "NOT_FOUND" || hasAny(raw, {"not found", "no rows"})) return std::string(kNotFound);
  return std::string(kGeneral);
}

std::string userFacingMessage(const CoreError& error) {
  if (error.kind == CoreError::Kind::rpc && error.code == "UNAUTHORIZED") return std::string(kRelogin);
  static const char* const kServerTexts[] = {
      "邮箱不在允许名单内",     "邮箱格式不正确",       "该邮箱未注册",           "验证码发送失败，请稍后重试",
      "验证码错误或已失效",     "用户名不合法",         "该账号已绑定其他邮箱",   "该邮箱已绑定其他账号",
      "该邮箱已绑定当前账号",   "mock 登录被拒绝",      "mock 登录只在 alpha 环境可用", "吊销失败，请刷新后重试",
  };
  const std::string text = error.text();
  for (const char* known : kServerTexts) {
    // Returns the list's own wording, which leaves behind whatever surrounded it in the error.
    if (text.find(known) != std::string::npos) return known;
  }
  return std::string(kGeneral);
}

}  // namespace vostrel::app
