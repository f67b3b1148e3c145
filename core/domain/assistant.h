// The assistant's result records, read by the interface.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/domain/chat.h"
#include "core/domain/results.h"
#include "core/domain/task.h"
#include "core/domain/unixtime.h"
#include "core/meta/wire.h"
#include "core/model/json.h"

namespace vostrel::domain {

// Always carries "message", "segments" and "done"; never its Source.
struct ChatResponse {
  std::string Message;
  std::string AIAnalysis;  // omit
  std::vector<Segment> Segments;
  std::vector<domain::Action> Actions;  // omit
  std::vector<std::string> TaskRefs;    // omit
  std::vector<Task> SearchResults;      // omit
  std::optional<TaskDetail> Detail;     // omit
  std::string Source;                   // never in JSON
  bool Done = false;
  std::string UserMessageID;              // omit
  int64_t UserMessageCreatedAt = 0;       // omit
  std::string AIMessageID;                // omit
  int64_t AIMessageCreatedAt = 0;         // omit
  bool SearchEmptySuggestCreate = false;  // omit
  std::string IntentHint;                 // omit
  bool IsParentChild = false;             // omit
};

struct ActionResult {
  domain::Action Action;
  std::optional<domain::Task> Task;              // omit
  std::optional<domain::MoveResult> MoveResult;  // omit
  std::optional<TaskDetail> Detail;              // omit
  bool Success = false;
  std::string Error;  // omit
};

struct ParseIntent {
  std::string Intent;
  std::string Description;
  std::optional<UnixTime> DueDate;             // RFC 3339 text; omit
  std::string Assignee;                        // omit
  std::string TaskID;                          // omit
  double Points = 0;                           // omit
  std::map<std::string, std::string> Filters;  // omit
};

struct SessionReplay {
  ChatSession Session;
  std::vector<ChatMessage> Messages;
};

struct TaskBrief : meta::UuidMeta {
  std::string Title;
  int64_t DisplayID = 0;    // omit
  std::string ParentUUID;   // omit
  std::string ParentTitle;  // omit
  int64_t Depth = 0;
  std::string Status;     // text
  std::string StartDate;  // omit
  std::string DueDate;    // omit
};

struct SessionTaskContext {
  std::string ActiveParentUUID;   // omit
  std::string ActiveParentTitle;  // omit
  std::vector<TaskBrief> RecentTasks;
};

#define VOSTREL_JSON_PAIR(Type)                 \
  void to_json(model::OJson& j, const Type& v); \
  void from_json(const model::Json& j, Type& v);
VOSTREL_JSON_PAIR(ChatResponse)
VOSTREL_JSON_PAIR(ActionResult)
VOSTREL_JSON_PAIR(ParseIntent)
VOSTREL_JSON_PAIR(SessionReplay)
VOSTREL_JSON_PAIR(TaskBrief)
VOSTREL_JSON_PAIR(SessionTaskContext)
#undef VOSTREL_JSON_PAIR

}  // namespace vostrel::domain
