/*
 * Holds the rules a task must meet before it is written, title length and tree depth, along with
 * the options for creating a task in a tree. Title checks measure the trimmed text and build their
 * error from the measured numbers. Depth checks compare the wanted level with a fixed ceiling and
 * with a limit read from the settings, which falls back to a default when it cannot be used.
 */
#include <algorithm>
#include <charconv>
#include <string>
#include <utility>

#include "core/base/gofmt.h"
#include "core/service/task_rules.h"
#include "core/service/tag_service.h"
#include "core/service/task_service.h"
#include "core/service/text.h"
#include "core/tclog/tclog.h"

namespace vostrel::service {

namespace {

// A whole decimal number, optionally signed, and nothing else.
std::optional<int64_t> parseDecimal(std::string_view s) {
  // std::from_chars accepts a leading '-' but no '+', so one plus is removed here. "+5" gives 5,
  // while "+-5" keeps its plus and is refused.
  if (s.size() > 1 && s.front() == '+' && s[1] != '-') s.remove_prefix(1);
  if (s.empty()) return std::nullopt;
  int64_t v = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  // Text left over after the digits, as in "12a", and values outside int64_t are both refused.
  if (ec != std::errc{} || end != s.data() + s.size()) return std::nullopt;
  return v;
}

}  // namespace

std::string TitleTooLongError::Text() const {
  return base::Sprintf("标题过长：实际 %d 字符，已超出 %d 字符（上限 %d 字符）；请压缩到 %d 字符以内", Actual,
                       Actual - Max, Max, Max);
}

base::Error TitleTooLongError::ToError() const {
  return ErrTitleTooLong(Text());
}

std::optional<TitleTooLongError> titleTooLong(std::string_view title) {
  auto n = static_cast<int64_t>(text::RuneCount(text::TrimSpace(title)));
  if (n <= kMaxTitleChars) return std::nullopt;
  return TitleTooLongError{.Actual = n, .Max = kMaxTitleChars};
}

base::Status ValidateTaskTitle(const base::Ctx&, std::string_view title) {
  if (auto e = titleTooLong(title)) return base::Fail(e->ToError());
  return {};
}

base::Status checkTitleChange(const base::Ctx& ctx, const std::optional<std::string>& newTitle,
                              std::string_view storedTitle, bool allowLongTitle) {
  if (!newTitle || allowLongTitle) return {};
  // A stored title that is already too long does not block saving as long as the new one differs
  // from it at most in surrounding whitespace.
  if (text::TrimSpace(*newTitle) == text::TrimSpace(storedTitle)) return {};
  return ValidateTaskTitle(ctx, *newTitle);
}

TreeTaskOption WithParent(std::string uuid) {
  return [uuid = std::move(uuid)](TreeTaskConfig& c) { c.parentUUID = uuid; };
}
TreeTaskOption WithSource(std::string source) {
  return [source = std::move(source)](TreeTaskConfig& c) { c.source = source; };
}
TreeTaskOption WithForceCreate() {
  return [](TreeTaskConfig& c) { c.forceCreate = true; };
}
TreeTaskOption WithReleaseParentDeps() {
  return [](TreeTaskConfig& c) { c.releaseParentDeps = true; };
}
TreeTaskOption WithPredecessor(std::string uuid) {
  return [uuid = std::move(uuid)](TreeTaskConfig& c) { c.predecessorUUID = uuid; };
}

// Options run in the given order on a default config, so a later one overwrites an earlier one
// that sets the same field. Empty options are skipped.
TreeTaskConfig applyTreeTaskOptions(std::span<const TreeTaskOption> options) {
  TreeTaskConfig cfg;
  for (const auto& o : options) {
    if (o) o(cfg);
  }
  return cfg;
}

// The new task would sit at level depth + 1. The fixed ceiling holds even with force, while the
// configured limit can be overridden by it: with a limit of 5, depth 4 passes and depth 5 needs
// force. The two refusals carry different prefixes, so they can be told apart by their text.
base::Status TaskService::checkDepth(const base::Ctx& ctx, int64_t depth, bool force) const {
  if (depth + 1 > kMaxTreeLevels) {
    // Made once: GCC 12 takes a moved temporary of a known length for a copy out of bounds.
    static const std::string& text = *new std::string(std::string(kDepthLimitPrefix).append("已超过最高层级限制（16 层）"));
    return base::Fail(text);
  }
  auto m = getMaxLevel(ctx);
  if (force || m >= depth + 1) return {};
  return base::Fail(std::string(kDepthWarnPrefix) + base::Sprintf("当前层级上限为 %d 层，可前往设置提高上限", m));
}

int64_t TaskService::getMaxLevel(const base::Ctx& ctx) const {
  if (!settings_) return kDefaultMaxLevel;
  auto s = settings_->GetByKey(ctx, "max_task_depth");
  if (!s) return kDefaultMaxLevel;
  auto v = parseDecimal(s->Value);
  // Unreadable, zero and negative values count as not set. A value above the fixed ceiling is cut
  // down to it, so the setting cannot raise the limit past what checkDepth allows.
  if (!v || *v <= 0) return kDefaultMaxLevel;
  return std::min(*v, kMaxTreeLevels);
}

int64_t TaskService::getRecentTagLimit(const base::Ctx& ctx) const { return RecentTagLimit(ctx, settings_.get()); }

base::Result<domain::MaxLevelInfo> TaskService::GetMaxLevelInfo(const base::Ctx& ctx) {
  auto info = repo_->GetDeepestLeaves(ctx);
  if (!info) {
    tclog::WithContext(ctx).Error("get max level info failed", "error", info.error());
    return base::Fail(info.error());
  }
  return info;
}

}  // namespace vostrel::service
