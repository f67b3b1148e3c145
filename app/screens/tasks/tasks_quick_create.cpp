/*
 * Turns text typed on the tasks screen into new tasks or assistant chat messages, and reports each
 * outcome through snack bars, dialogs or chat bubbles. A quick create checks the title length,
 * then calls retryCreate, which derives parent and project from the current page and sends the
 * request. Two error handlers can ask the user a question and call retryCreate again with one more
 * flag set, so creation is a loop driven by the answers. The chat half appends to chatMessages_,
 * runs the actions an answer carries and writes their results back as further messages.
 * Asynchronous callbacks hold the screen through a QPointer and check that it still exists and is
 * shown before touching its state.
 */
#include <QDate>
#include <QDateTime>

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "app/core_bridge/assistant_facade.h"
#include "app/support/user_facing_message.h"
#include "app/core_bridge/core_service.h"
#include "app/core_bridge/task_facade.h"
#include "app/nav/nav_registry.h"
#include "app/nav/nav_tracking.h"
#include "app/screens/tasks/tasks_common.h"
#include "app/screens/tasks/tasks_screen_state.h"
#include "app/services/task_rules.h"
#include "app/support/json_dates.h"

namespace vostrel::app {

using tasks_detail::contains;
using tasks_detail::kRed;
using tasks_detail::kRed700;
using tasks_detail::removeAll;

namespace {

// The id is the time in milliseconds; an answer given in the same millisecond as the message before it
// (a failure answered at once, a summary after a summary) takes the next one, as the panel keys its
// bubbles by id and would draw only one of the two.
std::string nextMessageId(const std::vector<ChatMessage>& before) {
  std::int64_t ms = appNow().toMSecsSinceEpoch();
  for (const ChatMessage& m : before) {
    std::int64_t used = 0;
    const char* end = m.id.data() + m.id.size();
    // The whole rest of the id must be digits, so "msg-12a" is ignored. With the clock at 1000 and
    // ids msg-1000 and msg-1001 in the list, ms goes to 1001, then 1002. The result also stays
    // above earlier ids if the clock is set back.
    if (m.id.starts_with("msg-") && std::from_chars(m.id.data() + 4, end, used).ptr == end) ms = std::max(ms, used + 1);
  }
  return fmt::format("msg-{}", ms);
}

// Reads the list only to pick a free id and does not append, so the caller must push the result
// before building the next message, or both could get the same id.
ChatMessage localMessage(const std::vector<ChatMessage>& before, const std::string& role, const std::string& content) {
  ChatMessage m;
  m.id = nextMessageId(before);
  m.role = role;
  m.content = content;
  m.createdAt = appNow();
  m.source = "";
  return m;
}

// A missing or null title, or params that are not an object, give nullopt. Other non-string values
// become their JSON text, so the number 5 and the string "5" compare as equal.
std::optional<std::string> titleParam(const ChatAction& a) {
  const auto params = a.params();
  if (!params.is_object() || !params.contains("title") || params["title"].is_null()) return std::nullopt;
  return params["title"].is_string() ? params["title"].get<std::string>() : params["title"].dump();
}

}  // namespace

// Compares only type and title. Two actions of one type that both lack a title are therefore
// equal, whatever their other params hold.
bool TasksScreenState::actionEquals(const ChatAction& a, const ChatAction& b) {
  return a.type == b.type && titleParam(a) == titleParam(b);
}

void TasksScreenState::showFloatingSnackBar(const std::string& text, std::optional<QColor> background, bool success) {
  SnackRequest r;
  r.text = text;
  r.floating = true;
  // success wins over any background passed with it. The two reds select the error style instead
  // of being passed as a colour; other values, including none, go through unchanged.
  if (success) {
    r.style = SnackStyle::success;
  } else if (background && (*background == kRed700 || *background == kRed)) {
    r.style = SnackStyle::error;
  } else {
    r.background = background;
  }
  ui_.snack(r);
}

// The input collapses at once, without waiting for the create, whose outcome reaches the user
// through a snack bar or dialog.
void TasksScreenState::submitQuickCreate(const std::string& title) {
  (void)handleQuickCreate(title);
  isInputExpanded_ = false;
  rebuild();
}

void TasksScreenState::closeChat() {
  isChatExpanded_ = false;
  rebuild();
}

Future<Unit> TasksScreenState::handleQuickCreate(const std::string& title) {
  NavTracking::tap(NavControls::tasksNewTask);
  const std::optional<int> limit = deps_.core ? deps_.core->taskTitleLimit() : std::nullopt;
  // An over-long title ends here with a message and no request. The limit is nullopt when there is
  // no core service.
  if (auto over = title_limit::overLimitMessage(limit, title)) {
    showFloatingSnackBar(*over);
    return Future<Unit>::done(ok());
  }
  std::optional<std::string> parent;
  if (depth() > 1 && currentPage().parentFilter) parent = currentPage().parentFilter->parentUUID;
  return retryCreate(title, parent);
}

// Runs for the first attempt and for each retry the user agrees to. The future resolves with Unit
// on failure too, so callers can't read success from it; after a depth error it resolves while the
// dialog may still be open.
Future<Unit> TasksScreenState::retryCreate(const std::string& title, std::optional<std::string> parentUuid, bool force,
                                           bool releaseParentDeps) {
  if (!deps_.tasks) return Future<Unit>::done(ok());
  const QDateTime today(appNow().date(), QTime(0, 0));
  // The root entry holds the Inbox's filter, but a create there sends neither parent nor project.
  const bool rootPage = depth() <= 1;
  // A parent passed in wins over the page's filter, so a retry keeps the parent of the first
  // attempt.
  std::optional<std::string> parent = parentUuid;
  if (!parent && !rootPage && currentPage().parentFilter) parent = currentPage().parentFilter->parentUUID;
  // Below the root, a page with a filter replaces the project with that filter's rootTaskUuid,
  // even when a parent was passed in. Otherwise the project is the passed parent, or empty if
  // there is none.
  std::optional<std::string> project = parentUuid;
  if (!rootPage && currentPage().parentFilter) project = currentPage().parentFilter->rootTaskUuid;
  NewTask task;
  task.title = title;
  task.startDate = today;
  task.dueDate = today;
  task.points = 0.1;
  task.projectUUID = project;
  task.parentUUID = parent;
  task.forceCreate = force;
  task.releaseParentDeps = releaseParentDeps;
  Promise<Unit> out;
  QPointer<TasksScreenState> self(this);
  deps_.tasks->createTask(TraceContext::create(), task)
      .then([self, out, title, parent, force, releaseParentDeps](const Result<Task>& r) {
        // The promise is resolved even when the screen is gone, so that whoever waits on the
        // future is not left hanging.
        if (!self || !self->shown()) return out.resolve(Unit{});
        if (r) {
          self->isChatExpanded_ = false;
          self->rebuild();
          (void)self->refreshTasks();
          self->showFloatingSnackBar("任务创建成功");
          return out.resolve(Unit{});
        }
        const CoreError error = r.error();
        // The depth check answers synchronously and comes first; the dependency prompt is tried
        // only if it declines, so one error never opens both.
        if (self->handleDepthLimitError(error, force, parent, releaseParentDeps, title)) return out.resolve(Unit{});
        self->handleDependencyPromotionError(error, force, releaseParentDeps, parent, title)
            .then([self, out, error](const Result<bool>& took) {
              // The plain error appears only if the prompt did not take the error over; a failed
              // result counts as not taken.
              if (self && self->shown() && !(took && *took)) {
                self->showFloatingSnackBar("创建失败: " + userText(error));
              }
              out.resolve(Unit{});
            });
      });
  return out.future();
}

// Returns true as soon as the error is recognised, not when the dialog is answered. The markers
// are looked for in error.text(), while the dialog shows error.message without them.
bool TasksScreenState::handleDepthLimitError(const CoreError& error, bool force, std::optional<std::string> parentUuid,
                                             bool releaseParentDeps, const std::string& title) {
  const std::string text = error.text();
  const bool limit = contains(text, "DEPTH_LIMIT:");
  const bool warn = contains(text, "DEPTH_WARN:");
  if (!limit && !warn) return false;
  std::string message = removeAll(removeAll(error.message, "DEPTH_LIMIT:"), "DEPTH_WARN:");
  // 11 is the length of "Exception: ", so "Exception: too deep" becomes "too deep". Only the first
  // occurrence is cut.
  if (auto at = message.find("Exception: "); at != std::string::npos) message.erase(at, 11);
  QPointer<TasksScreenState> self(this);
  // The last argument is true only for a warning on an attempt that was not yet forced.
  ui_.depthDialog(limit ? "层级上限" : "层级提醒", message, warn && !force)
      .then([self, title, parentUuid, releaseParentDeps](const Result<DepthDialogChoice>& choice) {
        if (!self || !self->shown() || !choice) return;
        // Continuing sends the same title and parent again with force set, and carries
        // releaseParentDeps over so an earlier consent is not lost.
        if (*choice == DepthDialogChoice::continueCreate) {
          (void)self->retryCreate(title, parentUuid, true, releaseParentDeps);
        } else if (*choice == DepthDialogChoice::openSettings) {
          self->ui_.openSettings();
        }
      });
  return true;
}

// Resolves true when the error needs no further message from the caller, and false when the caller
// should show it.
Future<bool> TasksScreenState::handleDependencyPromotionError(const CoreError& error, bool force,
                                                              bool releaseParentDeps,
                                                              std::optional<std::string> parentUuid,
                                                              const std::string& title) {
  // An attempt that already released the dependencies is not prompted for again, which keeps the
  // retry from looping.
  if (releaseParentDeps) return Future<bool>::done(false);
  if (!contains(error.text(), "DEP_PROMOTE:") || !parentUuid || parentUuid->empty()) return Future<bool>::done(false);
  const std::string pageTitle = depth() > 1 && currentPage().parentFilter ? currentPage().parentFilter->title : "";
  Promise<bool> out;
  QPointer<TasksScreenState> self(this);
  ui_.handleDependencyPromotion("创建子任务", pageTitle, *parentUuid)
      .then([self, out, title, parentUuid, force](const Result<DependencyPromotionOutcome>& r) {
        if (!self || !self->shown()) return out.resolve(true);
        // A failed prompt is treated like a cancel and stays silent, whereas listFailed hands the
        // original create error back to be shown.
        const auto outcome = r ? *r : DependencyPromotionOutcome::cancelled;
        if (outcome == DependencyPromotionOutcome::listFailed) return out.resolve(false);
        if (outcome == DependencyPromotionOutcome::confirmed) {
          // Waits for the retry but ignores its result, because retryCreate reports its own
          // errors.
          self->retryCreate(title, parentUuid, force, true).then([out](const Result<Unit>&) { out.resolve(true); });
          return;
        }
        out.resolve(true);
      });
  return out.future();
}

// The user's bubble and the sending flag are drawn before the request starts. While the screen is
// shown, success and failure both add an assistant bubble and clear the flag.
Future<Unit> TasksScreenState::handleAiSend(const std::string& text, const std::vector<Segment>& segments) {
  NavTracking::tap(NavControls::tasksSendAiMessage);
  isAiSending_ = true;
  isChatExpanded_ = true;
  ChatMessage user = localMessage(chatMessages_, "user", text);
  user.segments = segments;
  chatMessages_.push_back(user);
  rebuild();
  if (!deps_.assistant) {
    chatMessages_.push_back(localMessage(chatMessages_, "assistant", "抱歉，发生了错误，请重试。"));
    isAiSending_ = false;
    rebuild();
    return Future<Unit>::done(ok());
  }
  Promise<Unit> out;
  QPointer<TasksScreenState> self(this);
  deps_.assistant->sendChatMessageV2(TraceContext::create(), text, segments, 0)
      .then([self, out](const Result<ChatResponse>& r) {
        if (!self || !self->shown()) return out.resolve(Unit{});
        if (r) {
          ChatMessage answer = localMessage(self->chatMessages_, "assistant", r->message);
          answer.segments = r->segments;
          answer.actions = r->actions;
          answer.taskRefs = r->taskRefs;
          self->chatMessages_.push_back(answer);
        } else {
          self->chatMessages_.push_back(localMessage(self->chatMessages_, "assistant", "抱歉，发生了错误，请重试。"));
        }
        self->isAiSending_ = false;
        self->rebuild();
        out.resolve(Unit{});
      });
  return out.future();
}

Future<Unit> TasksScreenState::executeChatActions(const std::string& messageId, const std::vector<ChatAction>& actions,
                                                  std::optional<std::string> extraContext) {
  // The extra context is only logged; it is not passed to the assistant.
  if (extraContext) {
    freshLogger().error("[ParentChild] extraContext received in tasks_screen but multi-step loop not supported here");
  }
  if (!deps_.assistant) return Future<Unit>::done(ok());
  Promise<Unit> out;
  QPointer<TasksScreenState> self(this);
  deps_.assistant->chatExecuteActions(TraceContext::create(), 0, actions)
      .then([self, out, messageId, actions](const Result<ChatExecuteResponse>& r) {
        if (!self || !self->shown()) return out.resolve(Unit{});
        if (!r) {
          self->showFloatingSnackBar("操作失败: " + userText(r.error()), kRed);
          return out.resolve(Unit{});
        }
        // The message is looked up again by id because the list may have changed during the call.
        // Matching actions are marked confirmed once the call itself succeeds, before the single
        // results are examined, so an action whose own result failed is marked too.
        for (auto& m : self->chatMessages_) {
          if (m.id != messageId) continue;
          for (auto& a : m.actions) {
            for (const auto& sent : actions) {
              if (actionEquals(a, sent)) {
                a.confirmed = true;
                break;
              }
            }
          }
          break;
        }
        std::vector<Segment> created;
        std::int64_t moved = 0;
        bool anyMove = false;
        int failures = 0;
        for (const auto& res : r->results) {
          if (!res.success) {
            ++failures;
            continue;
          }
          // Only a result with exactly one of task and moveResult is summarised. A created task, a
          // move with movedCount 4 and a failure give one task bubble, one bubble saying 4 were
          // moved, and a snack bar counting 1 failure.
          if (res.task && !res.moveResult) {
            Segment s;
            s.type = "task_ref";
            s.taskUuid = res.task->uuid();
            s.title = res.task->title();
            s.displayId = res.task->displayId();
            created.push_back(s);
          } else if (res.moveResult && !res.task) {
            // Kept apart from the sum so that a move of 0 tasks still gets its bubble.
            anyMove = true;
            moved += res.moveResult->movedCount;
          }
        }
        if (!created.empty()) {
          ChatMessage m = localMessage(self->chatMessages_, "assistant",
                                       created.size() == 1 ? "已为您创建任务：" : "已为您创建以下任务：");
          m.segments = created;
          // Must be appended before the move summary is built, so that nextMessageId sees this id
          // and picks a later one.
          self->chatMessages_.push_back(m);
        }
        if (anyMove) {
          self->chatMessages_.push_back(
              localMessage(self->chatMessages_, "assistant", fmt::format("已移动 {} 个任务", moved)));
        }
        self->rebuild();
        (void)self->refreshTasks();
        if (failures > 0) self->showFloatingSnackBar(fmt::format("{} 个操作失败", failures), kRed);
        out.resolve(Unit{});
      });
  return out.future();
}

void TasksScreenState::cancelChatActions(const std::string& messageId) {
  for (auto& m : chatMessages_) {
    if (m.id != messageId) continue;
    // Cancelling sets the same flag as executing, so confirmed means the action is settled, not
    // that it ran. An unknown id changes nothing and triggers no rebuild.
    for (auto& a : m.actions) a.confirmed = true;
    rebuild();
    return;
  }
}

}  // namespace vostrel::app
