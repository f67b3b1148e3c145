/*
 * Turns JSON5 text into a Config, checks its rules and writes it back as plain JSON. ParseConfig
 * walks the top-level object in document order, passes the auth object to DecodeAuth and checks
 * the types of the values; whether they fit together is left to Validate, which the caller runs
 * separately. EncodeConfig starts from the Config alone, so comments and unknown keys in the text
 * that was read do not come back.
 */
#include "core/cliconfig/config.h"

#include <unicode/utf8.h>

#include <nlohmann/json.hpp>

#include "core/base/gofmt.h"
#include "core/base/gojson.h"
#include "core/base/text.h"
#include "core/cliconfig/json5.h"

namespace vostrel::cliconfig {
namespace {

using OrderedJson = nlohmann::ordered_json;

// The next code point from `i`; a broken sequence counts as one character
// per byte, so a uid of stray bytes still has a length.
int32_t NextRune(std::string_view s, size_t& i) {
  int32_t at = static_cast<int32_t>(i);
  int32_t c;
  U8_NEXT(s.data(), at, static_cast<int32_t>(s.size()), c);
  // On a broken sequence U8_NEXT may have moved past several bytes, so the step is set to one
  // here.
  i = c < 0 ? i + 1 : static_cast<size_t>(at);
  return c;
}

size_t RuneCount(std::string_view s) {
  size_t n = 0;
  for (size_t i = 0; i < s.size(); ++n) NextRune(s, i);
  return n;
}

// NextRune gives a negative value for a broken byte, which does not count as white space.
bool IsUnicodeSpace(int32_t c) { return c >= 0 && base::IsSpace(static_cast<char32_t>(c)); }

bool HasOuterSpace(std::string_view s) {
  if (s.empty()) return false;
  size_t i = 0;
  const int32_t first = NextRune(s, i);
  // In a text of one character the first is also the last.
  int32_t last = first;
  while (i < s.size()) last = NextRune(s, i);
  return IsUnicodeSpace(first) || IsUnicodeSpace(last);
}

// Folds A to Z and nothing else, so matching strings have the same byte length and the size check
// can come first.
bool EqualFoldAscii(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

// The field a key names: the exact name first, then without regard to case.
template <size_t N>
int FieldIndex(std::string_view key, const std::string_view (&names)[N]) {
  for (size_t i = 0; i < N; ++i)
    if (key == names[i]) return static_cast<int>(i);
  // Spellings that differ in case share a field, and the later key wins: {"env": "prod", "ENV":
  // "alpha"} gives alpha.
  for (size_t i = 0; i < N; ++i)
    if (EqualFoldAscii(key, names[i])) return static_cast<int>(i);
  return -1;
}

base::Status DecodeText(const OrderedJson& v, std::string_view name, std::string& out) {
  // Null leaves `out` as it was rather than clearing it.
  if (v.is_null()) return {};
  if (!v.is_string()) return base::Fail(base::Sprintf("%s: expected a string, got %s", name, v.type_name()));
  out = v.get<std::string>();
  return {};
}

base::Status DecodeAuth(const OrderedJson& v, AuthBlock& auth) {
  if (v.is_null()) return {};
  if (!v.is_object()) return base::Fail(base::Sprintf("auth: expected an object, got %s", v.type_name()));
  static constexpr std::string_view kNames[] = {"mode", "uid", "key"};
  // kNames, kPaths and fields are parallel: index 1 stands for "uid", "auth.uid" and auth.UID. A
  // new key needs an entry at the same position in each.
  static constexpr std::string_view kPaths[] = {"auth.mode", "auth.uid", "auth.key"};
  std::string* fields[] = {&auth.Mode, &auth.UID, &auth.Key};
  for (auto it = v.begin(); it != v.end(); ++it) {
    int i = FieldIndex(it.key(), kNames);
    if (i < 0) continue;
    if (auto st = DecodeText(it.value(), kPaths[i], *fields[i]); !st) return st;
  }
  return {};
}

}  // namespace

// The checks run in order and the first failure is returned, so appkey mode with neither key nor
// uid reports the key. An entirely empty configuration passes.
base::Status Config::Validate() const {
  const std::string& path = sourcePath_;
  if (!Env.empty() && Env != kEnvAlpha && Env != kEnvProd)
    return base::Fail(base::Errorf("配置文件 %s 的 env %q 不认识: %w", path, Env, ErrUnknownFlavor()));
  const std::string& mode = Auth.Mode;
  if (!mode.empty() && mode != kModeMock && mode != kModeAppKey)
    return base::Fail(
        base::Sprintf("配置文件 %s 的 auth.mode %q 不认识：只支持 %q 与 %q", path, mode, kModeMock, kModeAppKey));
  if (mode.empty() && !Auth.UID.empty())
    return base::Fail(
        base::Sprintf("配置文件 %s 声明了 auth.uid 却没写 auth.mode：只支持 %q 与 %q", path, kModeMock, kModeAppKey));
  if (mode == kModeAppKey && Auth.Key.empty())
    return base::Fail(base::Sprintf("配置文件 %s 的 auth.mode = %q 却没写 auth.key：请填 App 里生成的%s密钥", path,
                                    kModeAppKey, kAppKeyPrefix));
  if (mode == kModeAppKey && Auth.UID.empty())
    return base::Fail(
        base::Sprintf("配置文件 %s 的 auth.mode = %q 必须同时写 auth.uid（= App 返回的 account_uuid）：uid "
                      "缺失会让本库身份静默退回共享内测身份",
                      path, kModeAppKey));
  // An empty mode also ends up here, so a key without any mode is refused.
  if (mode != kModeAppKey && !Auth.Key.empty())
    return base::Fail(base::Sprintf(
        "配置文件 %s 声明了 auth.key，但 auth.mode = %q —— 带 App key 时它必须是 %q（否则这把密钥不会生效）", path,
        mode, kModeAppKey));
  if (!Auth.UID.empty()) {
    // Counts characters, not bytes: 21 characters of three bytes each take 63 bytes and still fit.
    if (size_t n = RuneCount(Auth.UID); n > kMaxUIDChars)
      return base::Fail(base::Sprintf("配置文件 %s 的 auth.uid 过长（%d 个字符 > %d）：它是服务端分区键，不是本机昵称",
                                      path, n, kMaxUIDChars));
    if (HasOuterSpace(Auth.UID))
      return base::Fail(
          base::Sprintf("配置文件 %s 的 auth.uid 首尾有空白字符：%q\n  「foo "
                        "」与「foo」在服务端是两个分区，本支拒绝替你猜 —— 请删掉空白",
                        path, Auth.UID));
  }
  return {};
}

base::Result<Config> ParseConfig(std::string_view text, std::string sourcePath) {
  auto doc = ParseJson5Ordered(text);
  if (!doc) return base::Fail(doc.error());
  Config cfg;
  cfg.SetSourcePath(std::move(sourcePath));
  // A document that is just null is an empty configuration, like {}.
  if (doc->is_null()) return cfg;
  if (!doc->is_object())
    return base::Fail(base::Sprintf("expected an object at the top level, got %s", doc->type_name()));
  static constexpr std::string_view kNames[] = {"db_path", "env", "auth"};
  for (auto it = doc->begin(); it != doc->end(); ++it) {
    base::Status st;
    switch (FieldIndex(it.key(), kNames)) {
      case 0: st = DecodeText(it.value(), "db_path", cfg.DBPath); break;
      case 1: st = DecodeText(it.value(), "env", cfg.Env); break;
      case 2: st = DecodeAuth(it.value(), cfg.Auth); break;
      default: break;
    }
    if (!st) return base::Fail(st.error());
  }
  return cfg;
}

std::string EncodeConfig(const Config& cfg) {
  // ordered_json keeps insertion order, so the order of these assignments is the order of the keys
  // in the file.
  OrderedJson auth = OrderedJson::object();
  auth["mode"] = cfg.Auth.Mode;
  auth["uid"] = cfg.Auth.UID;
  if (!cfg.Auth.Key.empty()) auth["key"] = cfg.Auth.Key;
  OrderedJson doc = OrderedJson::object();
  doc["db_path"] = cfg.DBPath;
  doc["env"] = cfg.Env;
  doc["auth"] = std::move(auth);
  return base::GoJson(doc, {.indent = "  "}) + "\n";
}

// An empty key prints as nothing, so the log still shows whether one is set.
std::string LogValue(const AuthBlock& auth) {
  return base::Sprintf("cliconfig.AuthBlock{mode:%s, uid:%s, key:%s}", auth.Mode, auth.UID,
                       auth.Key.empty() ? "" : "{redacted}");
}

std::string LogValue(const Config& cfg) {
  return base::Sprintf("cliconfig.Config{db_path:%s, env:%s, auth:%s, source:%s}", cfg.DBPath, cfg.Env,
                       LogValue(cfg.Auth), cfg.SourcePath());
}

}  // namespace vostrel::cliconfig
