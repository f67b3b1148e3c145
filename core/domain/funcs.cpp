/*
 * Finds free positive numbers among used ones, parses short setting texts, draws random names and
 * ids, and holds the lists of setting keys. Both number searches first pass their input through
 * CleanUsed and rely on its ascending order. Names and ids draw from base::RandomBytes but differ
 * when it fails: a name falls back to another seed, NewNanoID returns an error and MustNewNanoID
 * throws.
 */
#include "core/domain/funcs.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <random>
#include <span>
#include <vector>

#include "core/base/gofmt.h"
#include "core/base/ids.h"

namespace vostrel::domain {
namespace {

// Drops zeros and negatives, sorts and removes duplicates, so callers may pass raw values: {5, 0,
// 2, 2, -1} becomes {2, 5}.
std::vector<int64_t> CleanUsed(std::span<const int64_t> used) {
  std::vector<int64_t> out;
  out.reserve(used.size());
  for (int64_t u : used)
    if (u > 0) out.push_back(u);
  std::sort(out.begin(), out.end());
  // std::unique removes only neighbouring duplicates, so the sort has to come first.
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

// The size is written out, so change it together with the entries: too many fail to compile, while
// too few leave empty texts at the end that could be drawn as a blank surname. The same holds for
// the given names.
constexpr std::array<std::string_view, 100> kSurnames = {
    "赵", "钱", "孙", "李", "周", "吴", "郑", "王", "冯", "陈", "褚", "卫", "蒋", "沈", "韩", "杨", "朱",
    "秦", "尤", "许", "何", "吕", "施", "张", "孔", "曹", "严", "华", "金", "魏", "陶", "姜", "戚", "谢",
    "邹", "喻", "柏", "窦", "章", "云", "苏", "潘", "葛", "范", "彭", "鲁", "韦", "昌", "马", "苗", "方",
    "俞", "任", "袁", "柳", "唐", "罗", "薛", "伍", "余", "米", "贝", "姚", "孟", "顾", "尹", "江", "钟",
    "高", "林", "徐", "邱", "骆", "蔡", "田", "樊", "胡", "凌", "霍", "万", "卢", "丁", "邓", "洪", "石",
    "崔", "龚", "程", "邢", "裴", "陆", "荣", "翁", "夏", "梁", "宋", "叶", "黄", "曾", "傅"};

constexpr std::array<std::string_view, 110> kGivenNames = {
    "明远", "静怡", "知行", "望舒", "子墨", "承志", "思源", "云帆", "星河", "予安", "乐山", "乐水", "清和", "景明",
    "听澜", "沐阳", "语桐", "书翰", "亦然", "之衡", "若愚", "见山", "观澜", "慕青", "云舒", "疏影", "探微", "明轩",
    "曜文", "昭雪", "雅晗", "芷若", "兰泽", "修远", "骏驰", "凯风", "温书", "弘毅", "致远", "慎行", "敏学", "思齐",
    "立诚", "守拙", "怀瑾", "秉文", "德辉", "嘉树", "朝雨", "青川", "白露", "初晴", "知夏", "沐风", "听雨", "疏桐",
    "竹青", "松雪", "鹤鸣", "鸿飞", "雁行", "星野", "月白", "川流", "山岚", "海晏", "河清", "澄澈", "温言", "谨言",
    "笃行", "惟真", "惟勤", "乐群", "敬业", "友善", "和煦", "安然", "泰宁", "定安", "嘉言", "懿行", "芳华", "韶光",
    "向阳", "迎晖", "晨曦", "暮雪", "冬阳", "夏至", "秋实", "春晖", "谷雨", "立夏", "白桦", "青柏", "子衿", "静姝",
    "清扬", "婉兮", "灵雨", "若木", "文澜", "墨池", "砚秋", "书含", "望晴", "拾光", "安歌", "乐康"};

// Not a subset of kIdentityKeys: "onboarding_seed_state" stands only here. The lists are
// independent, so a new key has to be considered for each.
constexpr std::array<std::string_view, 31> kClearResetKeys = {
    "sync_last_seq",
    "sync_last_edge_seq",
    "sync_last_changelog_seq",
    "sync_last_comment_seq",
    "sync_last_tag_ms",
    "sync_last_owner",
    "sync_last_pull_at_ms",
    "inbox_task_uuid",
    "inbox_identity_source",
    "sync_seed_state",
    "onboarding_seed_state",
    "offline_import_state",
    "offline_import_primary_side",
    "offline_imported_at",
    "offline_import_report",
    "offline_import_pending_roots",
    "offline_import_total_inbox",
    "offline_import_total_rest",
    "offline_import_origin",
    "offline_import_source_path",
    "offline_import_renumber_repairs",
    "offline_import_renumber_mismatches",
    "offline_import_renumber_resolved",
    "offline_restore_mode",
    "offline_import_activity_ms",
    "offline_import_renumber_attempts",
    "display_id_backfill_at_ms",
    "pending_vacuum",
    "logs_purged_before_ms",
    "cleanup.purge_job_uuid",
    "sync_entity_maintenance_v1_done",
};

// Also holds keys that the reset list lacks, such as "device_id" and "current_user_uuid", so the
// two lists cannot stand in for each other.
constexpr std::array<std::string_view, 50> kIdentityKeys = {
    "current_user_uuid",
    "device_id",
    "sync_node_id",
    "sync_last_seq",
    "sync_last_edge_seq",
    "sync_last_changelog_seq",
    "sync_last_comment_seq",
    "sync_last_tag_ms",
    "sync_last_owner",
    "sync_last_pull_at_ms",
    "sync_db_cloud_mode",
    "inbox_task_uuid",
    "inbox_identity_source",
    "account_session",
    "app_secret_local",
    "offline_import_state",
    "offline_import_primary_side",
    "offline_imported_at",
    "offline_import_report",
    "offline_import_pending_roots",
    "offline_import_total_inbox",
    "offline_import_total_rest",
    "offline_import_origin",
    "offline_import_source_path",
    "offline_import_renumber_repairs",
    "offline_import_renumber_mismatches",
    "offline_import_renumber_resolved",
    "offline_restore_mode",
    "offline_import_activity_ms",
    "offline_import_renumber_attempts",
    "display_id_backfill_at_ms",
    "sync_seed_state",
    "sync_tags_supported",
    "sync_entity_tags_supported",
    "sync_assignee_supported",
    "sync_server_fields",
    "sync_teammates_supported",
    "sync_log_entity_supported",
    "sync_comment_entity_supported",
    "sync_entity_maintenance_v1_done",
    "app_version",
    "app_ver_number",
    "schema_version",
    "app_last_open_ms",
    "app_previous_version",
    "app_last_upgrade_ms",
    "logs_purged_before_ms",
    "pending_vacuum",
    "local_db_split_v1",
    "cleanup.purge_job_uuid",
};

// A generator seeded from the id source at each draw, not once per thread: a scripted source then
// gives the same name for the same draw whichever worker thread asks.
std::mt19937_64 NameRng() {
  uint64_t seed = 0;
  // Fills all eight bytes of the seed through a byte view. If that fails, the random device
  // supplies a seed, so drawing a name does not report the failure.
  if (!base::RandomBytes(std::span<uint8_t>(reinterpret_cast<uint8_t*>(&seed), sizeof seed))) {
    seed = std::random_device{}();
  }
  return std::mt19937_64{seed};
}

}  // namespace

// Returns the start of the lowest run of n unused numbers. With {1, 2, 5} and n = 2, s moves to 3
// and the gap 3 to 4 fits, giving 3; with n = 3 it does not fit and the result is 6.
int64_t SmallestFreeRun(std::span<const int64_t> used, int64_t n) {
  // Valid numbers start at 1, so 0 serves as the "no result" value.
  if (n < 1) return 0;
  int64_t s = 1;
  for (int64_t u : CleanUsed(used)) {
    // The free numbers before u are s to u - 1, which makes u - s of them.
    if (u > s && u - s >= n) break;
    if (u >= s) s = u + 1;
  }
  // Without a fitting gap, the run starts just after the largest used number, or at 1 when nothing
  // is used.
  return s;
}

// Returns the k-th unused number, counting from 1. With {2, 3, 6} and k = 3, the gap before 2
// takes one and leaves k = 2; the gap 4 to 5 holds the rest, giving 5.
int64_t KthFree(std::span<const int64_t> used, int64_t k) {
  if (k < 1) return 0;
  int64_t next = 1;
  for (int64_t u : CleanUsed(used)) {
    if (u < next) continue;
    const int64_t gap = u - next;
    if (gap >= k) break;
    // Afterwards k counts only the free numbers still to be found beyond u, so the final sum
    // starts from the latest next.
    k -= gap;
    next = u + 1;
  }
  return next + k - 1;
}

base::Result<TopSort> ParseTopSort(const base::Ctx&, std::string_view text, std::string_view def) {
  // The default is returned unchecked, so the caller has to pass a valid sort.
  if (text.empty()) return TopSort(def);
  if (text == kTopSortCountAsc || text == kTopSortCountDesc || text == kTopSortDurationAsc ||
      text == kTopSortDurationDesc)
    return TopSort(text);
  return base::Fail(base::Sprintf("unknown top sort %q", text));
}

InboxIdentitySource ParseInboxIdentitySource(const base::Ctx&, std::string_view text) {
  // Splits at the first colon, so the value may contain more of them: "cloud:a:b" gives "cloud"
  // and "a:b".
  const size_t colon = text.find(':');
  if (colon == std::string_view::npos || colon == 0) return {};
  const std::string_view source = text.substr(0, colon);
  const std::string_view value = text.substr(colon + 1);
  if (value.empty()) return {};
  // Names are matched exactly. An unknown one gives the same default record as malformed text,
  // without an error.
  if (source != "observed" && source != "claimed" && source != "cloud") return {};
  return {std::string(source), std::string(value), true};
}

std::string NewRandomName(const base::Ctx&) {
  auto rng = NameRng();
  // The distribution includes both bounds, hence the size minus one.
  std::uniform_int_distribution<size_t> surname(0, kSurnames.size() - 1);
  std::uniform_int_distribution<size_t> given(0, kGivenNames.size() - 1);
  // The surname is drawn before the given name; swapping the draws would change the names a
  // scripted source yields. There are 100 × 110 = 11,000 combinations, so names can repeat and
  // must not serve as keys.
  std::string out(kSurnames[surname(rng)]);
  out += kGivenNames[given(rng)];
  return out;
}

base::Result<std::string> NewNanoID() {
  std::array<uint8_t, kNanoIDLength> bytes{};
  if (!base::RandomBytes(bytes)) return base::Fail("read system random source failed");
  std::string id(kNanoIDLength, '_');
  // Keeping the low six bits maps the 256 byte values evenly onto 64 indexes, four to each: byte
  // 200 gives index 8. The alphabet must therefore have 64 characters.
  for (size_t i = 0; i < kNanoIDLength; ++i) id[i] = kNanoIDAlphabet[bytes[i] & 63];
  // This step can fail too, and is reported like the first draw.
  if (!base::RedrawLeadingDash(id)) return base::Fail("read system random source failed");
  return id;
}

std::string MustNewNanoID(const base::Ctx&) {
  auto id = NewNanoID();
  // For callers that have no error result to return, such as NewEntityChangeLog.
  if (!id) throw FatalError("domain: NewNanoID failed (system entropy unavailable?): " + id.error().message());
  return *id;
}

std::span<const std::string_view> ClearResetSettingKeys() {
  return kClearResetKeys;
}
std::span<const std::string_view> IdentitySettingKeys() {
  return kIdentityKeys;
}

bool IsIdentitySettingKey(std::string_view key) {
  // Compares whole keys and case, so a longer key that merely begins with a listed one does not
  // match.
  return std::find(kIdentityKeys.begin(), kIdentityKeys.end(), key) != kIdentityKeys.end();
}

bool MatchAccountID(std::string_view id) {
  // Plain ASCII ranges keep the result independent of the locale.
  auto letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
  // The empty test must stay first, because id[0] needs a character. "a.b_1" and a single letter
  // pass; "1ab" fails here and "a-b" in the check below.
  if (id.empty() || !letter(id[0])) return false;
  return std::all_of(id.begin() + 1, id.end(),
                     [&](char c) { return letter(c) || (c >= '0' && c <= '9') || c == '.' || c == '_'; });
}

}  // namespace vostrel::domain
