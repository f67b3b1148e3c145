/*
 * Turns task operations into calls to the core, and the core's JSON replies into Task objects.
 * Small calls build a parameter object and decode a parsed reply; loads that may be large are
 * decoded off the interface thread, and full lists are decoded from the reply's text while it is
 * being parsed. A chunked load asks for one page after another, joins them without duplicates and
 * puts the result in tree order. Replies may arrive after the facade is gone, so callbacks hold
 * the core or a shared state, not the facade.
 */
#include "app/core_bridge/task_facade.h"

#include <algorithm>
#include <chrono>
#ifdef __GLIBC__
#include <malloc.h>
#endif
#include <iterator>
#include <memory>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include <fmt/format.h>

#include "app/core_bridge/reply_parsers.h"
#include "app/support/json_depth.h"

namespace vostrel::app {
namespace {

Parser<Task> taskReply() {
  return objectReply<Task>("Task");
}

// For replies that are already a parsed document. The full lists skip this and go through
// decodeTaskListReply, which never holds the whole list as JSON.
Parser<std::vector<Task>> taskListReply() {
  return [](const json& data) -> Result<std::vector<Task>> { return TaskFacade::parseTaskNodeList(data); };
}

// An empty string counts as not set: its key is left out of the request altogether.
void putIfSet(json& params, const char* key, const std::optional<std::string>& value) {
  if (value && !value->empty()) params[key] = *value;
}

// Without a filter no date key is sent. With one, all four keys are sent and just the matching one
// carries a time: type "created_on" gives created_on_date the start of the day and the other three
// 0. A type outside the four leaves every key at 0.
void putDateFilter(json& params, const std::optional<DateFilter>& filter) {
  if (!filter) return;
  for (const char* type : {"completed_on", "span_contains", "created_on", "start_date_on"}) {
    params[std::string(type) + "_date"] = filter->type == type ? filter->dayStartUnix() : 0;
  }
}

// Shared by countParams and listParams, so that a count and its list narrow by the same text,
// mention, tag, assignee and parent.
void putPeople(json& params, const TaskFilter& f) {
  putIfSet(params, "search", f.searchQuery);
  putIfSet(params, "mention_uuid", f.mentionUUID);
  putIfSet(params, "tag_uuid", f.tagUUID);
  putIfSet(params, "assignee_uuid", f.assigneeUUID);
  putIfSet(params, "parent_uuid", f.parentUUID);
}

// A key that is absent and a key holding null both read as "null".
std::string typeOf(const json& data, const char* key) {
  auto it = data.find(key);
  return it == data.end() ? "null" : jsonTypeName(*it);
}

// The shape of a task record that did not decode, without its values.
std::string shapeOf(const json& data) {
  // At most 20 key names go in, which bounds the log line for an odd record. The status is the one
  // field also written with its value; the others show only their type.
  std::string keys;
  int n = 0;
  for (auto it = data.begin(); it != data.end() && n < 20; ++it, ++n) keys += (n ? "," : "") + it.key();
  // The contains test must come first: indexing a const JSON object with a key it lacks is
  // undefined.
  auto isNull = [&](const char* key) { return !data.contains(key) || data[key].is_null(); };
  return fmt::format(
      "keys={} | tags_type={} tags_null={} children_type={} children_null={} star_type={} status={} status_type={}",
      keys, typeOf(data, "tags"), isNull("tags"), typeOf(data, "children"), isNull("children"), typeOf(data, "star"),
      data.contains("status") ? data["status"].dump() : "null", typeOf(data, "status"));
}

}  // namespace

std::vector<Task> TaskFacade::parseTaskNodeList(const json& data) {
  return decodeList<Task>(data, "Task list");
}

// Parses the reply with a callback that lifts each finished task out of the document, so the
// parsed reply never grows to the size of the list. Both pools may be null: without tags the tag
// sharing is skipped, without fields a pool local to this call is used. A reply whose data is null
// or absent gives an empty list, not an error.
Result<std::vector<Task>> TaskFacade::decodeTaskListReply(const std::string& text, TaskListForm form, TagPool* tags,
                                                          TaskFieldPool* fields) {
  constexpr const char* kWhat = "Task list";
  // The nesting depth is checked on the raw text, before the parser builds anything from it. Just
  // the first 64 bytes are quoted, as a reply may be huge.
  if (!jsonDepthWithin(text)) return fail(CoreError::parse("core reply is not a JSON object: " + text.substr(0, 64)));
  std::vector<Task> tasks;
  // Siblings in one reply share their ancestors, uuids and days even without a pool of the caller's.
  TaskFieldPool own;
  TaskFieldPool* pool = fields ? fields : &own;
  std::string topKey;
  bool inList = false;
  bool badShape = false;
  std::optional<std::string> decodeError;
  // The tasks read but not yet decoded. Without descriptions a reply's tasks are decoded together
  // once read, their documents then freed together: decoded one at a time, each task would keep
  // a few blocks of the heap that its document's blocks had been cut from, and a long load would
  // leave its tasks scattered over a heap of small holes the system never gets back. With
  // descriptions one document at a time, as a description may run to megabytes.
  const std::size_t batch = form == TaskListForm::withoutDescriptions ? kDecodeBatch : 1;
  std::vector<json> read;
  // Decodes what has been read and empties the buffer. The first failure is kept in decodeError
  // and stops further decoding, here and in later batches, but the parse itself goes on to the end
  // of the text.
  auto decodeRead = [&] {
    // Exact for a reply of one batch; geometric over several, as growing by a batch each time
    // would move every task read so far at each batch.
    if (const std::size_t want = tasks.size() + read.size(); read.size() > 1 && want > tasks.capacity()) {
      // Were a batch 100 tasks, the first would reserve 100, the second 200, and the third,
      // wanting 300, would reserve 400. A batch of one task leaves the growth to push_back.
      tasks.reserve(std::max(want, tasks.capacity() * 2));
    }
    for (const json& one : read) {
      if (decodeError) break;
      try {
        // Values are shared through the pools task by task, so repeated strings are folded
        // together as the list grows instead of all being held until the end.
        tasks.push_back(Task::fromJson(one, *pool));
        if (tags) tasks.back().shareTags(*tags);
        tasks.back().shareFields(*pool);
      } catch (const std::exception& e) {
        decodeError = e.what();
      }
    }
    read.clear();
  };
  // Depth 1 holds the reply's members, 2 the list's elements, 3 a task's fields. Each task is
  // moved out of the document once complete.
  auto keep = [&](int depth, json::parse_event_t event, json& parsed) -> bool {
    using E = json::parse_event_t;
    // Remembers which member of the reply the following events belong to; the list is recognised
    // by the key "data" alone.
    if (depth == 1 && event == E::key) topKey = parsed.get<std::string>();
    if (depth == 1 && event == E::array_start && topKey == "data") inList = true;
    if (depth == 1 && event == E::array_end) inList = false;
    // Catches data that is a single value or an object. Null passes, as an empty list.
    if (depth == 1 && topKey == "data" && !inList && (event == E::object_end || event == E::value)) {
      if (!parsed.is_null() && !parsed.is_array()) badShape = true;
    }
    if (!inList) return true;
    // An element that is a plain value or itself an array is no task. The mistake is only noted,
    // since an error sent by the core takes precedence over it further down.
    if (depth == 2 && (event == E::value || event == E::array_end)) {
      badShape = true;
      return false;
    }
    if (depth == 2 && event == E::object_end) {
      // A cut-off reply is reported as such, even after a task that does not decode.
      if (!decodeError) {
        // Moving the task out and returning false below go together: the parser then drops the
        // emptied element, and the data array stays empty in the final document.
        read.push_back(std::move(parsed));
        if (read.size() >= batch) decodeRead();
      }
      return false;
    }
    if (depth == 3 && event == E::key && form == TaskListForm::withoutDescriptions) {
      // Returning false for a key makes the parser drop that member: the description is read past
      // but never stored. Matching at depth 3 leaves keys nested deeper in a task alone.
      return parsed.get<std::string>() != "description";
    }
    return true;
  };
  json reply;
  try {
    // The last argument turns parse exceptions off, so malformed text comes back as a discarded
    // value, tested below. The catch is for what is thrown in other ways, such as from within the
    // callback.
    reply = json::parse(text, keep, false);
  } catch (const std::exception& e) {
    return fail(CoreError::parse(e.what()));
  }
  // The last batch is usually not full, so the callback has not decoded it yet.
  decodeRead();
  read = {};
  // The failures are tested from the outermost in: malformed text, then an error reported by the
  // core, then a wrong shape, then a task that did not decode. Tasks already decoded are dropped
  // in each case.
  if (reply.is_discarded() || !reply.is_object()) {
    return fail(CoreError::plain("core reply is not a JSON object: " + text.substr(0, 64)));
  }
  // An error member that is null means success. An error that is not a string is passed on as its
  // JSON text, and a code is kept only if it is a string.
  if (auto e = reply.find("error"); e != reply.end() && !e->is_null()) {
    std::optional<std::string> code;
    if (auto c = reply.find("code"); c != reply.end() && c->is_string()) code = c->get<std::string>();
    return fail(CoreError::rpc(e->is_string() ? e->get<std::string>() : e->dump(), std::move(code)));
  }
  if (badShape) return fail(CoreError::parse(std::string(kWhat) + ": expected a list of task objects"));
  if (decodeError) return fail(CoreError::parse(*decodeError));
  return tasks;
}

// Orders tasks depth first, parents before children, with siblings and roots newest first. Take A,
// B and C at positions 0, 1 and 2, created on days 1, 3 and 2, with C a child of A. By age they
// are B, C, A; the roots are B and A; the result is B, A, C. Each task comes out exactly once,
// even with a missing parent, a duplicate uuid or a cycle of parents.
std::vector<Task> TaskFacade::inTreeOrder(std::vector<Task> tasks) {
  // The order is worked out over positions and the tasks moved into it in place: at 100,000
  // tasks a second list, or a sort's buffer of tasks, would hold as much again.
  const std::size_t n = tasks.size();
  std::vector<std::size_t> byAge(n);
  for (std::size_t i = 0; i < n; ++i) byAge[i] = i;
  std::stable_sort(byAge.begin(), byAge.end(), [&](std::size_t a, std::size_t b) {
    const Task& x = tasks[a];
    const Task& y = tasks[b];
    if (x.createdAt() != y.createdAt()) return x.createdAt() > y.createdAt();
    // Equal creation times fall back to the higher id, which keeps the order the same from one
    // load to the next.
    return x.id() > y.id();
  });
  std::unordered_map<std::string_view, std::size_t> index;
  index.reserve(n);
  // From here on k is a rank by age, not a position in tasks; byAge[k] leads back to the position.
  // The keys are views, so the map must be emptied before any task is moved. For a duplicate uuid,
  // emplace keeps the newest task as the parent.
  for (std::size_t k = 0; k < n; ++k) index.emplace(tasks[byAge[k]].uuid(), k);
  std::unordered_map<std::size_t, std::vector<std::size_t>> children;
  std::vector<std::size_t> roots;
  for (std::size_t k = 0; k < n; ++k) {
    const auto& parent = tasks[byAge[k]].parentTaskUuid();
    auto it = parent ? index.find(*parent) : index.end();
    // A task becomes a root if it has no parent, if its parent is not in the list, or if it names
    // itself as parent.
    if (it == index.end() || it->second == k) {
      roots.push_back(k);
    } else {
      // Ranks are added in rising order, so each list of children is already newest first and
      // needs no sort.
      children[it->second].push_back(k);
    }
  }
  index = {};
  // order[j]: the position in `tasks` of the j-th task of the tree order.
  std::vector<std::size_t> order;
  order.reserve(n);
  std::vector<bool> placed(n, false);
  std::vector<std::size_t> stack;
  // An explicit stack instead of recursion, so a very deep chain of subtasks cannot exhaust the
  // call stack.
  auto walk = [&](std::size_t root) {
    stack.push_back(root);
    while (!stack.empty()) {
      const std::size_t k = stack.back();
      stack.pop_back();
      // Stops a cycle from being walked for ever.
      if (placed[k]) continue;
      placed[k] = true;
      order.push_back(byAge[k]);
      if (auto c = children.find(k); c != children.end()) {
        // Pushed in reverse, so that the newest child is on top of the stack and comes out first.
        for (auto it = c->second.rbegin(); it != c->second.rend(); ++it) stack.push_back(*it);
      }
    }
  };
  for (std::size_t r : roots) walk(r);
  // A parent cycle has no root: its tasks still come, after the rest.
  for (std::size_t k = 0; k < n; ++k) {
    if (!placed[k]) walk(k);
  }
  children = {};
  // Each cycle of the permutation is followed once, one task held aside.
  std::vector<bool> done(n, false);
  for (std::size_t j = 0; j < n; ++j) {
    if (done[j] || order[j] == j) continue;
    // With order 1, 0, 2 the walk from 0 holds task 0, moves task 1 into place 0, and then finds
    // that place 1 wants task 0, which is the held one. Place 2 is already right and is skipped.
    Task held = std::move(tasks[j]);
    std::size_t at = j;
    while (true) {
      done[at] = true;
      const std::size_t from = order[at];
      if (from == j) {
        tasks[at] = std::move(held);
        break;
      }
      tasks[at] = std::move(tasks[from]);
      at = from;
    }
  }
  return tasks;
}

// Adds one page and reports two things the caller pages by: the rows received, duplicates
// included, and whether any was new. A page that fails to decode leaves the tasks joined so far
// unchanged.
Result<TaskFacade::ListJoin::Added> TaskFacade::ListJoin::add(const std::string& text) {
  auto page = decodeTaskListReply(text, TaskListForm::withoutDescriptions, &tags_, &fields_);
  if (!page) return std::unexpected(std::move(page.error()));
  Added added{static_cast<std::int64_t>(page->size()), false};
  std::vector<Task> fresh;
  fresh.reserve(page->size());
  for (Task& t : *page) {
    // Rows can repeat between pages when tasks are added or removed during the load. The first
    // copy of a uuid wins.
    if (!seen_.insert(t.uuid()).second) continue;
    fresh.push_back(std::move(t));
  }
  added.anyNew = !fresh.empty();
  count_ += fresh.size();
  if (added.anyNew) chunks_.push_back(std::move(fresh));
  return added;
}

// Hands over the joined tasks in tree order and resets the join, so it can be called once per
// load.
std::vector<Task> TaskFacade::ListJoin::take() {
  std::vector<Task> all;
  // The exact reservation keeps the list from being reallocated while it fills, which would hold
  // two copies for a moment.
  all.reserve(count_);
  for (std::size_t i = 0; i < chunks_.size(); ++i) {
    std::move(chunks_[i].begin(), chunks_[i].end(), std::back_inserter(all));
    chunks_[i] = {};
    // The chunks' blocks go back to the system as the joined list fills, or the list and its
    // chunks would be resident at once.
#ifdef __GLIBC__
    if (i % 8 == 7) ::malloc_trim(0);
#endif
  }
  *this = {};
  return inTreeOrder(std::move(all));
}

// Starts the load and returns at once. The outcome goes to finish as soon as the last chunk is
// read; done follows in the second callback, after finish.
void TaskFacade::listAllInChunks(const TraceContext& ctx, std::int64_t chunk,
                                 std::function<void(Result<std::vector<Task>>)> finish, std::function<void()> done) {
  auto state = std::make_shared<TaskChunks>();
  state->core = &core_;
  state->ctx = ctx;
  // A chunk of 0 or less would never move the offset forward, so 1 is the least.
  state->chunk = std::max<std::int64_t>(1, chunk);
  state->finish = std::move(finish);
  state->done = std::move(done);
  nextTaskChunk(state);
}

void TaskFacade::nextTaskChunk(const std::shared_ptr<TaskChunks>& state) {
  // Each chunk is decoded on the long loads' pool, one after another; the next is asked from the
  // interface thread once the last is read. Nothing but the calls in flight holds the state.
  json params{{"filter", {{"Limit", state->chunk}, {"Offset", state->offset}}}};
  state->core->callWorkerOffThreadText(
      CoreService::Lane::bulk, CoreService::buildRPCEnvelope(state->ctx, "Task", "List", params),
      [state](Result<std::string> text) {
        auto end = [&](Result<std::vector<Task>> outcome) {
          // Set before finish runs, so the second callback goes to done and not to another chunk
          // whatever finish does.
          state->ended = true;
          try {
            state->finish(std::move(outcome));
          } catch (const std::exception& e) {
            // An exception out of finish is handed back to it as an error, so finish can be called
            // a second time.
            state->finish(fail(CoreError::parse(e.what())));
          }
        };
        if (!text) return end(std::unexpected(std::move(text.error())));
        auto added = state->joined.add(*text);
        // The reply's text is read: its bytes go before the list is ordered.
        text = Result<std::string>(std::string());
        if (!added) {
          // The pages joined so far are freed before the error is reported: a load gives the whole
          // list or none of it.
          state->joined = {};
          return end(std::unexpected(std::move(added.error())));
        }
        // A short chunk is the last; one with nothing new means the core did not page.
        if (added->rows < state->chunk || !added->anyNew) end(state->joined.take());
      },
      [state] {
        if (state->ended) return state->done();
        // Moves on by the size asked for, which equals the rows received, as a shorter chunk has
        // already ended the load.
        state->offset += state->chunk;
        nextTaskChunk(state);
      });
}

Future<std::vector<Task>> TaskFacade::getTasks(const TraceContext& ctx) {
  // Every task is a long load: it runs beside the quick calls and is decoded off the interface thread.
  return core_.rpcTextOffThread<std::vector<Task>>(
      ctx, "Task", "List", json::object(),
      [](const std::string& text) { return decodeTaskListReply(text, TaskListForm::whole); }, CoreService::Lane::bulk);
}

// A failed call, an absent task and one that does not decode all resolve to no task, so a caller
// cannot tell them apart. Only an object that did not decode is logged, with its shape.
Future<std::optional<Task>> TaskFacade::getTask(const TraceContext& ctx, const std::string& uuid) {
  struct Read {
    std::optional<Task> task;
    std::string failure;  // why a task object did not decode
  };
  Promise<std::optional<Task>> out;
  // Decoded off the interface thread: a task's description may run to megabytes.
  core_
      .rpcAPIOffThread<Read>(
          ctx, "Task", "Get", json{{"uuid", uuid}},
          [](const json& data) -> Result<Read> {
            Read read;
            try {
              read.task = Task::fromJson(requireObject(data, "Task"));
            } catch (const std::exception& e) {
              // A reply that is not an object, such as null, passes as no task without a log
              // entry.
              if (data.is_object()) read.failure = fmt::format("{} | {}", e.what(), shapeOf(data));
            }
            return read;
          },
          CoreService::Lane::quick)
      .then([out, ctx, uuid](const Result<Read>& r) {
        if (!r) return out.resolve(std::nullopt);
        if (!r->failure.empty()) {
          AppLogger::fromContext(ctx).error(
              fmt::format("TASK-FROMJSON: getTask(uuid={}) failed field-level: {}", uuid, r->failure));
        }
        out.resolve(r->task);
      });
  return out.future();
}

// Gives the task itself first, then its parent, and so on up to the root. If the task cannot be
// read the path is empty; if an ancestor cannot, the path ends below it.
Future<std::vector<Task>> TaskFacade::getAncestorPath(const TraceContext& ctx, const std::string& uuid) {
  Promise<std::vector<Task>> done;
  // The answers come after this facade, often a temporary, is gone: they hold the core only.
  CoreService* core = &core_;
  getTask(ctx, uuid).then([core, ctx, done](const Result<std::optional<Task>>& r) {
    if (!r || !*r) {
      done.resolve({});
      return;
    }
    auto path = std::make_shared<std::vector<Task>>(std::vector<Task>{**r});
    // Starts with the task's own uuid, so a chain of parents leading back to it is noticed.
    auto seen = std::make_shared<std::set<std::string>>(std::set<std::string>{(*r)->uuid()});
    walkAncestors(*core, ctx, path, seen, done);
  });
  return done.future();
}

// Makes one call per level, each started from the answer to the last. The path and the set are
// shared pointers because they must live on between those answers.
void TaskFacade::walkAncestors(CoreService& core, const TraceContext& ctx, std::shared_ptr<std::vector<Task>> path,
                               std::shared_ptr<std::set<std::string>> seen, Promise<std::vector<Task>> done) {
  const auto& parent = path->back().parentTaskUuid();
  if (!parent || parent->empty()) {
    done.resolve(*path);
    return;
  }
  CoreService* owner = &core;
  TaskFacade(core).getTask(ctx, *parent).then([owner, ctx, path, seen, done](const Result<std::optional<Task>>& r) {
    // An ancestor already on the path means a cycle: the walk ends with what it has rather than
    // asking for ever.
    if (!r || !*r || seen->contains((*r)->uuid())) {
      done.resolve(*path);
      return;
    }
    seen->insert((*r)->uuid());
    path->push_back(**r);
    walkAncestors(*owner, ctx, path, seen, done);
  });
}

// Builds the filter for a count. A filter field added here belongs in listParams too, or the count
// would no longer match the list it stands for.
json TaskFacade::countParams(const TaskFilter& f, const TimeContext& now) {
  json p{{"period", f.period},
         {"star", f.star},
         {"has_tag", f.hasTag},
         {"has_emoji", f.hasEmoji},
         {"show_todo", f.showTodo},
         {"show_in_progress", f.showInProgress},
         {"show_done", f.showDone},
         {"show_discard", f.showDiscard},
         {"show_parent_tasks", f.showParentTasks},
         {"show_child_tasks", f.showChildTasks},
         {"include_all_descendants", f.includeAllDescendants},
         {"time_context", now.toJson()}};
  putPeople(p, f);
  putDateFilter(p, f.dateFilter);
  return p;
}

json TaskFacade::listParams(const TaskFilter& f, const TaskPage& page, const TimeContext& now) {
  json p{{"period", f.period},
         {"show_todo", f.showTodo},
         {"show_in_progress", f.showInProgress},
         {"show_done", f.showDone},
         {"show_discard", f.showDiscard},
         {"star", f.star},
         {"has_tag", f.hasTag},
         {"has_emoji", f.hasEmoji},
         {"show_parent_tasks", f.showParentTasks},
         {"show_child_tasks", f.showChildTasks},
         {"time_context", now.toJson()}};
  putDateFilter(p, f.dateFilter);
  putPeople(p, f);
  // Sent only when true, while countParams sends it either way. The paging and sorting keys are
  // likewise left out unless set.
  if (f.includeAllDescendants) p["include_all_descendants"] = true;
  if (page.limit) p["limit"] = *page.limit;
  if (page.offset) p["offset"] = *page.offset;
  if (page.sortBy) p["sort_by"] = *page.sortBy;
  if (page.sortAsc) p["sort_asc"] = *page.sortAsc;
  return p;
}

Future<std::vector<Task>> TaskFacade::getFilteredTasks(const TraceContext& ctx, const TaskFilter& filter,
                                                       const TaskPage& page) {
  return taskAPI<std::vector<Task>>(ctx, "ListFiltered", listParams(filter, page, TimeContext::now()),
                                    taskListReply());
}

// The same request as getFilteredTasks, with the reply decoded off the interface thread; it stays
// in the quick lane, unlike the full loads.
Future<std::vector<Task>> TaskFacade::getFilteredTasksOffThread(const TraceContext& ctx, const TaskFilter& filter,
                                                                const TaskPage& page) {
  return core_.rpcAPIOffThread<std::vector<Task>>(ctx, "Task", "ListFiltered",
                                                  listParams(filter, page, TimeContext::now()), taskListReply(),
                                                  CoreService::Lane::quick);
}

namespace {

Result<std::int64_t> countReply(const json& data) {
  return JsonReader(data, "Task.CountMatching").integer("count");
}

}  // namespace

Future<std::int64_t> TaskFacade::countMatchingTasks(const TraceContext& ctx, const TaskFilter& filter) {
  return taskAPI<std::int64_t>(ctx, "CountMatching", countParams(filter, TimeContext::now()), countReply);
}

// The same count as countMatchingTasks, but in the bulk lane, where it does not hold up the quick
// calls.
Future<std::int64_t> TaskFacade::countMatchingTasksAside(const TraceContext& ctx, const TaskFilter& filter) {
  return core_.rpcAPIOffThread<std::int64_t>(ctx, "Task", "CountMatching", countParams(filter, TimeContext::now()),
                                             countReply, CoreService::Lane::bulk);
}

// A search is an ordinary filtered list over every period, with discarded tasks and all
// descendants let in.
Future<std::vector<Task>> TaskFacade::searchTasks(const TraceContext& ctx, const std::string& query,
                                                  std::optional<std::int64_t> limit,
                                                  std::optional<std::int64_t> offset) {
  TaskFilter f;
  f.period = "all";
  f.showDiscard = true;
  f.includeAllDescendants = true;
  f.searchQuery = query;
  TaskPage page;
  page.limit = limit;
  page.offset = offset;
  return getFilteredTasks(ctx, f, page);
}

Future<std::vector<Task>> TaskFacade::listRecentTasks(const TraceContext& ctx,
                                                      const std::vector<std::string>& excludeUUIDs) {
  json p{{"limit", 10}, {"exclude_uuids", excludeUUIDs}, {"assignee_uuid", ""}, {"search", ""}, {"tag_uuid", ""}};
  return taskAPI<std::vector<Task>>(ctx, "ListRecent", std::move(p), taskListReply());
}

// Optional fields are sent only if set, so the core can tell a field left out from one given. The
// two flags always go along. Dates are cut to the start of their day, in milliseconds.
Future<Task> TaskFacade::createTask(const TraceContext& ctx, const NewTask& t) {
  json p{{"title", t.title}};
  if (t.description) p["description"] = *t.description;
  if (t.startDate) p["start_date"] = dayStartMillis(*t.startDate);
  if (t.dueDate) p["due_date"] = dayStartMillis(*t.dueDate);
  if (t.projectUUID) p["project_id"] = *t.projectUUID;
  if (t.parentUUID) p["parent_uuid"] = *t.parentUUID;
  if (t.predecessorUUID) p["predecessor_uuid"] = *t.predecessorUUID;
  if (t.points) p["points"] = *t.points;
  p["force_create"] = t.forceCreate;
  p["release_parent_deps"] = t.releaseParentDeps;
  return taskAPI<Task>(ctx, "Create", std::move(p), taskReply()).map([](const Task& task) {
    // Both hooks may be unset, and calling an empty std::function throws, hence the tests before
    // each call. The task itself is passed on unchanged.
    if (syncModeProbe && syncModeProbe() && cloudNumberWatch) cloudNumberWatch(task.uuid());
    return Result<Task>(task);
  });
}

// The common end of the field edits below. The callers put in the uuid and just the keys they mean
// to change.
Future<Task> TaskFacade::update(const TraceContext& ctx, json params) {
  return taskAPI<Task>(ctx, "Update", std::move(params), taskReply());
}

Future<Task> TaskFacade::updateTask(const TraceContext& ctx, const Task& task,
                                    const std::set<std::string>& excludeFields) {
  return update(ctx, json(buildTaskUpdatePayload(task, excludeFields)));
}

// Picks the named keys out of the full payload, so a field is encoded the same way here as in
// updateTask. A key the payload lacks is skipped without an error.
Future<Task> TaskFacade::updateTaskFields(const TraceContext& ctx, const Task& task,
                                          const std::vector<std::string>& keys) {
  const auto full = buildTaskUpdatePayload(task);
  json p{{"uuid", task.uuid()}};
  for (const auto& key : keys) {
    if (auto it = full.find(key); it != full.end()) p[key] = *it;
  }
  return update(ctx, std::move(p));
}

Future<Task> TaskFacade::updateTaskStatus(const TraceContext& ctx, const std::string& uuid, TaskStatus status) {
  Promise<Task> out;
  update(ctx, json{{"uuid", uuid}, {"status", static_cast<int>(status)}}).then([out, ctx](const Result<Task>& r) {
    // The refusal is recognised by its Chinese wording, "modification not allowed". The match
    // decides only whether a log line is written: the caller gets the error either way.
    if (!r && r.error().text().find("不允许修改") != std::string::npos) {
      AppLogger::fromContext(ctx).info("Parent status change rejected: " + r.error().text());
    }
    out.settle(r);
  });
  return out.future();
}

Future<Task> TaskFacade::updateTaskTitle(const TraceContext& ctx, const std::string& uuid, const std::string& title) {
  return update(ctx, json{{"uuid", uuid}, {"title", title}});
}

Future<Task> TaskFacade::updateTaskDescription(const TraceContext& ctx, const std::string& uuid,
                                               const std::string& description) {
  return update(ctx, json{{"uuid", uuid}, {"description", description}});
}

// A date left out is not sent and so stays as it is; clearing one takes writeTaskDates.
Future<Task> TaskFacade::updateTaskDates(const TraceContext& ctx, const std::string& uuid,
                                         std::optional<QDateTime> startDate, std::optional<QDateTime> dueDate) {
  json p{{"uuid", uuid}};
  if (startDate) p["start_date"] = dayStartMillis(*startDate);
  if (dueDate) p["due_date"] = dayStartMillis(*dueDate);
  return update(ctx, std::move(p));
}

// Each side has three cases: not written, set to a day, or cleared. Clearing the start and leaving
// the due date alone sends the uuid and clear_start_date, nothing more.
Future<Task> TaskFacade::writeTaskDates(const TraceContext& ctx, const std::string& uuid, const DateSide& start,
                                        const DateSide& due) {
  json p{{"uuid", uuid}};
  auto side = [&p](const DateSide& d, const char* key, const char* clearKey) {
    if (!d.write) return;
    // A date of 0 means "unchanged" to the core, so a cleared date has a key of its own.
    if (d.day) {
      p[key] = dayStartMillis(*d.day);
    } else {
      p[clearKey] = true;
    }
  };
  side(start, "start_date", "clear_start_date");
  side(due, "due_date", "clear_due_date");
  return update(ctx, std::move(p));
}

Future<Task> TaskFacade::updateTaskDateLock(const TraceContext& ctx, const std::string& uuid, std::int64_t dateLock) {
  return taskAPI<Task>(ctx, "SetDateLock", json{{"uuid", uuid}, {"date_lock", dateLock}}, taskReply());
}

Future<Task> TaskFacade::syncFromChildren(const TraceContext& ctx, const std::string& uuid) {
  return taskAPI<Task>(ctx, "SyncFromChildren", json{{"uuid", uuid}}, taskReply());
}

// Sends only uuids and dates, with 0 for a date that is not set. The logged time runs from before
// the request is built until the reply is decoded, so it includes any wait for the core.
Future<std::vector<json>> TaskFacade::computeGanttBars(const TraceContext& ctx, const std::vector<Task>& tasks) {
  auto started = std::chrono::steady_clock::now();
  BoundLogger log = AppLogger::fromContext(ctx);
  log.info(fmt::format("[Perf] computeGanttBars start: task_count={}", tasks.size()));
  json list = json::array();
  for (const auto& t : tasks) {
    list.push_back({{"uuid", t.uuid()},
                    {"start_date", dayStartMillisOrNull(t.startDate()).value_or(0)},
                    {"due_date", dayStartMillisOrNull(t.dueDate()).value_or(0)}});
  }
  size_t count = tasks.size();
  return core_.rpcAPI<std::vector<json>>(
      ctx, "Gantt", "ComputeBars", json{{"tasks", std::move(list)}},
      [log, started, count](const json& data) -> Result<std::vector<json>> {
        std::vector<json> bars;
        // The core answers an empty request with null: no bars.
        if (!data.is_null()) {
          for (const auto& bar : requireList(data, "Gantt bars")) bars.push_back(requireObject(bar, "Gantt bar"));
        }
        auto elapsed =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started).count();
        log.info(fmt::format("[Perf] computeGanttBars done: elapsed_ms={} task_count={}", elapsed, count));
        // More than 100 ms is logged a second time as an error; exactly 100 is not.
        if (elapsed > 100) {
          log.error(fmt::format("[Perf] computeGanttBars SLOW: elapsed_ms={} task_count={}", elapsed, count));
        }
        return bars;
      });
}

