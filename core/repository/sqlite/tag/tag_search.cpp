/*
 * Finds tags for a typed query by loading the table and ranking it in memory. SearchTags sends a
 * blank query to the recently used tags; otherwise a tagMatcher is built once from the query, each
 * name is projected to its lower-cased and pinyin forms, and the best tier it reaches decides its
 * place. The ranking itself needs no database, only the list it is given.
 */
#include "core/repository/sqlite/tag/tag_search.h"

#include <algorithm>

#include "core/repository/sqlite/db/mapping.h"
#include "core/repository/sqlite/tag/pinyin.h"
#include "core/repository/sqlite/tag/tag_repo.h"
#include "core/tclog/tclog.h"

namespace vostrel::sqlite {

tagMatcher newTagMatcher(const base::Ctx& ctx, std::string_view query) {
  tagMatcher m;
  m.ctx_ = ctx;
  m.query_ = lowerText(trimSpace(query));
  // One other character turns pinyin off for the whole query: "bj" keeps it, "bj2" and "b j" do
  // not. An empty query passes this test, but rank returns before it matters.
  m.allowPinyin_ = std::all_of(m.query_.begin(), m.query_.end(), [](char c) { return c >= 'a' && c <= 'z'; });
  return m;
}

tagMatcher::Projection tagMatcher::project(std::string_view name) const {
  Projection p;
  p.lower = lowerText(name);
  p.full = pinyinProject(ctx_, name, PinyinStyle::Full).text;
  p.initials = pinyinProject(ctx_, name, PinyinStyle::FirstLetters).text;
  p.pinyinTiers = allowPinyin_ && hasChineseRune(name);
  return p;
}

// The tests run from best to worst and the first that holds wins. For a Chinese name projected to
// "beijingshi" and "bjs", "bjs" gives 3, "bei" gives 4 and "bj" gives 6. The query "b" gives 4,
// because the full form is tried before the initials' beginning.
int tagMatcher::tier(const Projection& p) const {
  const std::string& q = query_;
  if (p.lower == q) return 1;
  if (p.lower.starts_with(q)) return 2;
  if (p.pinyinTiers && p.initials == q) return 3;
  if (p.pinyinTiers && p.full.starts_with(q)) return 4;
  if (p.lower.find(q) != std::string::npos) return 5;
  if (p.pinyinTiers && p.initials.starts_with(q)) return 6;
  return 0;
}

std::vector<domain::TagMatch> tagMatcher::rank(const std::vector<domain::Tag>& tags, int64_t limit) const {
  std::vector<domain::TagMatch> out;
  if (query_.empty()) return out;
  // Points into the caller's list, which must stay unchanged until the hits are copied out below.
  struct Scored {
    const domain::Tag* tag;
    int tier;
    int64_t used;
  };
  std::vector<Scored> hits;
  for (const auto& t : tags) {
    const int tr = tier(project(t.Name));
    // A tag never used gets -1, which places it after the used ones of its tier.
    if (tr > 0) hits.push_back({&t, tr, t.LastUsedAt.Millis().value_or(-1)});
  }
  std::sort(hits.begin(), hits.end(), [](const Scored& a, const Scored& b) {
    if (a.tier != b.tier) return a.tier < b.tier;
    if (a.used != b.used) return a.used > b.used;
    return a.tag->Name < b.tag->Name;
  });
  // Cut only after sorting, so the best hits survive. A negative limit means no cap, and 0 returns
  // nothing.
  if (limit >= 0 && hits.size() > static_cast<size_t>(limit)) hits.resize(static_cast<size_t>(limit));
  out.reserve(hits.size());
  for (const auto& h : hits) {
    domain::TagMatch m;
    m.UUID = h.tag->UUID;
    m.Name = h.tag->Name;
    m.Color = h.tag->Color;
    m.TaskCount = h.tag->TaskCount;
    out.push_back(std::move(m));
  }
  return out;
}

std::vector<domain::TagMatch> rankTagMatches(const base::Ctx& ctx, const std::vector<domain::Tag>& tags,
                                             std::string_view query, int64_t limit) {
  return newTagMatcher(ctx, query).rank(tags, limit);
}

base::Result<std::vector<domain::TagMatch>> TagRepo::SearchTags(const base::Ctx& ctx, std::string_view query,
                                                                const std::vector<repository::TagQueryOption>& opts) {
  const auto o = repository::ApplyTagQueryOptions(opts);
  // A query of spaces alone counts as blank. Ranking would give no hits for it, so the recent tags
  // are offered, under the same options.
  if (trimSpace(query).empty()) {
    auto recent = ListRecentTags(ctx, opts);
    if (!recent) return base::Fail(recent.error());
    std::vector<domain::TagMatch> out;
    out.reserve(recent->size());
    for (const auto& t : *recent) {
      domain::TagMatch m;
      m.UUID = t.UUID;
      m.Name = t.Name;
      m.Color = t.Color;
      m.TaskCount = t.TaskCount;
      out.push_back(std::move(m));
    }
    return out;
  }
  // Only what ranking and the hits need, into a list sized once: the search
  // runs on every keystroke over the whole table.
  std::vector<domain::Tag> tags;
  // Only a size hint: a failed count does not stop the search.
  if (auto n = db_->scalar<int64_t>(ctx, "SELECT COUNT(*) FROM tags"); n) tags.reserve(static_cast<size_t>(*n));
  auto st = db_->each(ctx, "SELECT uuid, name, color, task_count, last_used_at FROM tags ORDER BY last_used_at DESC",
                      {}, [&](const Row& r) -> base::Status {
                        auto t = ReadRecord<domain::Tag>(ctx, r);
                        if (!t) return base::Fail(t.error());
                        tags.push_back(std::move(*t));
                        return {};
                      });
  if (!st) {
    tclog::WithContext(ctx).Error("tag_repo search tags load failed", "error", st.error());
    return base::Fail(st.error());
  }
  // The query goes on untrimmed because newTagMatcher trims it. The limit is applied after
  // ranking, not in the SQL, since a tag used long ago may still be the best match.
  return rankTagMatches(ctx, tags, query, o.EffectiveLimit(ctx));
}

}  // namespace vostrel::sqlite
