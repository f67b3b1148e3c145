/*
 * Runs the state behind an AI chat screen: it opens or creates a session, pages history, sends
 * messages, executes the actions the assistant proposes and drives multi-step follow-ups. Backend
 * calls go out through the function table in deps_.calls, and their answers come back in
 * continuations that ask a guard() whether the model still exists and is shown before they change
 * it. Changes land in messages_ and a handful of flags, and notify() then tells the listeners. Two
 * kinds of counter sort out late answers: sessionGeneration_ rises when another session takes
 * over, and the request counters rise with each newer load or mention query. start() opens the
 * conversation and close() ends it, after which guards handed out earlier answer false.
 */
#include "app/screens/ai/chat_screen_model.h"
#include "app/support/time_format.h"
#include "app/support/user_facing_message.h"

#include <QPointer>
#include <QDate>

#include <algorithm>
#include <nlohmann/json.hpp>

#include "app/channel/plugins.h"
#include "app/core_bridge/app_logger.h"
#include "app/core_bridge/assistant_facade.h"
#include "app/core_bridge/system_facade.h"
#include "app/core_bridge/task_facade.h"
#include "app/nav/nav_registry.h"
#include "app/nav/nav_tracking.h"
#include "app/support/json_dates.h"

namespace vostrel::app {

using ojson = nlohmann::ordered_json;

namespace {
inline constexpr NavControl kSendControl{"btn-N4oP5qR6sT7uV8wX", "发送 AI 消息", &NavPages::chat};
inline constexpr NavControl kNewSessionControl{"btn-Jni9y_tydU5JWQ3j", "新建会话", &NavPages::chat};

// Replies the model writes itself through appendAssistantNotice(). They carry a local id and are
// not sent to the backend, so a reload that replaces messages_ drops them.
const char* kErrorReply = "抱歉，发生了错误，请重试。";
const char* kLoopFailed = "抱歉，多步执行中发生错误，已终止。已完成的操作已保留。";
const char* kLoopCancelled = "已取消多步操作。已完成的操作已保留。";

// A missing title and a title that is not a string both give nullopt, which sameAction() then
// treats as equal.
std::optional<std::string> titleOf(const ChatAction& a) {
  const ojson p = a.params();
  auto it = p.find("title");
  if (it == p.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

// Only type and title count. An action whose due date was edited on the card before it was
// executed therefore still matches the action stored in the message.
bool sameAction(const ChatAction& a, const ChatAction& b) { return a.type == b.type && titleOf(a) == titleOf(b); }

// Missing and non-string values both come back as an empty string, so callers test empty() once
// for either case.
std::string str(const ojson& p, const char* key) {
  auto it = p.find(key);
  return it != p.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// A parameter that is there and not null, in its usual text form.
std::optional<std::string> present(const ojson& p, const char* key) {
  auto it = p.find(key);
  if (it == p.end() || it->is_null()) return std::nullopt;
  if (it->is_string()) return it->get<std::string>();
  // Numbers and booleans come out as their JSON text, so 12 becomes "12". Strings had to be taken
  // out above, since dump() would wrap them in quotes.
  return it->dump();
}

Segment textSegment(std::string text) {
  Segment s;
  s.type = "text";
  s.text = std::move(text);
  return s;
}

// The fallback covers a missing key and a value that is not a number, so the string "7" gives 0 by
// default. Fractions are cut toward zero: 3.9 becomes 3.
std::int64_t intOf(const nlohmann::json& j, const char* key, std::int64_t fallback = 0) {
  auto it = j.find(key);
  if (it == j.end() || !it->is_number()) return fallback;
  return it->is_number_integer() ? it->get<std::int64_t>() : static_cast<std::int64_t>(it->get<double>());
}

std::string numberText(const nlohmann::json& j, const char* key) {
  auto it = j.find(key);
  if (it == j.end() || !it->is_number()) return "0";
  if (it->is_number_integer()) return std::to_string(it->get<std::int64_t>());
  const double d = it->get<double>();
  // Whole values held as floating point lose their fraction: 2.0 prints as "2", while 1.5 goes on
  // to QString and prints as "1.5".
  if (d == static_cast<double>(static_cast<std::int64_t>(d))) return std::to_string(static_cast<std::int64_t>(d));
  return QString::number(d).toStdString();
}
// The facades' continuations point at the facade: it lives until the answer is in.
template <class T, class F>
Future<T> keep(std::shared_ptr<F> facade, Future<T> f) {
  // The mapping passes the value through unchanged. It is there for its capture, which holds a
  // share of the facade for as long as the continuation exists.
  return f.map([facade](const T& v) { return Result<T>(v); });
}
}  // namespace

// Each lambda holds a share of the facade it calls, so the facades live as long as some copy of
// the table does. The core is held by reference only and must outlive the table and its copies.
ChatCalls ChatCalls::of(CoreService& core) {
  auto assistant = std::make_shared<AssistantFacade>(core);
  auto tasks = std::make_shared<TaskFacade>(core);
  auto uploads = std::make_shared<UploadFacade>(core);
  ChatCalls c;
  c.getCurrentSession = [assistant](const TraceContext& ctx) { return keep(assistant, assistant->getCurrentSession(ctx)); };
  c.createSession = [assistant](const TraceContext& ctx, const std::string& title) {
    return keep(assistant, assistant->createSession(ctx, title));
  };
  c.listSessions = [assistant](const TraceContext& ctx, std::optional<std::int64_t> limit, std::int64_t before,
                               std::int64_t beforeId) { return keep(assistant, assistant->listSessions(ctx, limit, before, beforeId)); };
  c.batchDeleteSessions = [assistant](const TraceContext& ctx, const std::vector<std::int64_t>& ids) {
    return keep(assistant, assistant->batchDeleteSessions(ctx, ids));
  };
  c.getChatHistory = [assistant](const TraceContext& ctx, std::optional<QDateTime> before, std::int64_t id,
                                 std::optional<std::string> beforeId) {
    return keep(assistant, assistant->getChatHistory(ctx, before, id, beforeId));
  };
  c.send = [assistant](const TraceContext& ctx, const std::string& text, const std::vector<Segment>& segments,
                       std::int64_t id, const std::optional<std::string>& intent) {
    return keep(assistant, assistant->sendChatMessageV2(ctx, text, segments, id, intent));
  };
  c.execute = [assistant](const TraceContext& ctx, std::int64_t id, const std::vector<ChatAction>& actions,
                          const std::string& messageId) {
    return keep(assistant, assistant->chatExecuteActions(ctx, id, actions, messageId));
  };
  c.updateMetadata = [assistant](const TraceContext& ctx, const std::string& id, const nlohmann::json& metadata) {
    return keep(assistant, assistant->chatUpdateMessageMetadata(ctx, id, metadata));
  };
  c.updateSession = [assistant](const TraceContext& ctx, const ChatSession& s) {
    return keep(assistant, assistant->updateSession(ctx, s));
  };
  c.getAIConfig = [assistant] { return keep(assistant, assistant->getAIConfig()); };
  c.listRecentTasks = [tasks](const TraceContext& ctx) { return keep(tasks, tasks->listRecentTasks(ctx)); };
  c.searchTasks = [tasks](const TraceContext& ctx, const std::string& q) { return keep(tasks, tasks->searchTasks(ctx, q)); };
  c.readFileContent = [uploads](const std::string& path) { return keep(uploads, uploads->readFileContent(path)); };
  c.getTask = [tasks](const TraceContext& ctx, const std::string& uuid) { return keep(tasks, tasks->getTask(ctx, uuid)); };
  c.breadcrumb = [&core](const std::string& op, const std::string& context) {
    core.writeBreadcrumb(op, context);
  };
  c.tap = [](const NavControl& control) { NavTracking::tap(control); };
  return c;
}

// Turns an untyped route argument into typed fields. A field of the wrong type is left unset
// without affecting the other, so a numeric sessionUuid beside a valid initialTaskContext still
// yields the task.
ChatScreenModel::Arguments ChatScreenModel::Arguments::fromRoute(const std::any& argument) {
  Arguments a;
  // The pointer form of any_cast gives null for another or no content instead of throwing. The
  // argument must hold exactly nlohmann::json; a string with JSON text in it counts as no
  // argument.
  const nlohmann::json* map = std::any_cast<nlohmann::json>(&argument);
  if (!map || !map->is_object()) return a;
  auto uuid = map->find("sessionUuid");
  if (uuid != map->end() && uuid->is_string()) a.sessionUuid = uuid->get<std::string>();
  auto task = map->find("initialTaskContext");
  if (task != map->end() && task->is_object()) a.initialTaskContext = *task;
  return a;
}

// The island takes its timers from deps_ because the parameter has been moved from by then, which
// relies on deps_ being initialised before island_. deps_.timers must be set, as it is
// dereferenced here.
ChatScreenModel::ChatScreenModel(Deps deps, QObject* parent)
    : QObject(parent), deps_(std::move(deps)), island_(std::make_unique<StatusIslandController>(*deps_.timers)) {}

ChatScreenModel::~ChatScreenModel() {
  // Covers an owner that destroys the model without closing it, so the last-active time is still
  // written and the island disposed.
  if (shown_) close();
}

ChatScreenModel::Guard ChatScreenModel::guard() {
  // QPointer turns null once the object is destroyed, and shown_ covers the time between close()
  // and destruction. Continuations copy the returned function and call it before they touch this,
  // because this alone cannot tell them whether the model is still there.
  return [self = QPointer<ChatScreenModel>(this)] { return self && self->shown_; };
}

std::int64_t ChatScreenModel::wallNow() const {
  // An injected clock wins over the application clock, which lets a caller control idle times,
  // local ids and message times together.
  return deps_.wallNowMs ? deps_.wallNowMs() : appNow().toMSecsSinceEpoch();
}

BoundLogger ChatScreenModel::logger(const TraceContext& ctx) const { return AppLogger::fromContext(ctx); }

void ChatScreenModel::kbdLog(const std::string& event, bool inputHasFocus, const std::string& extra) {
  if (!shown_) return;
  std::string line = "[Kbd] chat " + event + " inset=0.0 hasFocus=" + (inputHasFocus ? "true" : "false");
  if (!extra.empty()) line += " " + extra;
  logger(TraceContext::create()).info(line);
}

std::string ChatScreenModel::newLocalId() {
  // Ids rise even when the clock stands still or goes back, and skip ids already in the list. With
  // the clock at 1000 and lastLocalMs_ at 1000 the candidate is 1001; if "local-1001" is taken,
  // the result is "local-1002". The "local-" prefix matters beyond uniqueness:
  // markMessageSkipped() uses it to recognise messages the backend does not know.
  std::int64_t ms = std::max(wallNow(), lastLocalMs_ + 1);
  auto taken = [&](std::int64_t v) {
    const std::string id = "local-" + std::to_string(v);
    return std::any_of(messages_.begin(), messages_.end(), [&](const ChatMessage& m) { return m.id == id; });
  };
  while (taken(ms)) ++ms;
  lastLocalMs_ = ms;
  return "local-" + std::to_string(ms);
}

void ChatScreenModel::writeLastActive() {
  // Without a preference store nothing is remembered, and checkSessionTimeout() then finds no
  // earlier time and reports no timeout.
  if (deps_.prefs) (void)deps_.prefs->setInt(kLastActiveKey, wallNow());
}

// ---------------------------------------------------------------- set-up and teardown

void ChatScreenModel::start(const Arguments& args) {
  (void)checkApiKey();
  // Has to be set before checkSessionTimeout() and initSession() run. Both read it and stand back,
  // because the task flow creates a session of its own.
  if (args.initialTaskContext) hasInitialTaskContext_ = true;
  const bool named = args.sessionUuid.has_value();
  auto alive = guard();
  // The promise, not the model: whoever waits for the opening hears of it even after the model went.
  checkSessionTimeout(named).then([this, alive, args, opened = opened_](const Result<bool>& made) {
    // A true result means the timeout check has already installed a new, empty session, so there
    // is nothing left to load and the opening is complete.
    if (!alive() || (made && *made)) {
      opened.resolve(Unit{});
      return;
    }
    if (args.sessionUuid) {
      initSessionByUuid(*args.sessionUuid);
    } else {
      initSession();
    }
  });
  // Runs without waiting for the chain above. The task flow settles opened_ itself once its first
  // exchange has succeeded or failed.
  if (args.initialTaskContext) handleInitialTaskContext(*args.initialTaskContext);
}

void ChatScreenModel::close() {
  // A repeated call stops here, so the last-active time is not moved forward again after the
  // screen has gone.
  if (!shown_) return;
  island_->dispose();
  pendingFile_.reset();
  writeLastActive();
  mentionDebounce_.reset();
  bannerTimer_.reset();
  // From here on the guards given to running calls answer false, and their late answers leave the
  // model alone.
  shown_ = false;
}

// Decides whether the conversation has been idle too long and, if so, starts a new one. The future
// yields true only when a new session was created; a failed creation yields false, so start() goes
// on to the existing session instead of leaving the screen without one.
Future<bool> ChatScreenModel::checkSessionTimeout(bool targetNamed) {
  const TraceContext ctx = TraceContext::create();
  const BoundLogger log = logger(ctx);
  // A plain value beside its flag: the optimised build cannot see that an empty optional is
  // never read here, and warns.
  std::int64_t last = 0;
  bool known = false;
  if (deps_.prefs) {
    if (const auto stored = deps_.prefs->getInt(kLastActiveKey)) {
      last = *stored;
      known = true;
    }
  }
  const std::int64_t now = wallNow();
  // Three cases keep the present course: no recorded time, an idle time of exactly kIdleMs or
  // less, and a task flow that brings its own session.
  if (!known || now - last <= kIdleMs || hasInitialTaskContext_) return Future<bool>::done(false);
  // Whole minutes for the log only: 125000 ms shows as 2. The decision above uses the
  // milliseconds.
  const std::int64_t minutes = (now - last) / 60000;
  // A session named by the route beats the timeout. Writing the time here restarts the idle
  // period, so the next opening is measured from now.
  if (targetNamed) {
    log.info("Chat session timeout (" + std::to_string(minutes) +
             "min) skipped — target session already specified");
    writeLastActive();
    return Future<bool>::done(false);
  }
  log.info("Chat session timeout: " + std::to_string(minutes) + "min, creating new session");
  Promise<bool> out;
  auto alive = guard();
  deps_.calls.createSession(ctx, "").then([this, alive, out, log](const Result<ChatSession>& s) {
    if (!s) {
      log.error("Chat session timeout: createSession failed: " + s.error().text());
      out.resolve(false);
      return;
    }
    // The guard covers only the model's fields. The promise is settled outside it, so the waiting
    // chain in start() moves on even after the screen has closed.
    if (alive()) {
      session_ = *s;
      ++sessionGeneration_;
      isInitializing_ = false;
      messages_.clear();
      notify();
    }
    out.resolve(true);
  });
  return out.future();
}

// Opens the backend's current session and loads its newest messages. It serves both as the normal
// opening and as the fallback when initSessionByUuid() does not find its session.
void ChatScreenModel::initSession() {
  // A session that is already set must not be replaced, since its messages may be on show.
  if (session_ || hasInitialTaskContext_) {
    // The task flow settles the opening itself.
    if (!hasInitialTaskContext_) opened_.resolve(Unit{});
    return;
  }
  const TraceContext ctx = TraceContext::create();
  const BoundLogger log = logger(ctx);
  auto alive = guard();
  deps_.calls.getCurrentSession(ctx).then([this, alive, log, opened = opened_](const Result<ChatSession>& s) {
    if (!s) {
      log.error("initSession failed: " + s.error().text());
      if (alive()) {
        // The initializing state has to end on failure too, or the screen would keep waiting for a
        // session that is not coming.
        isInitializing_ = false;
        notify();
      }
      opened.resolve(Unit{});
      return;
    }
    if (!alive()) return;
    log.info("[ShareFlow] _initSession sessionId=" + std::to_string(s->id) + " uuid=" + s->uuid +
             " hasShareCard=" + (s->shareCard ? "true" : "false") +
             " status=" + (s->shareCard ? s->shareCard->status : "null"));
    session_ = *s;
    ++sessionGeneration_;
    isInitializing_ = false;
    // Only a pending card is offered. deleteShareCard() and sendShareCard() move the status to
    // "deleted" and "sent", which keeps a handled card from opening again.
    if (s->shareCard && s->shareCard->status == "pending") showShareCard_ = true;
    notify();
    // The opening counts as finished after the first page has been tried. loadMessages() settles
    // on failure as well, so a failed page does not hold up those waiting for the opening.
    loadMessages().then([opened](const Result<Unit>&) { opened.resolve(Unit{}); });
  });
}

void ChatScreenModel::initSessionByUuid(const std::string& uuid) {
  const TraceContext ctx = TraceContext::create();
  const BoundLogger log = logger(ctx);
  auto alive = guard();
  // The table built in ChatCalls::of holds no look-up by uuid, so the session is searched for in a
  // listing requested without a limit or a starting point.
  deps_.calls.listSessions(ctx, std::nullopt, 0, 0).then([this, alive, log, uuid, opened = opened_](
                                                              const Result<SessionPage>& page) {
    if (!page) {
      log.error("initSessionByUuid failed: " + page.error().text());
      if (alive()) {
        isInitializing_ = false;
        notify();
      }
      opened.resolve(Unit{});
      return;
    }
    auto it = std::find_if(page->sessions.begin(), page->sessions.end(),
                           [&](const ChatSession& s) { return s.uuid == uuid; });
    if (it == page->sessions.end()) {
      log.error("[ShareFlow] _initSessionByUuid session not found: " + uuid + ", falling back to _initSession");
      // initSession() takes over opened_ from here, so this branch must not resolve it first;
      // waiters would otherwise run before the fallback session is loaded.
      if (alive()) initSession();
      return;
    }
    if (!alive()) return;
    session_ = *it;
    ++sessionGeneration_;
    isInitializing_ = false;
    if (it->shareCard && it->shareCard->status == "pending") {
      showShareCard_ = true;
      log.info("[ShareFlow] share card pending textLen=" + std::to_string(it->shareCard->text.size()));
    }
    notify();
    loadMessages().then([opened](const Result<Unit>&) { opened.resolve(Unit{}); });
  });
}

// Opens a conversation about one task and speaks first for the user. It creates a session titled
// with the task number, posts a message describing the task with a task_ref segment, and appends
// the assistant's answer. The island, the loading flag and the opening are settled when that
// answer arrives or when a step fails.
void ChatScreenModel::handleInitialTaskContext(const nlohmann::json& task) {
  initialTaskContext_ = task;
  const TraceContext ctx = TraceContext::create();
  const BoundLogger log = logger(ctx);
  const std::int64_t n = intOf(task, "displayId");
  auto alive = guard();
  // Shared by both backend calls below. The opening is resolved before the guard is asked, because
  // the promise was copied into the lambda and needs no model; the remaining lines do.
  auto failed = [this, alive, opened = opened_](const CoreError& e) {
    opened.resolve(Unit{});
    if (!alive()) return;
    island_->fail();
    isLoading_ = false;
    isInitializing_ = false;
    notify();
    emit snack(QString::fromStdString("AI 修改失败: " + userText(e)), 4000);
  };
  deps_.calls.createSession(ctx, "修改任务 #" + std::to_string(n))
      .then([this, alive, ctx, log, task, n, failed](const Result<ChatSession>& s) {
        if (!s) {
          log.error("initial task session failed: " + s.error().text());
          failed(s.error());
          return;
        }
        if (!alive()) return;
        session_ = *s;
        ++sessionGeneration_;
        isInitializing_ = false;
        // What an earlier session left in the list must go before the new session's first message
        // is added.
        messages_.clear();
        notify();
        writeLastActive();

        std::string text = "我想修改这个任务：";
        const std::string description = task.contains("description") && task["description"].is_string()
                                            ? task["description"].get<std::string>()
                                            : "";
        // An empty description is left out altogether, so the text does not get a run of blank
        // lines.
        if (!description.empty()) text += "\n\n" + description;
        const std::string status =
            task.contains("status") && task["status"].is_string() ? task["status"].get<std::string>() : "";
        // A points value of 2.0 gives "2D" and 0.5 gives "0.5D". A missing or non-numeric value is
        // written as "0D".
        text += "\n\n状态：" + status + "  |  工作量：" + numberText(task, "points") + "D";
        auto due = task.find("dueDate");
        // The due date is read as milliseconds and reduced to a date. Without a numeric value the
        // whole line is dropped, where the status line above stays even if it is empty.
        if (due != task.end() && due->is_number()) {
          const QDate d = appDateTimeOfMs(intOf(task, "dueDate")).date();
          text += "\n截止日期：" + formatDotDate(d);
        }
        Segment ref;
        ref.type = "task_ref";
        ref.taskUuid = task.value("uuid", std::string());
        ref.title = task.value("title", std::string());
        ref.displayId = n;
        const std::vector<Segment> segments{ref};
        // The local id is what ties the answer back to this message. A pointer or an index would
        // not do, since messages_ can grow or be replaced while the call is running.
        const std::string localId = newLocalId();
        ChatMessage user;
        user.id = localId;
        user.role = "user";
        user.content = text;
        user.segments = segments;
        user.createdAt = appDateTimeOfMs(wallNow());
        messages_.push_back(user);
        isLoading_ = true;
        notify();
        island_->startForwardTimer();
        deps_.calls.send(ctx, text, segments, s->id, std::nullopt)
            .then([this, alive, localId, text, segments, failed](const Result<ChatResponse>& r) {
              if (!alive()) return;
              if (!r) {
                failed(r.error());
                return;
              }
              if (r->userMessageId) {
                // Swapping in the backend's id lets paging and metadata updates refer to this
                // message by a name the backend knows. If the message is no longer in the list,
                // the swap is skipped.
                if (ChatMessage* m = findMessage(localId)) {
                  m->id = *r->userMessageId;
                  m->createdAt = r->userMessageCreatedAt.value_or(appDateTimeOfMs(wallNow()));
                }
              }
              ChatMessage ai;
              ai.id = newLocalId();
              ai.role = "assistant";
              ai.content = r->message;
              ai.segments = r->segments;
              ai.taskRefs = r->taskRefs;
              ai.actions = r->actions;
              ai.searchResults = r->searchResults;
              ai.detail = r->detail;
              ai.createdAt = appDateTimeOfMs(wallNow());
              ai.searchEmptySuggestCreate = r->searchEmptySuggestCreate;
              messages_.push_back(ai);
              isLoading_ = false;
              notify();
              emit scrollToEnd(true);
              island_->complete();
              opened_.resolve(Unit{});
            });
      });
}

// ---------------------------------------------------------------- history

Future<Unit> ChatScreenModel::loadMessages() {
  if (!session_) return Future<Unit>::done(ok());
  Promise<Unit> done;
  const TraceContext ctx = TraceContext::create();
  const BoundLogger log = logger(ctx);
  const std::int64_t id = session_->id;
  log.info("[ChatHistory] _loadMessages sessionId=" + std::to_string(id) + " uuid=" + session_->uuid + " limit=30");
  // Two marks are taken now and compared in the answer. The request number detects a newer load in
  // the same session, the generation a change of session; either one alone would let the other
  // case through.
  const std::uint64_t request = ++loadRequest_;
  const std::uint64_t generation = sessionGeneration_;
  auto alive = guard();
  deps_.calls.getChatHistory(ctx, std::nullopt, id, std::nullopt)
      .then([this, alive, log, request, generation, done](const Result<std::vector<ChatMessage>>& page) {
        // The destructor resolves the promise on each way out of this continuation, the early
        // returns included. A new return below therefore needs no resolve of its own.
        struct Settle {
          Promise<Unit> p;
          ~Settle() { p.resolve(Unit{}); }
        } settle{done};
        if (!page) {
          log.error("loadMessages failed: " + page.error().text());
          return;
        }
        if (!alive()) return;
        // A newer load or another session has taken over.
        if (request != loadRequest_ || generation != sessionGeneration_) return;
        log.info("[ChatHistory] _loadMessages received " + std::to_string(page->size()) + " messages");
        // Replacing the list would lose the task uuids that executeActions() wrote into confirmed
        // create_task actions. They are collected by message id first and put back into the fresh
        // messages below.
        std::map<std::string, std::string> remembered;
        for (const ChatMessage& m : messages_) {
          for (const ChatAction& a : m.actions) {
            if (a.type != "create_task" || !a.confirmed) continue;
            const std::string uuid = str(a.params(), "task_uuid");
            if (!uuid.empty()) remembered[m.id] = uuid;
          }
        }
        messages_ = *page;
        for (ChatMessage& m : messages_) {
          auto it = remembered.find(m.id);
          if (it == remembered.end()) continue;
          // A message that already led to a task must not go on suggesting that one be created.
          m.searchEmptySuggestCreate = false;
          for (ChatAction& a : m.actions) {
            if (a.type != "create_task") continue;
            ojson p = a.params();
            p["task_uuid"] = it->second;
            a.paramsText = p.dump();
          }
        }
        // The first entry becomes the paging cursor, so the page must be ordered oldest first. An
        // empty page has no such entry and leaves the cursor as it was.
        if (!messages_.empty()) {
          oldestMessageTime_ = messages_.front().createdAt;
          oldestMessageId_ = messages_.front().id;
        }
        // A page shorter than kPageSize is the last one. A full page may happen to be the last as
        // well; loadMoreHistory() then gets an empty page and ends the paging there.
        hasMoreHistory_ = static_cast<int>(page->size()) >= kPageSize;
        notify();
        emit scrollToEnd(false);
      });
  return done.future();
}

void ChatScreenModel::loadMoreHistory() {
  // One load at a time, because two running with the same cursor would insert the same page twice.
  // Time and id form the cursor together, and both are needed.
  if (!hasMoreHistory_ || isLoadingMore_ || messages_.empty() || !oldestMessageTime_ || !oldestMessageId_) return;
  isLoadingMore_ = true;
  notify();
  const TraceContext ctx = TraceContext::create();
  const BoundLogger log = logger(ctx);
  const std::int64_t id = session_ ? session_->id : 0;
  log.info("[ChatHistory] _loadMoreHistory sessionId=" + std::to_string(id) +
           " before=" + std::to_string(unixOf(*oldestMessageTime_)) + " beforeId=" + *oldestMessageId_ + " limit=30");
  const std::uint64_t generation = sessionGeneration_;
  auto alive = guard();
  deps_.calls.getChatHistory(ctx, oldestMessageTime_, id, oldestMessageId_)
      .then([this, alive, log, generation](const Result<std::vector<ChatMessage>>& page) {
        if (!alive()) return;
        // The page belongs to the session that was left and must not be put before the new one's
        // messages. The flag still has to be cleared: resetSession() does not touch it, and the
        // new session could not page while it stays set.
        if (generation != sessionGeneration_) {
          isLoadingMore_ = false;
          notify();
          return;
        }
        // The cursor and hasMoreHistory_ stay as they were, so scrolling up again repeats the same
        // request.
        if (!page) {
          log.error("loadMoreHistory failed: " + page.error().text());
          isLoadingMore_ = false;
          notify();
          return;
        }
        log.info("[ChatHistory] _loadMoreHistory received " + std::to_string(page->size()) + " messages");
        if (page->empty()) {
          hasMoreHistory_ = false;
        } else {
          // The older page goes in front as one block, which keeps the list oldest first, and its
          // first entry becomes the next cursor.
          messages_.insert(messages_.begin(), page->begin(), page->end());
          oldestMessageTime_ = page->front().createdAt;
          oldestMessageId_ = page->front().id;
          if (static_cast<int>(page->size()) < kPageSize) hasMoreHistory_ = false;
        }
        isLoadingMore_ = false;
        notify();
      });
}

void ChatScreenModel::onScroll(int offsetFromTop) {
  // Loading starts a little before the top is reached, at an offset of 200 or less. Scroll events
  // come in bursts, and the flags checked here and in loadMoreHistory() let only the first of them
  // start a request.
  if (offsetFromTop <= 200 && hasMoreHistory_ && !isLoadingMore_) loadMoreHistory();
}

// Shared by createNewSession() and applySessionSwitch(): it drops what belonged to the old
// session, namely its messages, the paging cursor and the multi-step flow. Raising the generation
// lets history pages and replies requested earlier be told apart. Callers send notify()
// themselves.
void ChatScreenModel::resetSession(const ChatSession& s) {
  session_ = s;
  ++sessionGeneration_;
  messages_.clear();
  oldestMessageTime_.reset();
  oldestMessageId_.reset();
  // Provisional until a page says otherwise. loadMoreHistory() still refuses to run while the list
  // or the cursor is empty.
  hasMoreHistory_ = true;
  multiStepActive_ = false;
  currentStep_ = 0;
  flowMessageId_.reset();
}

Future<Unit> ChatScreenModel::onNewSession() {
  if (deps_.calls.tap) deps_.calls.tap(kNewSessionControl);
  return createNewSession();
}

Future<Unit> ChatScreenModel::createNewSession() {
  // Selected ids name messages of the session being left, so the selection ends before the list is
  // cleared.
  exitSelectionMode();
  const TraceContext ctx = TraceContext::create();
  const BoundLogger log = logger(ctx);
  Promise<Unit> done;
  auto alive = guard();
  deps_.calls.createSession(ctx, "").then([this, alive, log, done](const Result<ChatSession>& s) {
    if (!s) {
      log.error("newSession failed: " + s.error().text());
      // On failure the present session and its messages stay in place, and the returned future
      // still resolves.
      if (alive()) emit snack("创建会话失败", 4000);
    } else if (alive()) {
      resetSession(*s);
      notify();
    }
    done.resolve(Unit{});
  });
  return done.future();
}

Future<Unit> ChatScreenModel::applySessionSwitch(const ChatSession& s) {
  // Choosing the session that is already open must not clear its messages or end a running
  // multi-step flow.
  if (session_ && session_->id == s.id) return Future<Unit>::done(ok());
  const BoundLogger log = logger(TraceContext::create());
  log.info("[ChatHistory] _applySessionSwitch from id=" + (session_ ? std::to_string(session_->id) : "null") +
           " to id=" + std::to_string(s.id) + " uuid=" + s.uuid);
  exitSelectionMode();
  resetSession(s);
  notify();
  return loadMessages();
}

Future<Unit> ChatScreenModel::checkApiKey() {
  Promise<Unit> done;
  auto alive = guard();
  deps_.calls.getAIConfig().then([this, alive, done](const Result<AIConfig>& c) {
    // If the configuration cannot be read, hasApiKey_ keeps its former value, so a passing error
    // is not shown as a missing key.
    if (c && alive()) {
      hasApiKey_ = !c->apiKey.empty();
      notify();
    }
    done.resolve(Unit{});
  });
  return done.future();
}

// ---------------------------------------------------------------- sending

ChatMessage* ChatScreenModel::findMessage(const std::string& id) {
  // The result points into the messages_ vector. Appending, inserting, trimming or reloading can
  // invalidate it, so use it at once and look the message up again after a call or a list change.
  auto it = std::find_if(messages_.begin(), messages_.end(), [&](const ChatMessage& m) { return m.id == id; });
  return it == messages_.end() ? nullptr : &*it;
}

// Keeps the list bounded by cutting it back to the newest kPageSize messages once it exceeds
// kTrimAbove. With limits of, say, 100 and 30, the 101st message removes the oldest 71. The gap
// between the two numbers keeps the cut from happening on each new message. The erase needs at
// least kPageSize messages, which kTrimAbove has to ensure.
void ChatScreenModel::trim() {
  if (static_cast<int>(messages_.size()) <= kTrimAbove) return;
  messages_.erase(messages_.begin(), messages_.end() - kPageSize);
  // Paging goes on from the oldest message kept, or it would skip the trimmed ones.
  oldestMessageTime_ = messages_.front().createdAt;
  oldestMessageId_ = messages_.front().id;
  // The trimmed messages exist only in the history now, so paging has to be open again even if its
  // end had been reached.
  hasMoreHistory_ = true;
}

// Adds the text as an assistant message but neither trims nor notifies; the caller does so
// together with its other changes.
void ChatScreenModel::appendAssistantNotice(const std::string& text) {
  ChatMessage m;
  m.id = newLocalId();
  m.role = "assistant";
  m.content = text;
  m.createdAt = appDateTimeOfMs(wallNow());
  messages_.push_back(std::move(m));
}

// Posts the typed text, an attached file and task references as one user message. The message
// appears at once under a local id, and applyReply() later gives it the backend's id. The future
// resolves when the reply has been applied, dropped or replaced by an error notice, so it does not
// tell success from failure.
Future<Unit> ChatScreenModel::sendMessage() {
  if (selectionMode_) return Future<Unit>::done(ok());
  std::string text = input_.text().trimmed().toStdString();
  // A file on its own is enough to send. It also guarantees pendingFile_ below, where an empty
  // text is replaced by the file name.
  if (text.empty() && !pendingFile_) return Future<Unit>::done(ok());
  if (deps_.calls.tap) deps_.calls.tap(kSendControl);
  std::vector<Segment> segments;
  if (pendingFile_) segments.push_back(*pendingFile_);
  // Sending does not clear the initial task, so later messages of a task conversation carry the
  // reference too. The assistant gets the file first, then this task, then the references from the
  // input.
  if (initialTaskContext_) {
    Segment ref;
    ref.type = "task_ref";
    ref.taskUuid = initialTaskContext_->value("uuid", std::string());
    ref.title = initialTaskContext_->value("title", std::string());
    ref.displayId = intOf(*initialTaskContext_, "displayId");
    segments.push_back(ref);
  }
  for (const Segment& s : input_.segments()) segments.push_back(s);
  // Must come before pendingFile_ is reset. A file named a.txt sent without text gives "[文件]
  // a.txt".
  if (text.empty()) text = "[文件] " + pendingFile_->fileName.value_or("");

  // The text and segments were copied before the input is cleared. The request and the later
  // replacement of this message both work on those copies.
  const std::string localId = newLocalId();
  ChatMessage user;
  user.id = localId;
  user.role = "user";
  user.content = text;
  user.segments = segments;
  user.createdAt = appDateTimeOfMs(wallNow());
  messages_.push_back(user);
  trim();
  isLoading_ = true;
  input_.clear();
  pendingFile_.reset();
  hideMentionOverlay();
  notify();
  emit scrollToEnd(true);
  island_->startForwardTimer();

  const TraceContext ctx = TraceContext::create();
  const BoundLogger log = logger(ctx);
  Promise<Unit> done;
  auto alive = guard();
  // Used for a missing session and for a failed call. The user's message stays in the list with
  // the error notice after it, and the promise is resolved even when the model is gone.
  auto failed = [this, alive, done] {
    if (alive()) {
      appendAssistantNotice(kErrorReply);
      trim();
      isLoading_ = false;
      island_->fail();
      notify();
      emit scrollToEnd(true);
    }
    done.resolve(Unit{});
  };
  if (!session_) {
    failed();
    return done.future();
  }
  const std::uint64_t generation = sessionGeneration_;
  deps_.calls.send(ctx, text, segments, session_->id, std::nullopt)
      .then([this, alive, ctx, log, localId, text, segments, failed, done, generation](const Result<ChatResponse>& r) {
        if (!alive()) {
          log.info("[Chat] response dropped, screen closed requestId=" + ctx.requestId());
          done.resolve(Unit{});
          return;
        }
        if (!r) {
          log.error("[Chat] send failed: " + r.error().text());
          failed();
          return;
        }
        // Loading and island state are shared across sessions, and resetSession() leaves them
        // alone. They are ended here although the reply itself is thrown away.
        if (generation != sessionGeneration_) {
          // The user moved to another session; this answer belongs to the old one.
          log.info("[Chat] response dropped, session changed requestId=" + ctx.requestId());
          isLoading_ = false;
          island_->complete();
          notify();
          done.resolve(Unit{});
          return;
        }
        const std::string crumb = "requestId=" + ctx.requestId();
        if (deps_.calls.breadcrumb) deps_.calls.breadcrumb("chat_ui_applied", crumb);
        applyReply(*r, localId, text, segments, ctx);
        emit scrollToEnd(true);
        done.resolve(Unit{});
      });
  return done.future();
}

// Turns a reply into list entries: the user's message gets its final id, and the assistant's
// message is appended after it. A reply that is not done also starts a multi-step flow, which
// executeActions() and skipStep() carry on.
void ChatScreenModel::applyReply(const ChatResponse& r, const std::string& localId, const std::string& text,
                                 const std::vector<Segment>& segments, const TraceContext& ctx) {
  const BoundLogger log = logger(ctx);
  const std::string sessionId = session_ ? std::to_string(session_->id) : "null";
  if (r.userMessageId) {
    if (ChatMessage* m = findMessage(localId)) {
      // The message is rebuilt rather than patched, so fields not set here return to their
      // defaults. The lookup can come back empty, for instance after a reload replaced the list,
      // and nothing is swapped then.
      ChatMessage replaced;
      replaced.id = *r.userMessageId;
      replaced.role = "user";
      replaced.content = text;
      replaced.segments = segments;
      replaced.createdAt = r.userMessageCreatedAt.value_or(appDateTimeOfMs(wallNow()));
      *m = std::move(replaced);
    }
    log.info("[MessageLog] user message id=" + *r.userMessageId + " sessionId=" + sessionId +
             " requestId=" + ctx.requestId() + " textLen=" + std::to_string(text.size()));
  }
  const bool continuing = !r.done;
  if (continuing) {
    // This reply is step 1. continueLoop() raises the counter before each follow-up, so the next
    // card is step 2.
    multiStepActive_ = true;
    currentStep_ = 1;
  }
  // The backend's id is preferred because metadata updates are sent only for ids without the local
  // prefix.
  const std::string aiId = r.aiMessageId.value_or(newLocalId());
  // Marks the one card that stands for the running step. skipStep() compares against it to tell
  // whether a skip moves the flow on or only greys out an older card.
  flowMessageId_ = continuing ? std::optional(aiId) : std::nullopt;
  ChatMessage ai;
  ai.id = aiId;
  ai.role = "assistant";
  ai.content = r.message;
  ai.segments = r.segments;
  ai.taskRefs = r.taskRefs;
  ai.actions = r.actions;
  ai.searchResults = r.searchResults;
  ai.detail = r.detail;
  ai.createdAt = r.aiMessageCreatedAt.value_or(appDateTimeOfMs(wallNow()));
  if (continuing) ai.stepNumber = 1;
  ai.isMultiStep = continuing;
  ai.searchEmptySuggestCreate = r.searchEmptySuggestCreate;
  messages_.push_back(std::move(ai));
  log.info("[MessageLog] ai message id=" + aiId + " sessionId=" + sessionId + " requestId=" + ctx.requestId() +
           " msgLen=" + std::to_string(r.message.size()) + " continuing=" + (continuing ? "true" : "false"));
  trim();
  isLoading_ = false;
  island_->complete();
  notify();
}

// Builds one line for the assistant to read in the next request. Step 2, a created task with
// display id 15 and the title X give "步骤2 创建任务成功: #15 X". Details the result lacks are left out,
// and an unknown type is named as it stands.
std::string ChatScreenModel::buildResultSummary(const ChatExecuteResult& r, int step) {
  std::string line = "步骤" + std::to_string(step);
  const std::string& type = r.action.type;
  if (type == "create_task") {
    if (!r.task) return line + " 创建任务成功";
    line += " 创建任务成功: ";
    if (r.task->displayId()) line += "#" + std::to_string(*r.task->displayId()) + " ";
    return line + r.task->title();
  }
  if (type == "move_task") {
    if (!r.moveResult) return line + " 移动任务成功";
    return line + " 移动任务成功: " + std::to_string(r.moveResult->movedCount) + "个任务已移入 " +
           r.moveResult->targetUuid;
  }
  if (type == "update_task") {
    if (!r.task) return line + " 更新任务成功";
    return line + " 更新任务成功: " + r.task->title();
  }
  return line + " " + type + " 执行成功";
}

// Runs the confirmed actions of a message, marks its card as settled, adds receipts and task
// cards, and then either ends or continues a multi-step flow. The result is an empty optional when
// this call delivered no results: another execution was running, the actions were choices, the
// call failed or the screen closed.
Future<std::optional<std::vector<ChatExecuteResult>>> ChatScreenModel::executeActions(const std::string& messageId,
                                                                                       std::vector<ChatAction> actions) {
  using Out = std::optional<std::vector<ChatExecuteResult>>;
  const TraceContext ctx = TraceContext::create();
  const BoundLogger log = logger(ctx);
  // Stops a second tap from executing the same actions again while the first request is still out.
  if (isExecuting_) {
    log.info("[Chat] _executeActions skipped: already executing");
    return Future<Out>::done(Out{});
  }
  isExecuting_ = true;
  std::vector<ChatAction> choices;
  for (const ChatAction& a : actions) {
    if (a.type == "ask_choice") choices.push_back(a);
  }
  // A single ask_choice turns the whole batch into a choice, and other actions in it are not
  // executed here. The flag has to be released first, because handling a choice may call
  // executeActions() again and would be turned away.
  if (!choices.empty()) {
    isExecuting_ = false;
    for (const ChatAction& c : choices) handleChoiceSelection(c);
    return Future<Out>::done(Out{});
  }
  notify();
  island_->startForwardTimer();
  Promise<Out> done;
  auto alive = guard();
  const std::int64_t sessionId = session_ ? session_->id : 0;
  deps_.calls.execute(ctx, sessionId, actions, messageId)
      .then([this, alive, done, messageId, actions](const Result<ChatExecuteResponse>& answer) {
        if (!alive()) {
          done.resolve(Out{});
          return;
        }
        if (!answer) {
          island_->fail();
          showSuccessBanner("操作失败: " + userText(answer.error()));
          isExecuting_ = false;
          notify();
          done.resolve(Out{});
          return;
        }
        const std::vector<ChatExecuteResult>& results = answer->results;
        const QDateTime now = appDateTimeOfMs(wallNow());
        // Some ids match no message, such as the "local-choice-" ones made in
        // handleChoiceSelection(). The card update is skipped for them while the rest goes on.
        if (ChatMessage* m = findMessage(messageId)) {
          const ChatExecuteResult* made = nullptr;
          for (const ChatExecuteResult& r : results) {
            if (r.success && r.task) {
              made = &r;
              break;
            }
          }
          // Work on a copy of the actions, so the stored message changes in a single assignment
          // once all of them are settled.
          std::vector<ChatAction> updated = m->actions;
          for (ChatAction& a : updated) {
            const bool executed =
                std::any_of(actions.begin(), actions.end(), [&](const ChatAction& e) { return sameAction(a, e); });
            if (executed) {
              a.confirmed = true;
              a.executedAt = now;
              if (made) {
                // The existing parameters are kept and extended. task_uuid is also what
                // loadMessages() carries over when it replaces the list.
                ojson p = a.params();
                p["task_uuid"] = made->task->uuid();
                p["task_json"] = made->task->toJson();
                a.paramsText = p.dump();
                // Lets navigateToTaskDetail() open the new task from memory without asking the
                // backend.
                createdTaskJson_[made->task->uuid()] = made->task->toJson();
              }
            } else if (!a.confirmed) {
              // Actions the user left out are settled too, so nothing on the card stays open after
              // one execution.
              a.confirmed = true;
              a.executedAt = now;
            }
          }
          // Rebuilds the message field by field. What is not copied falls back to its default,
          // among it searchEmptySuggestCreate, so the suggestion to create a task ends here.
          ChatMessage copy;
          copy.id = m->id;
          copy.role = m->role;
          copy.content = m->content;
          copy.segments = m->segments;
          copy.taskRefs = m->taskRefs;
          copy.searchResults = m->searchResults;
          copy.createdAt = m->createdAt;
          copy.stepNumber = m->stepNumber;
          copy.totalSteps = m->totalSteps;
          copy.isMultiStep = m->isMultiStep;
          copy.actions = std::move(updated);
          *m = std::move(copy);
          notify();
        }
        // The pointer m from above must not be used from here on, because appending may move the
        // list's storage.
        if (answer->receiptMessage) {
          messages_.push_back(*answer->receiptMessage);
          notify();
          emit scrollToEnd(true);
        }
        if (!answer->taskCards.empty()) {
          messages_.insert(messages_.end(), answer->taskCards.begin(), answer->taskCards.end());
          notify();
          emit scrollToEnd(true);
        }
        const bool allCreate =
            std::all_of(actions.begin(), actions.end(), [](const ChatAction& a) { return a.type == "create_task"; });
        const bool allOk =
            std::all_of(results.begin(), results.end(), [](const ChatExecuteResult& r) { return r.success; });
        // Three ways on. In a running flow, a step that only created tasks and fully succeeded
        // ends the flow without another request. Outside a flow, or when there is no first result
        // or it failed, failures are counted in a banner and nothing continues. Otherwise the flow
        // goes on with a summary, so for an update step the first result alone decides this.
        if (multiStepActive_ && allCreate && allOk) {
          multiStepActive_ = false;
          currentStep_ = 0;
          flowMessageId_.reset();
          island_->complete();
        } else if (!multiStepActive_ || results.empty() || !results.front().success) {
          const auto failed =
              std::count_if(results.begin(), results.end(), [](const ChatExecuteResult& r) { return !r.success; });
          if (failed > 0) showSuccessBanner(std::to_string(failed) + " 个操作失败");
          island_->complete();
        } else {
          std::string summary;
          for (const ChatExecuteResult& r : results) {
            if (!r.success) continue;
            if (!summary.empty()) summary += "\n";
            // currentStep_ still names the step just executed; continueLoop() raises it only after
            // the summary has been built.
            summary += buildResultSummary(r, currentStep_);
          }
          continueLoop(summary, std::nullopt);
        }
        isExecuting_ = false;
        notify();
        done.resolve(results);
      });
  return done.future();
}

// Reports the finished step to the assistant and appends its next one. Unlike sendMessage() it
// adds no user message to the list. A done reply or a failed call clears the flow state; a reply
// that is not done becomes the new current step.
Future<Unit> ChatScreenModel::continueLoop(const std::string& summary, std::optional<std::string> intent) {
  if (!shown_) return Future<Unit>::done(ok());
  ++currentStep_;
  isLoading_ = true;
  notify();
  island_->startForwardTimer();
  const TraceContext ctx = TraceContext::create();
  const BoundLogger log = logger(ctx);
  Promise<Unit> done;
  auto alive = guard();
  const std::int64_t sessionId = session_ ? session_->id : 0;
  // The text argument stays empty and the report travels as a single text segment with a system
  // prefix. The intent is set when a step was skipped and empty after a normal execution.
  deps_.calls.send(ctx, "", {textSegment("[系统] " + summary)}, sessionId, intent)
      .then([this, alive, done, log](const Result<ChatResponse>& r) {
        if (!alive()) {
          done.resolve(Unit{});
          return;
        }
        if (!r) {
          log.error("[Chat] multi-step follow-up failed: " + r.error().text());
          // The flow cannot resume without a reply, so its state is cleared before the notice is
          // added. Steps already executed stay done.
          multiStepActive_ = false;
          currentStep_ = 0;
          flowMessageId_.reset();
          isLoading_ = false;
          island_->fail();
          appendAssistantNotice(kLoopFailed);
          notify();
          done.resolve(Unit{});
          return;
        }
        const bool continuing = !r->done;
        const std::string id = r->aiMessageId.value_or(newLocalId());
        // The mark moves to the newest card, which turns the previous step's card into an older
        // one for skipStep().
        flowMessageId_ = continuing ? std::optional(id) : std::nullopt;
        if (!continuing) {
          multiStepActive_ = false;
          currentStep_ = 0;
        }
        ChatMessage ai;
        ai.id = id;
        ai.role = "assistant";
        ai.content = r->message;
        ai.segments = r->segments;
        ai.taskRefs = r->taskRefs;
        ai.actions = r->actions;
        ai.searchResults = r->searchResults;
        ai.detail = r->detail;
        ai.createdAt = r->aiMessageCreatedAt.value_or(appDateTimeOfMs(wallNow()));
        if (continuing) ai.stepNumber = currentStep_;
        ai.isMultiStep = continuing;
        ai.searchEmptySuggestCreate = r->searchEmptySuggestCreate;
        messages_.push_back(std::move(ai));
        trim();
        isLoading_ = false;
        island_->complete();
        notify();
        emit scrollToEnd(true);
        if (!continuing) {
          // When the flow is over, the list is replaced by the stored history of the session. The
          // returned future waits for that reload.
          loadMessages().then([done](const Result<Unit>&) { done.resolve(Unit{}); });
          return;
        }
        done.resolve(Unit{});
      });
  // executeActions() does not keep the returned future, so this member remains the handle on the
  // latest follow-up.
  followUp_ = done.future();
  return followUp_;
}

// Carries out an answer to an ask_choice card. It either sends the choice as an ordinary message
// or runs a new action built from the choice's parameters.
void ChatScreenModel::handleChoiceSelection(const ChatAction& a) {
  const ojson p = a.params();
  std::string chosen = str(p, "chosen_action");
  if (chosen.empty()) chosen = "send_text";
  if (chosen == "send_text") {
    // Label "A" and text "明天" are sent as "A. 明天". This replaces whatever is in the input, and
    // sendMessage() then reads it from there.
    setInputText(QString::fromStdString(str(p, "chosen_label") + ". " + str(p, "chosen_text")));
    (void)sendMessage();
    return;
  }
  ChatAction next;
  next.type = chosen;
  next.description = str(p, "chosen_text");
  auto params = p.find("chosen_action_params");
  // An action needs parameters that parse as an object, so missing or differently typed ones
  // become "{}".
  next.paramsText = params != p.end() && params->is_object() ? params->dump() : "{}";
  (void)executeActions("local-choice-" + std::to_string(wallNow()), {next});
}

// Greys out a step's card and, if it is the current one, tells the assistant to go on without it.
// The step number and the current mark are read before the metadata call, since the list and the
// flow may change while it runs.
Future<Unit> ChatScreenModel::skipStep(const std::string& messageId) {
  const ChatMessage* m = findMessage(messageId);
  const std::int64_t n = m && m->stepNumber ? *m->stepNumber : 1;
  const bool current = flowMessageId_ && *flowMessageId_ == messageId;
  Promise<Unit> done;
  auto alive = guard();
  markMessageSkipped(messageId, "已跳过").then([this, alive, done, current, n, messageId](const Result<Unit>&) {
    if (!alive()) {
      done.resolve(Unit{});
      return;
    }
    if (current) {
      // The mark is cleared before the follow-up goes out, so from here this card no longer counts
      // as the current step.
      flowMessageId_.reset();
      continueLoop("步骤" + std::to_string(n) + " 用户跳过此步骤", std::string("skip_step"))
          .then([done](const Result<Unit>&) { done.resolve(Unit{}); });
      return;
    }
    logger(TraceContext::create()).info("[SkipStep] 非当前步卡片，仅标灰 messageId=" + messageId);
    done.resolve(Unit{});
  });
  return done.future();
}

void ChatScreenModel::cancelActions(const std::string& messageId) { (void)markMessageSkipped(messageId, "已取消"); }

// Settles a card without executing it: its actions become confirmed but get no execution time. The
// state is stored in the message at once and then sent to the backend. A failed update is only
// logged, so skipStep() continues either way.
Future<Unit> ChatScreenModel::markMessageSkipped(const std::string& messageId, const std::string& detail) {
  if (ChatMessage* m = findMessage(messageId)) {
    for (ChatAction& a : m->actions) a.confirmed = true;
    // Parsing with exceptions off gives a discarded value for broken text. That is not an object,
    // so the next line starts afresh, while keys of valid metadata are kept.
    ojson meta = m->metadataText ? ojson::parse(*m->metadataText, nullptr, false) : ojson::object();
    if (!meta.is_object()) meta = ojson::object();
    meta["card"] = "action_confirm";
    meta["card_state"] = "skipped";
    meta["card_detail"] = detail;
    m->metadataText = meta.dump();
    notify();
  }
  // The backend has no message under a local id, so the change stays in memory.
  if (messageId.starts_with("local-")) return Future<Unit>::done(ok());
  const TraceContext ctx = TraceContext::create();
  const BoundLogger log = logger(ctx);
  Promise<Unit> done;
  const nlohmann::json metadata{{"card", "action_confirm"}, {"card_state", "skipped"}, {"card_detail", detail}};
  // The continuation uses only its own copies and not the model, so it needs no guard.
  deps_.calls.updateMetadata(ctx, messageId, metadata)
      .then([log, done, messageId, detail](const Result<Unit>& r) {
        if (r) {
          log.info("[SkipStep] metadata persisted messageId=" + messageId + " detail=" + detail);
        } else {
          log.error("[SkipStep] metadata persist failed messageId=" + messageId + " error=" + r.error().text());
        }
        done.resolve(Unit{});
      });
  return done.future();
}

void ChatScreenModel::beginSuggestCreate(const std::string& messageId, const std::string& title) {
  if (ChatMessage* m = findMessage(messageId)) {
    ChatAction a;
    a.type = "create_task";
    a.description = "创建任务「" + title + "」";
    // Building the text through the JSON library escapes quotes and backslashes in the title.
    a.paramsText = nlohmann::json{{"title", title}}.dump();
    // The suggested action replaces those the message had and starts unconfirmed. Nothing is
    // created until it passes through executeActions().
    m->actions = {a};
    notify();
  }
  logger(TraceContext::create()).info("[SuggestCreate] 待确认卡已挂上 messageId=" + messageId);
}

// Clears the state of the flow only. Tasks that earlier steps created or changed are not rolled
// back, which is what the notice tells the user.
void ChatScreenModel::cancelMultiStep() {
  multiStepActive_ = false;
  currentStep_ = 0;
  flowMessageId_.reset();
  isLoading_ = false;
  appendAssistantNotice(kLoopCancelled);
  notify();
}

void ChatScreenModel::showSuccessBanner(const std::string& text) {
  // The previous timer is let go first, so that it does not clear the new text ahead of its time.
  bannerTimer_.reset();
  successBanner_ = text;
  notify();
  // The callback holds a bare this without a guard, so the handle must not outlive the model;
  // close() drops it.
  bannerTimer_ = deps_.timers->start(kBannerMs, [this] {
    successBanner_.reset();
    notify();
  });
}

void ChatScreenModel::dismissBanner() {
  bannerTimer_.reset();
  successBanner_.reset();
  notify();
}

Future<Unit> ChatScreenModel::deleteShareCard() {
  const TraceContext ctx = TraceContext::create();
  const BoundLogger log = logger(ctx);
  // The card disappears before the backend is asked and does not come back if the update fails.
  showShareCard_ = false;
  notify();
  if (!session_ || !session_->shareCard) {
    log.error("deleteShareCard failed: no session or share card");
    return Future<Unit>::done(ok());
  }
  // The changed status goes into the local session first, because the whole session object is what
  // is sent below.
  session_->shareCard->status = "deleted";
  Promise<Unit> done;
  deps_.calls.updateSession(ctx, *session_).then([log, done](const Result<Unit>& r) {
    if (!r) log.error("deleteShareCard failed: " + r.error().text());
    done.resolve(Unit{});
  });
  return done.future();
}

Future<Unit> ChatScreenModel::sendShareCard(const QString& editedText) {
  const std::string t = editedText.toStdString();
  if (session_) {
    logger(TraceContext::create())
        .info("[ShareFlow] onSend shareCard textLen=" + std::to_string(editedText.size()) +
              " sessionId=" + std::to_string(session_->id) + " uuid=" + session_->uuid);
    if (session_->shareCard) {
      session_->shareCard->text = t;
      session_->shareCard->status = "sent";
    }
  }
  showShareCard_ = false;
  // Has to be read before setInputText() puts the combined text in its place.
  const QString typed = input_.text();
  // Blank input is replaced by a standard request. Otherwise the typed text follows the shared
  // record after the separator, so the assistant sees the material first and the question second.
  const QString r = typed.trimmed().isEmpty() ? QStringLiteral("帮我整理这些信息") : typed;
  setInputText("以下是从微信分享过来的聊天记录：\n\n" + editedText + "\n\n---\n" + r);
  return sendMessage();
}

// ---------------------------------------------------------------- input

const ChatInputValue& ChatScreenModel::onInputChanged(const ChatInputValue& v) {
  // A change during selection is refused. Returning the stored value lets the caller put its text
  // field back to what the model holds.
  if (selectionMode_) return input_.value();
  applyInputOutcome(input_.change(v));
  return input_.value();
}

void ChatScreenModel::setInputText(const QString& text) { applyInputOutcome(input_.setText(text)); }

void ChatScreenModel::applyInputOutcome(const ChatMentionController::Outcome& o) {
  if (o.query) {
    showMentionList_ = true;
    const QString q = *o.query;
    // The list is marked as shown at once, but the search waits for a pause in typing. Each new
    // query takes over the timer handle, so typing "#1" and "#12" in quick succession is meant to
    // search for the second only.
    mentionDebounce_ = deps_.timers->start(kMentionDebounceMs, [this, q] { fetchMentionCandidates(q); });
  } else if (o.hide) {
    mentionDebounce_.reset();
    hideMentionOverlay();
  }
}

void ChatScreenModel::fetchMentionCandidates(const QString& query) {
  const TraceContext ctx = TraceContext::create();
  const BoundLogger log = logger(ctx);
  // Numbers this query so that its answer can be compared with the newest one.
  // hideMentionOverlay() raises the same counter to cancel a running fetch.
  const std::uint64_t request = ++mentionRequest_;
  auto alive = guard();
  auto apply = [this, alive, log, request](const Result<std::vector<Task>>& r) {
    if (!r) log.error("[Chat] _fetchMentionCandidates failed: " + r.error().text());
    if (!alive()) return;
    // Only the newest query's answer counts: a slow "#1" must not list tasks under "#12".
    if (request != mentionRequest_) return;
    if (!r) {
      mentionCandidates_.clear();
      showMentionList_ = false;
    } else {
      mentionCandidates_ = *r;
      // The old position may lie beyond the end of the new list, so the highlight goes back to the
      // first entry.
      mentionIndex_ = 0;
    }
    notify();
  };
  // There is nothing to search for yet, so recent tasks are offered.
  if (query.isEmpty()) {
    deps_.calls.listRecentTasks(ctx).then(apply);
  } else {
    deps_.calls.searchTasks(ctx, query.toStdString()).then(apply);
  }
}

void ChatScreenModel::hideMentionOverlay() {
  showMentionList_ = false;
  // A fetch still under way must not reopen the list.
  ++mentionRequest_;
  // Listeners are told only when candidates are actually removed. sendMessage() and
  // selectMention() send their own notify() in any case.
  if (!mentionCandidates_.empty()) {
    mentionCandidates_.clear();
    notify();
  }
}

// Returns true when the key was used for the list, so the caller can keep it from the text field,
// and false when no list is on show.
bool ChatScreenModel::handleMentionKey(MentionKey key) {
  if (!mentionListShown()) return false;
  // The modulo below needs a count above zero, so mentionListShown() must be false for an empty
  // list.
  const int n = static_cast<int>(mentionCandidates_.size());
  switch (key) {
    case MentionKey::up:
      // Adding n first keeps the value from going negative: with three entries, up from 0 gives (0
      // + 3 - 1) % 3 = 2, the last one. Down wraps from 2 back to 0.
      mentionIndex_ = (mentionIndex_ + n - 1) % n;
      notify();
      return true;
    case MentionKey::down:
      mentionIndex_ = (mentionIndex_ + 1) % n;
      notify();
      return true;
    case MentionKey::enter: selectMention(mentionIndex_); return true;
    case MentionKey::escape: hideMentionOverlay(); return true;
  }
  return false;
}

void ChatScreenModel::selectMention(int index) {
  if (index < 0 || index >= static_cast<int>(mentionCandidates_.size())) return;
  // The mention replaces text from the '#' up to the caret. If the caret has moved so that no '#'
  // stands before it, there is no place to insert and the selection is ignored.
  const int h = input_.hashBeforeCaret();
  if (h < 0) return;
  // A copy, because applying the outcome or hiding the overlay can clear the candidates while the
  // task is still in use.
  const Task task = mentionCandidates_[index];
  applyInputOutcome(input_.insertMentionAt(h, input_.value().base, task));
  hideMentionOverlay();
  notify();
}

Future<Unit> ChatScreenModel::attachFile(const std::optional<std::string>& path) {
  // No path means there is nothing to attach and passes silently, while an empty path is reported
  // to the user as unreadable.
  if (!path) return Future<Unit>::done(ok());
  if (path->empty()) {
    emit snack("无法读取文件路径", 4000);
    return Future<Unit>::done(ok());
  }
  Promise<Unit> done;
  auto alive = guard();
  deps_.calls.readFileContent(*path).then([this, alive, done](const Result<FileContent>& f) {
    if (alive()) {
      if (!f) {
        emit snack(QString::fromStdString("读取文件失败: " + userText(f.error())), 4000);
      } else {
        Segment s;
        s.type = "file";
        s.fileName = f->fileName;
        s.filePath = f->filePath;
        s.fileContent = f->fileContent;
        s.mimeType = f->mimeType;
        // One file can wait at a time, so a new one replaces the former. It stays until
        // sendMessage() takes it or clearPendingFile() drops it; a failed read leaves an earlier
        // file in place.
        pendingFile_ = s;
        notify();
      }
    }
    done.resolve(Unit{});
  });
  return done.future();
}

void ChatScreenModel::clearPendingFile() {
  pendingFile_.reset();
  notify();
}

// ---------------------------------------------------------------- selection

void ChatScreenModel::enterSelectionMode(const std::string& id) {
  selectionMode_ = true;
  selected_.insert(id);
  notify();
}

void ChatScreenModel::toggleSelection(const std::string& id) {
  // erase() returns 0 when the id was not selected, which makes this a toggle in one step.
  // Removing the last id does not leave selection mode.
  if (!selected_.erase(id)) selected_.insert(id);
  notify();
}

void ChatScreenModel::exitSelectionMode() {
  // Called on each session change, so it stays quiet when there is nothing to leave.
  if (!selectionMode_ && selected_.empty()) return;
  selectionMode_ = false;
  selected_.clear();
  notify();
}

// Renders an action as one line for copied text. An update_task with display_id 12 and status done
// becomes "[更新卡片] #12: 状态→done".
QString ChatScreenModel::buildActionText(const ChatAction& a) {
  const ojson p = a.params();
  if (a.type == "create_task") {
    QString line = "[任务卡片] 创建任务: " + QString::fromStdString(present(p, "title").value_or(""));
    if (auto due = present(p, "due_date"); due && !due->empty()) line += " (截止: " + QString::fromStdString(*due) + ")";
    return line;
  }
  if (a.type == "update_task") {
    // The number identifies the task better than its title, so the title serves only when
    // display_id is missing or null.
    QString target = present(p, "display_id") ? "#" + QString::fromStdString(*present(p, "display_id"))
                                              : QString::fromStdString(present(p, "title").value_or(""));
    QStringList changes;
    if (auto v = present(p, "status")) changes << "状态→" + QString::fromStdString(*v);
    if (auto v = present(p, "due_date")) changes << "截止日期→" + QString::fromStdString(*v);
    if (auto v = present(p, "points")) changes << "Points→" + QString::fromStdString(*v);
    // A description that opens with these words would repeat what the card label already says, so
    // it is left out.
    if (!a.description.empty() && !a.description.starts_with("更新任务")) {
      changes << QString::fromStdString(a.description);
    }
    QString line = "[更新卡片] " + target;
    if (!changes.isEmpty()) line += ": " + changes.join(", ");
    return line;
  }
  if (a.type == "move_task") {
    auto uuids = p.find("task_uuids");
    // A missing list, or a value that is not an array, counts as 0 tasks.
    const qsizetype n = uuids != p.end() && uuids->is_array() ? static_cast<qsizetype>(uuids->size()) : 0;
    QString line = "[任务卡片] 移动 " + QString::number(n) + " 个任务";
    if (auto t = present(p, "parent_title"); t && !t->empty()) line += "至 " + QString::fromStdString(*t);
    return line;
  }
  return "[卡片] " + QString::fromStdString(a.description);
}

QString ChatScreenModel::buildMessageText(const ChatMessage& m) {
  QStringList lines;
  // all_of is true for an empty list, so a message without segments also takes the branch that
  // uses content. Files themselves are not written out.
  const bool onlyFiles = std::all_of(m.segments.begin(), m.segments.end(), [](const Segment& s) { return s.type == "file"; });
  if (onlyFiles) {
    if (!m.content.empty()) lines << QString::fromStdString(m.content);
  } else {
    QString main;
    bool any = false;
    // With other segments present the text is rebuilt from them and content is not used, which
    // avoids printing it twice. A task_ref with id 12 gives "#12 title", one without an id
    // "#title"; unknown types are skipped.
    for (const Segment& s : m.segments) {
      if (s.type == "text") {
        main += QString::fromStdString(s.text.value_or(""));
        any = true;
      } else if (s.type == "task_ref") {
        const std::string title = s.title.value_or("");
        if (s.displayId) {
          main += "#" + QString::number(*s.displayId);
          if (!title.empty()) main += " " + QString::fromStdString(title);
        } else {
          main += "#" + QString::fromStdString(title);
        }
        any = true;
      }
    }
    if (any) lines << main;
  }
  for (const Task& t : m.searchResults) {
    QString line = "[搜索结果] " + QString::fromStdString(t.title());
    if (t.dueDate()) line += " (截止: " + QString::fromStdString(formatDate(inAppZone(*t.dueDate()))) + ")";
    lines << line;
  }
  for (const ChatAction& a : m.actions) {
    // Confirmed actions have been executed, skipped or cancelled, so only the open ones are
    // listed.
    if (!a.confirmed) lines << buildActionText(a);
  }
  return lines.join("\n");
}

QString ChatScreenModel::selectedMessagesText() const {
  // Pointers avoid copying the messages and stay valid because this const method does not change
  // the list.
  std::vector<const ChatMessage*> picked;
  for (const ChatMessage& m : messages_) {
    if (selected_.count(m.id)) picked.push_back(&m);
  }
  // Messages come out by time whatever order they were selected in. Equal times keep their order
  // in the list, so a question stays ahead of its answer.
  std::stable_sort(picked.begin(), picked.end(),
                   [](const ChatMessage* a, const ChatMessage* b) { return a->createdAt < b->createdAt; });
  QString out;
  for (const ChatMessage* m : picked) {
    // Each message ends with a blank line; the loop below strips what the last one leaves at the
    // end.
    out += QString("--- ") + (m->role == "user" ? "我" : "AI助手") + " ---\n" + buildMessageText(*m) + "\n\n";
  }
  while (!out.isEmpty() && out.back().isSpace()) out.chop(1);
  return out;
}

QString ChatScreenModel::sessionSummaryText() const {
  // Without a session the result is an empty string, as in sessionJsonText().
  if (!session_) return {};
  const std::string title = session_->title.empty() ? "新会话" : session_->title;
  return QString::fromStdString("会话 " + session_->displayId() + " · " + title + "\nUUID: " + session_->uuid);
}

QString ChatScreenModel::sessionJsonText() const {
  if (!session_) return {};
  return QString::fromStdString(session_->toJson().dump());
}

// ---------------------------------------------------------------- task opening

Future<Unit> ChatScreenModel::navigateToTaskDetail(const std::string& uuid) {
  const BoundLogger log = logger(TraceContext::create());
  // One navigation at a time, so repeated taps on a card do not open the task several times.
  if (navigatingToTask_) {
    log.info(navigatingTaskUuid_ == uuid
                 ? "[Chat] _navigateToTaskDetail skipped: already navigating to same task " + uuid
                 : std::string("[Chat] _navigateToTaskDetail skipped: navigation in progress"));
    return Future<Unit>::done(ok());
  }
  navigatingToTask_ = true;
  navigatingTaskUuid_ = uuid;
  Promise<Unit> done;
  auto alive = guard();
  // Both the remembered and the fetched task end here. Without a task nothing opens, but the flags
  // are still cleared, or later taps would be refused.
  auto finish = [this, alive, done](const std::optional<Task>& task) {
    if (alive()) {
      // The flag is still set while openTask is emitted, so a directly connected slot that calls
      // back into this method is turned away.
      if (task) emit openTask(*task);
      navigatingToTask_ = false;
      navigatingTaskUuid_.reset();
    }
    done.resolve(Unit{});
  };
  auto known = createdTaskJson_.find(uuid);
  if (known != createdTaskJson_.end()) {
    std::optional<Task> task;
    try {
      // The stored JSON goes through text to become the plain nlohmann::json handed to fromJson().
      // If it throws, task stays empty and finish() only clears the flags.
      task = Task::fromJson(nlohmann::json::parse(known->second.dump()));
    } catch (const std::exception&) {
    }
    finish(task);
    return done.future();
  }
  deps_.calls.getTask(TraceContext::create(), uuid).then([finish](const Result<std::optional<Task>>& r) {
    // A failed call and a task that was not found look the same to finish(): nothing opens and the
    // next tap may try again.
    finish(r ? *r : std::nullopt);
  });
  return done.future();
}

}  // namespace vostrel::app