Future<json> TaskFacade::getCockpitStats(const TraceContext& ctx) {
  // The figures scan the whole database and carry every overdue task: a long load.
  return core_.rpcAPIOffThread<json>(
      ctx, "Task", "CockpitStats", json(TimeContext::now().toJson()),
      [](const json& data) -> Result<json> { return requireObject(data, "Task.CockpitStats"); },
      CoreService::Lane::bulk);
}

// Gives a figure for each day index. JSON keys are text, so each is turned back into a number; a
// null reply is an empty map.
Future<std::map<std::int64_t, double>> TaskFacade::getOwnerWorkload(const TraceContext& ctx,
                                                                    const std::string& assigneeUuid) {
  json p{{"assignee_uuid", assigneeUuid}, {"monday_start", TimeContext::now().mondayStart}};
  return taskAPI<std::map<std::int64_t, double>>(
      ctx, "OwnerWorkload", std::move(p), [](const json& data) -> Result<std::map<std::int64_t, double>> {
        std::map<std::int64_t, double> out;
        if (data.is_null()) return out;
        for (const auto& [key, value] : requireObject(data, "Task.OwnerWorkload").items()) {
          size_t used = 0;
          std::int64_t day = 0;
          try {
            day = std::stoll(key, &used, 10);
          } catch (const std::exception&) {
            used = 0;
          }
          // The whole key must be a number: "12ab" converts to 12 but uses 2 of its 4 characters,
          // so it is refused. A key that does not convert at all is caught above with used at 0.
          // One bad key fails the whole reply, rather than leaving a day out unnoticed.
          if (used == 0 || used != key.size()) throw JsonDecodeError("Task.OwnerWorkload: not a day index: " + key);
          out[day] = realValue(value, "Task.OwnerWorkload." + key);
        }
        return out;
      });
}

Future<GeneratedTaskTags> TaskFacade::generateTaskTags(const TraceContext& ctx, const std::string& taskUuid,
                                                       bool regenerate) {
  return taskAPI<GeneratedTaskTags>(ctx, "GenerateTags", json{{"task_uuid", taskUuid}, {"regenerate", regenerate}},
                                    [](const json& data) -> Result<GeneratedTaskTags> {
                                      JsonReader r(data, "Task.GenerateTags");
                                      // The tags are required, so their absence is reported as a
                                      // failure and not read as an empty list. The model name has
                                      // a fallback instead.
                                      if (r.missing("tags")) r.fail("tags", "List");
                                      return GeneratedTaskTags{r.texts("tags"), r.text("model", "deepseek-flash")};
                                    });
}

}  // namespace vostrel::app
