/*
 * Fetches suggested tags for a task and applies the names the user picked. Requests for
 * suggestions go through a process-wide map, so callers that overlap on one task wait for the same
 * result. Applying is a chain of asynchronous steps over one shared ApplyRun: list the tags, turn
 * names into uuids one at a time, set them on the task, mark them used. The first error ends the
 * chain and rejects its future.
 */
#include "app/services/tag_recommendation.h"

#include <map>

#include "app/core_bridge/tag_facade.h"

namespace vostrel::app {

namespace {
// Shared by every service instance: a generate call per task while it runs.
std::map<std::string, SharedFuture<GeneratedTaskTags>>& pending() {
  // There is no lock, so requests and their completions must stay on one thread.
  static std::map<std::string, SharedFuture<GeneratedTaskTags>> m;
  return m;
}

// State of one applySelectedTags call, kept alive by the callbacks. It holds its own copy of the
// calls, so it does not depend on the service still existing. The first four fields are filled by
// position, so their order matters.
struct ApplyRun {
  TagRecommendationService::Calls calls;
  TraceContext ctx;
  std::string taskUuid;
  std::vector<std::string> names;
  std::vector<Tag> existing;
  std::vector<std::string> uuids;
  size_t next = 0;
  Promise<Unit> done;
};

void finishApply(const std::shared_ptr<ApplyRun>& run) {
  if (run->uuids.empty()) {
    run->done.resolve(Unit{});
    return;
  }
  // Tags are marked used only after they were set. A failure to mark them still fails the whole
  // run, although the task already has its tags.
  run->calls.setTaskTags(run->ctx, run->taskUuid, run->uuids).then([run](const Result<Unit>& set) {
    if (!set) return run->done.reject(set.error());
    run->calls.markUsed(run->ctx, run->uuids).then([run](const Result<Unit>& used) { run->done.settle(used); });
  });
}

// Handles one name and then calls itself, directly for a known tag or from the callback after
// creating one. With "a" existing and "b" new, it takes the uuid of "a", creates "b" and finishes
// with two uuids in that order. A failed create stops before the task's tags are changed.
void applyNext(const std::shared_ptr<ApplyRun>& run) {
  if (run->next >= run->names.size()) return finishApply(run);
  const std::string name = run->names[run->next++];
  for (const Tag& t : run->existing) {
    if (t.name() == name) {
      run->uuids.push_back(t.uuid());
      return applyNext(run);
    }
  }
  run->calls.createTag(run->ctx, name).then([run](const Result<Tag>& made) {
    if (!made) return run->done.reject(made.error());
    run->uuids.push_back(made->uuid());
    applyNext(run);
  });
}
}  // namespace

TagRecommendationService::Calls TagRecommendationService::coreCalls(CoreService& core) {
  // The lambdas keep this pointer, so the core must outlive the returned calls.
  CoreService* c = &core;
  return Calls{
      [c](const TraceContext& ctx, const std::string& uuid, bool regenerate) {
        return TaskFacade(*c).generateTaskTags(ctx, uuid, regenerate);
      },
      [c](const TraceContext& ctx) { return TagFacade(*c).getTags(ctx); },
      [c](const TraceContext& ctx, const std::string& name) { return TagFacade(*c).createTag(ctx, name); },
      [c](const TraceContext& ctx, const std::string& uuid, const std::vector<std::string>& tags) {
        return TagFacade(*c).setTaskTags(ctx, uuid, tags);
      },
      [c](const TraceContext& ctx, const std::vector<std::string>& tags) {
        return TagFacade(*c).updateTagsLastUsed(ctx, tags);
      },
  };
}

SharedFuture<GeneratedTaskTags> TagRecommendationService::recommend(const std::string& taskUuid, bool regenerate) {
  auto& m = pending();
  if (auto it = m.find(taskUuid); it != m.end()) return it->second;
  Promise<GeneratedTaskTags> settled;
  SharedFuture<GeneratedTaskTags> shared(settled.future());
  // The entry must be in the map before the call starts: if the call finishes at once, the
  // callback's erase has to find it, or a finished entry would stay for good.
  m.emplace(taskUuid, shared);
  Future<GeneratedTaskTags> call;
  // An exception thrown while starting becomes a failed result, so the entry is still erased and
  // waiting callers get an answer.
  try {
    call = calls_.generate(TraceContext::create(), taskUuid, regenerate);
  } catch (const std::exception& e) {
    call = Future<GeneratedTaskTags>::done(std::unexpected(CoreError::plain(e.what())));
  }
  call.then([taskUuid, settled](const Result<GeneratedTaskTags>& r) {
    // Erased before settling, so a listener that asks again from its callback starts a new call.
    pending().erase(taskUuid);
    settled.settle(r);
  });
  return shared;
}

Future<Unit> TagRecommendationService::applySelectedTags(const std::string& taskUuid,
                                                         const std::vector<std::string>& names) {
  // An empty pick leaves the task's tags as they are; it does not clear them.
  if (names.empty()) return Future<Unit>::done(ok());
  auto run = std::shared_ptr<ApplyRun>(new ApplyRun{calls_, TraceContext::create(), taskUuid, names});
  Future<Unit> out = run->done.future();
  calls_.listTags(run->ctx).then([run](const Result<std::vector<Tag>>& tags) {
    if (!tags) return run->done.reject(tags.error());
    run->existing = *tags;
    applyNext(run);
  });
  return out;
}

size_t TagRecommendationService::inflight() {
  return pending().size();
}

}  // namespace vostrel::app
