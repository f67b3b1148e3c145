/*
 * Pulls the task ids out of the links in a text and answers the two reference queries of a task.
 * The scan reports "[label](task:id)" links and steps over "[label](mention:id)" links without
 * reporting them. The queries go straight to the repository; a failure is logged with the task's
 * uuid and its error is returned.
 */
#include <set>
#include <string>

#include "core/service/task_rules.h"
#include "core/service/task_service.h"
#include "core/tclog/tclog.h"

namespace vostrel::service {

namespace {

bool isIDChar(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
}

}  // namespace

// A hand-written scan of the link pattern, left to right and without overlap
// as the regular expression matches: descriptions are outside input of any
// length, and a backtracking engine would recurse per character.
std::vector<std::string> extractTaskRefUUIDs(std::string_view s) {
  std::vector<std::string> out;
  if (s.empty()) return out;
  std::set<std::string, std::less<>> seen;
  size_t close = 0;  // the first ']' at or after the current '[' (npos: none left)
  size_t i = 0;
  while (i < s.size()) {
    if (s[i] != '[') {
      ++i;
      continue;
    }
    // The search for ']' is repeated only once the scan has reached the last one found, so several
    // '[' before the same ']' share one search.
    if (close != std::string_view::npos && close <= i) close = s.find(']', i + 1);
    if (close == std::string_view::npos) break;
    size_t at = close + 1;
    // An empty label is refused, but a label may itself contain '['. "[](task:a)" yields nothing,
    // while "[[x](task:a)" matches at the first '[' with the label "[x" and yields "a".
    if (close == i + 1 || at >= s.size() || s[at] != '(') {
      ++i;
      continue;
    }
    ++at;
    std::string_view rest = s.substr(at);
    bool isTask = rest.starts_with("task:");
    if (!isTask && !rest.starts_with("mention:")) {
      ++i;
      continue;
    }
    at += isTask ? 5 : 8;
    size_t idStart = at;
    while (at < s.size() && isIDChar(s[at])) ++at;
    // The id needs at least one character and must run right up to ')'. "[x](task:a b)" stops at
    // the space and is dropped, and the scan resumes one character after its '['.
    if (at == idStart || at >= s.size() || s[at] != ')') {
      ++i;
      continue;
    }
    if (isTask) {
      auto id = s.substr(idStart, at - idStart);
      // A repeated id is reported once, at the position of its first link.
      if (!seen.contains(id)) {
        seen.emplace(id);
        out.emplace_back(id);
      }
    }
    i = at + 1;
  }
  return out;
}

base::Result<std::vector<domain::ReferenceItem>> TaskService::ListReferrers(const base::Ctx& ctx,
                                                                            std::string_view taskUUID) {
  auto items = repo_->ListReferrers(ctx, taskUUID);
  if (!items) {
    tclog::WithContext(ctx).Error("TaskService.ListReferrers failed", "taskUUID", taskUUID, "error", items.error());
    return base::Fail(items.error());
  }
  return items;
}

base::Result<std::vector<domain::ReferenceItem>> TaskService::ListReferences(const base::Ctx& ctx,
                                                                             std::string_view taskUUID) {
  auto items = repo_->ListReferences(ctx, taskUUID);
  if (!items) {
    tclog::WithContext(ctx).Error("TaskService.ListReferences failed", "taskUUID", taskUUID, "error", items.error());
    return base::Fail(items.error());
  }
  return items;
}

}  // namespace vostrel::service
