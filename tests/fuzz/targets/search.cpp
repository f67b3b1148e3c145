// The search language: tokens, their evaluation over a few tasks, the match
// reasons and the number and tag readings of the same text.
#include <string>
#include <vector>

#include "core/domain/tag.h"
#include "core/service/search_query.h"
#include "tests/fuzz/fuzz_support.h"
#include "tests/fuzz/fuzz_target.h"

namespace {

// Between them the three tasks cover Chinese and accented text, Markdown, tags and an assignee;
// the fields a task leaves unset stay at their defaults.
std::vector<vostrel::domain::Task> sampleTasks() {
  std::vector<vostrel::domain::Task> tasks(3);
  tasks[0].UUID = "u1";
  tasks[0].Title = "写周报 report";
  tasks[0].Description = "每周五 **提交**";
  tasks[1].UUID = "u2";
  // Letters whose case mapping is awkward: Σ has two lowercase forms, and ß uppercases to two
  // letters.
  tasks[1].Title = "Ünïcode ΣΑΣ straße";
  for (const char* name : {"工作", "urgent"}) {
    vostrel::domain::Tag tag;
    tag.Name = name;
    tasks[1].Tags.push_back(tag);
  }
  tasks[2].UUID = "u3";
  tasks[2].Title = "#12 @3 TAG:x";
  tasks[2].AssigneeUUID = "mate";
  return tasks;
}

}  // namespace

VOSTREL_FUZZ_TARGET(search) {
  using namespace vostrel::service;
  const auto ctx = vostrel::base::Ctx::Background();
  const std::string_view text = vostrel::fuzz::AsText(data, size);
  // Built on the first input and const after that, so no run can change what a later one searches.
  static const std::vector<vostrel::domain::Task> tasks = sampleTasks();
  const auto tokens = TokenizeSearchQuery(ctx, text);
  (void)HasSearchOperators(tokens);
  (void)EvaluateSearch(ctx, tokens, tasks);
  for (const auto& t : tasks) (void)MatchReasons(ctx, text, t);
  (void)searchBranch(ctx, text);
  (void)countTasksWithTag(ctx, tasks, text);
  (void)ParseNumberSearch(text);
  // One input supplies both operands: 5 bytes split into 2 and 3, and the cut may fall inside a
  // UTF-8 character.
  const size_t half = text.size() / 2;
  (void)EqualFold(text.substr(0, half), text.substr(half));
  return 0;
}
