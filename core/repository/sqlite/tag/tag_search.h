// Ranking of tags against a typed query: by name, and for a query of Latin
// letters also by the pinyin of Chinese names, in six tiers.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/ctx.h"
#include "core/domain/results.h"
#include "core/domain/tag.h"

namespace vostrel::sqlite {

class tagMatcher {
 public:
  struct Projection {
    std::string lower;         // the lower-cased name
    std::string full;          // full pinyin
    std::string initials;      // first letters
    bool pinyinTiers = false;  // a Latin query against a name with Chinese characters
  };

  // 1 name equals, 2 name begins with, 3 first letters equal, 4 full pinyin
  // begins with, 5 name contains, 6 first letters begin with; 0 no match.
  [[nodiscard]] Projection project(std::string_view name) const;
  [[nodiscard]] int tier(const Projection& p) const;
  // Hits by tier, then latest use, then name (bytes); at most `limit`.
  [[nodiscard]] std::vector<domain::TagMatch> rank(const std::vector<domain::Tag>& tags, int64_t limit) const;

  [[nodiscard]] const std::string& query() const { return query_; }
  [[nodiscard]] bool allowPinyin() const { return allowPinyin_; }

 private:
  friend tagMatcher newTagMatcher(const base::Ctx& ctx, std::string_view query);
  base::Ctx ctx_;
  std::string query_;
  bool allowPinyin_ = true;
};

// The query trimmed and lower-cased; pinyin tiers only for letters a to z.
[[nodiscard]] tagMatcher newTagMatcher(const base::Ctx& ctx, std::string_view query);
[[nodiscard]] std::vector<domain::TagMatch> rankTagMatches(const base::Ctx& ctx, const std::vector<domain::Tag>& tags,
                                                           std::string_view query, int64_t limit);

}  // namespace vostrel::sqlite
