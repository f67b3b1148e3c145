/*
 * Derives a member's colour from the uuid and fills a Teammate from JSON. The colour is computed
 * on demand and not stored, so equal uuids share it.
 */
#include "app/models/teammate.h"

#include "app/models/json_reader.h"

namespace vostrel::app {

std::string memberColorHex(const QString& uuid) {
  static const char* const kPalette[] = {"#1976D2", "#388E3C", "#F57C00", "#7B1FA2", "#C62828",
                                         "#00838F", "#4E342E", "#558B2F", "#6A1B9A", "#E64A19"};
  std::uint64_t h = 2166136261u;
  for (QChar c : uuid) h = ((h ^ c.unicode()) * 16777619u) & 0x7FFFFFFFu;
  // The 10 must equal the palette size, and reordering the palette recolours existing members. An
  // empty uuid skips the loop: 2166136261 % 10 is 1, "#388E3C".
  return kPalette[h % 10];
}

Teammate Teammate::fromJson(const json& map) {
  JsonReader r(map, "Teammate");
  (void)r.numberOrNull("id");
  (void)r.requiredDate("created_at");
  (void)r.requiredDate("updated_at");
  Teammate t;
  t.uuid_ = r.text("uuid");
  t.nickname_ = r.text("nickname");
  t.email_ = r.text("email");
  t.phone_ = r.text("phone");
  t.remark_ = r.text("remark");
  t.accountId_ = r.text("account_id");
  t.lastUsedAt_ = r.optionalDate("last_used_at");
  t.taskCount_ = r.number("task_count");
  t.workloadPoints_ = r.real("workload_points");
  t.sortKey_ = r.text("sort_key");
  t.pinyinFull_ = r.text("pinyin_full");
  t.pinyinInitials_ = r.text("pinyin_initials");
  return t;
}

}  // namespace vostrel::app
