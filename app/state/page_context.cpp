/*
 * Turns the current page into JSON and readable text, keeps it in step with the core, and carries
 * the request that leads to the tasks tab. A page change goes through setPage, which updates the
 * local state and then sends to the core; refreshCore goes the other way and replaces the local
 * state with what fromJson makes of the core's copy. The notifier and the tab request live in the
 * ProviderContainer, so callers with the same container share them. goToTasksTab stores its
 * request before it pops pages, so the request is in place when the main screen shows.
 */
#include "app/state/page_context.h"

#include <QPointer>

#include <nlohmann/json.hpp>

#include "app/core_bridge/system_facade.h"
#include "app/ui/navigator.h"

namespace vostrel::app {

using nlohmann::json;

json CurrentPageContext::toJson() const {
  json j{{"route", route}, {"title", title}};
  // Written whole once an overlay is set, with empty texts and a zero result included;
  // toPrettyString leaves those out.
  if (overlay) {
    j["overlay"] = {{"name", overlay->name}, {"state", overlay->state}, {"input", overlay->input},
                    {"result", overlay->result}};
  }
  if (taskUuid) j["task_uuid"] = *taskUuid;
  if (displayId) j["display_id"] = *displayId;
  if (extra) {
    for (const auto& [k, v] : *extra) j[k] = v;
  }
  return j;
}

std::string CurrentPageContext::toJsonString() const {
  return toJson().dump();
}

std::string CurrentPageContext::toPrettyString() const {
  std::vector<std::string> lines{"路由路径: " + route, "页面标题: " + title};
  if (overlay) {
    lines.push_back("▸ " + overlay->name);
    if (!overlay->state.empty()) lines.push_back("  ▸ 状态: " + overlay->state);
    if (!overlay->input.empty()) lines.push_back("  ▸ 输入: \"" + overlay->input + "\"");
    if (overlay->result > 0) lines.push_back("  ▸ 候选数: " + std::to_string(overlay->result));
  }
  if (taskUuid && !taskUuid->empty()) lines.push_back("任务UUID: " + *taskUuid);
  if (displayId) lines.push_back("displayId: " + std::to_string(*displayId));
  if (extra) {
    for (const auto& [k, v] : *extra) lines.push_back(k + ": " + v);
  }
  std::string out;
  // The line break goes before each line but the first, so {"a", "b"} gives "a\nb" with no break
  // at the end.
  for (std::size_t i = 0; i < lines.size(); ++i) out += (i ? "\n" : "") + lines[i];
  while (!out.empty() && (out.back() == ' ' || out.back() == '\t' || out.back() == '\n')) out.pop_back();
  return out;
}

namespace {
// An absent key and a null both become an empty text, so optional texts need no check at the call.
std::string textOr(const json& m, const char* key) {
  auto it = m.find(key);
  return it == m.end() || it->is_null() ? std::string() : it->get<std::string>();
}
// A fraction is cut toward zero: 12.0 gives 12 and 12.9 gives 12 as well.
std::int64_t wholeNumber(const json& v) {
  return v.is_number_float() ? static_cast<std::int64_t>(v.get<double>()) : v.get<std::int64_t>();
}
}  // namespace

CurrentPageContext CurrentPageContext::fromJson(const json& m) {
  CurrentPageContext c;
  // An overlay that is not an object is passed over rather than reported; the context then has
  // none.
  if (auto o = m.find("overlay"); o != m.end() && o->is_object()) {
    CurrentPageOverlay ov{textOr(*o, "name"), textOr(*o, "state"), textOr(*o, "input"), 0};
    if (auto r = o->find("result"); r != o->end() && !r->is_null()) ov.result = wholeNumber(*r);
    c.overlay = ov;
  }
  c.route = textOr(m, "route");
  c.title = textOr(m, "title");
  if (auto t = m.find("task_uuid"); t != m.end() && !t->is_null()) c.taskUuid = t->get<std::string>();
  if (auto d = m.find("display_id"); d != m.end() && !d->is_null()) c.displayId = wholeNumber(*d);
  if (auto e = m.find("extra"); e != m.end() && e->is_object()) {
    auto entries = std::make_shared<std::vector<std::pair<std::string, std::string>>>();
    for (const auto& [k, v] : e->items()) entries->emplace_back(k, v.get<std::string>());
    c.extra = std::move(entries);
  }
  return c;
}

// The functions hold `core` by reference, so it must outlive the notifier they are given to.
CurrentPageContextNotifier::Core CurrentPageContextNotifier::coreOf(CoreService& core) {
  return Core{[&core](const std::string& route, const std::string& title, const std::optional<std::string>& taskUuid,
                      std::optional<std::int64_t> displayId) {
                SystemFacade(core).setPageContext(route, title, taskUuid, displayId);
              },
              [&core] { return SystemFacade(core).getPageContext(); }};
}

void CurrentPageContextNotifier::setPage(const std::string& route, const std::string& title,
                                         std::optional<std::string> taskUuid, std::optional<std::int64_t> displayId) {
  // Starts from a copy of the state, so overlay and extra survive a page change. After a call with
  // "u1" and 7, a call without either still shows u1 and 7 here, while the core receives two empty
  // optionals.
  CurrentPageContext next = state();
  next.route = route;
  next.title = title;
  if (taskUuid) next.taskUuid = taskUuid;
  if (displayId) next.displayId = displayId;
  setState(std::move(next));
  // Empty when the notifier was made without a core; the page is then kept only locally.
  if (core_.send) core_.send(route, title, taskUuid, displayId);
}

Future<Unit> CurrentPageContextNotifier::refreshCore() {
  if (!core_.read) return Future<Unit>::done(ok());
  Promise<Unit> done;
  QPointer<CurrentPageContextNotifier> self(this);
  core_.read().then([self, done](const Result<json>& r) {
    // A failed read or an answer that is no object still resolves and leaves the state as it was;
    // the QPointer covers a notifier destroyed before the answer came.
    if (!self || !r || !r->is_object()) return done.resolve(Unit{});
    try {
      // fromJson builds the whole context before setState runs, so a type error rejects the future
      // without touching the old state.
      self->setState(CurrentPageContext::fromJson(*r));
      done.resolve(Unit{});
    } catch (const std::exception& e) {
      done.reject(CoreError::parse(e.what()));
    }
  });
  return done.future();
}

// `core` counts only on the first call for a container: later calls get the existing notifier,
// whatever they pass. With a null core, refreshCore resolves at once.
CurrentPageContextNotifier& currentPageContext(ProviderContainer& c, CoreService* core) {
  return c.get<CurrentPageContextNotifier>("currentPageContext", [core] {
    return std::make_unique<CurrentPageContextNotifier>(core ? CurrentPageContextNotifier::coreOf(*core)
                                                             : CurrentPageContextNotifier::Core{});
  });
}

TabSwitchRequest& tabSwitchRequest(ProviderContainer& c) {
  return c.get<TabSwitchRequest>("tabSwitchRequest", [] { return std::make_unique<TabSwitchRequest>(); });
}

void goToTasksTab(ProviderContainer& c, Navigator* navigator, TabFilterRequest request,
                  std::function<Future<Unit>()> exitAnimation) {
  tabSwitchRequest(c).set(std::move(request));
  QPointer<Navigator> nav(navigator);
  if (!exitAnimation) {
    if (nav) nav->popUntilFirst();
    return;
  }
  Future<Unit> animation;
  try {
    animation = exitAnimation();
  } catch (const std::exception&) {
    // A throw counts as a finished animation, so the return to the first page still happens.
    animation = Future<Unit>::done(ok());
  }
  animation.then([nav](const Result<Unit>&) {
    if (nav) nav->popUntilFirst();
  });
}

// Chain order matters: uuids {a, b} and {b, a} differ, while two tasks with the same uuid match
// whatever else they hold. TabSwitchRequest notifies without consulting this comparison.
bool TabFilterRequest::operator==(const TabFilterRequest& o) const {
  auto uuids = [](const std::vector<Task>& chain) {
    std::vector<std::string> out;
    for (const auto& t : chain) out.push_back(t.uuid());
    return out;
  };
  return filter == o.filter && dateFilter == o.dateFilter && leafOnly == o.leafOnly && parentUUID == o.parentUUID &&
         searchQuery == o.searchQuery && mentionUUID == o.mentionUUID && mentionLabel == o.mentionLabel &&
         tagUUID == o.tagUUID && tagLabel == o.tagLabel && assigneeUUID == o.assigneeUUID &&
         assigneeLabel == o.assigneeLabel && uuids(ancestorChain) == uuids(o.ancestorChain);
}

// A search of blanks alone does not count, but the other fields are tested for presence only, so a
// filter holding an empty text does.
bool TabFilterRequest::hasFilterConditions() const {
  const bool search = searchQuery && !QString::fromStdString(*searchQuery).trimmed().isEmpty();
  return filter || dateFilter || search || mentionUUID || tagUUID || assigneeUUID;
}

}  // namespace vostrel::app
