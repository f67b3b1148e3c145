// The rules of the task tree that several task operations share: the title
// length, the depth limits, the one-root rule, the creation input and its
// options, the dates of a successor task and the task links of a description.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/base/ctx.h"
#include "core/base/error.h"
#include "core/domain/task.h"
#include "core/model/time.h"

namespace vostrel::service {

inline constexpr int64_t kMaxTitleChars = 25;
// A tree holds at most this many levels (a root is level 1, depth 0).
inline constexpr int64_t kMaxTreeLevels = 16;
inline constexpr int64_t kDefaultMaxLevel = 4;

// The prefixes the interface looks for in an error text.
inline constexpr std::string_view kDepthLimitPrefix = "DEPTH_LIMIT:";
inline constexpr std::string_view kDepthWarnPrefix = "DEPTH_WARN:";

inline constexpr base::ErrorKind ErrTitleTooLong{"标题过长"};
inline constexpr base::ErrorKind ErrRootAlreadyExists{
    "已存在根任务：每个用户只有一棵树（唯一的根节点），新任务请挂到既有根任务下"};

// A title over the limit: its length in characters and the limit.
struct TitleTooLongError {
  int64_t Actual = 0;
  int64_t Max = kMaxTitleChars;
  // "标题过长：实际 %d 字符，已超出 %d 字符（上限 %d 字符）；请压缩到 %d 字符以内"
  [[nodiscard]] std::string Text() const;
  // An error of kind ErrTitleTooLong with that text.
  [[nodiscard]] base::Error ToError() const;
};

// The trimmed title's length when it is over the limit.
[[nodiscard]] std::optional<TitleTooLongError> titleTooLong(std::string_view title);
// Fails with ErrTitleTooLong when the trimmed title has more than 25 characters.
[[nodiscard]] base::Status ValidateTaskTitle(const base::Ctx& ctx, std::string_view title);
// An edit passes a title it does not change (trimmed), however long.
[[nodiscard]] base::Status checkTitleChange(const base::Ctx& ctx, const std::optional<std::string>& newTitle,
                                            std::string_view storedTitle, bool allowLongTitle);

// The input of a task creation.
struct CreateOptions {
  std::string Title;
  std::string Description;
  std::optional<model::Time> StartDate;
  std::optional<model::Time> DueDate;
  int64_t Priority = 0;           // 0 unset; 1 low … 4 critical
  std::optional<double> Points;   // person-days; 0.1 when absent, a given 0 stays 0
  bool SkipDateDefaults = false;  // a missing date stays unset instead of today
  bool AllowLongTitle = false;
};

struct TreeTaskConfig {
  std::optional<std::string> parentUUID;  // "" counts as absent
  bool forceCreate = false;               // skips the configurable level warning, never the hard limit
  std::string source = "app";
  bool deferDisplayID = false;
  bool releaseParentDeps = false;
  bool allowAdditionalRoot = false;
  std::string predecessorUUID;
};

using TreeTaskOption = std::function<void(TreeTaskConfig&)>;
[[nodiscard]] TreeTaskOption WithParent(std::string uuid);
[[nodiscard]] TreeTaskOption WithSource(std::string source);
[[nodiscard]] TreeTaskOption WithForceCreate();
[[nodiscard]] TreeTaskOption WithReleaseParentDeps();
[[nodiscard]] TreeTaskOption WithPredecessor(std::string uuid);
// The defaults with the options applied in order.
[[nodiscard]] TreeTaskConfig applyTreeTaskOptions(std::span<const TreeTaskOption> options);

// The result of a batch move: tasks moved and the texts of what went wrong.
struct BatchMoveResult {
  int64_t Moved = 0;
  std::vector<std::string> Errors;
};

// A successor starts on its predecessor's due day and keeps its span of days;
// without a due date it starts on the predecessor's start day, undated.
struct SuccessorDates {
  std::optional<model::Time> Start;
  std::optional<model::Time> Due;
};
[[nodiscard]] SuccessorDates successorDates(const domain::Task& predecessor);

// "[label](task:id)" and "[label](mention:id)" links of a description.
inline constexpr std::string_view kTaskLinkPattern = R"(\[([^\]]+)\]\((mention|task):([A-Za-z0-9_-]+)\))";
// The distinct task ids linked from the text, in order of first appearance.
[[nodiscard]] std::vector<std::string> extractTaskRefUUIDs(std::string_view description);

}  // namespace vostrel::service
