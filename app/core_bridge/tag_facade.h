/*
 * Declares the asynchronous operations on tags, emojis and teammates, and on the task fields that
 * point to them. Apart from one static parser, each operation takes the caller's trace context and
 * returns a Future, so results and errors arrive later rather than from the call itself. The only
 * state is a reference to the core service, so a facade costs next to nothing to construct where a
 * call is needed.
 */
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/core_bridge/core_service.h"
#include "app/models/tag.h"
#include "app/models/teammate.h"

namespace vostrel::app {

// Tags, the emojis of tasks and teammates.
class TagFacade {
 public:
  // The service is borrowed, not owned: it must outlive the facade.
  explicit TagFacade(CoreService& core) : core_(core) {}

  Future<std::vector<Tag>> getTags(const TraceContext& ctx);
  Future<std::vector<Tag>> listRecentTags(const TraceContext& ctx);
  Future<std::vector<TagMatch>> searchTags(const TraceContext& ctx, const std::string& query);
  Future<Tag> createTag(const TraceContext& ctx, const std::string& name, const std::string& color = kDefaultTagColor);
  Future<Tag> getTagByName(const TraceContext& ctx, const std::string& name);
  // Colour comes before name here, the reverse of createTag; both are strings, so swapped
  // arguments would still compile.
  Future<Tag> updateTag(const TraceContext& ctx, const std::string& uuid, const std::string& color,
                        const std::string& name);
  // Takes the numeric id, where updateTag takes the uuid.
  Future<Unit> deleteTag(const TraceContext& ctx, std::int64_t id);
  // An empty list makes no core call.
  Future<Unit> updateTagsLastUsed(const TraceContext& ctx, const std::vector<std::string>& tagUuids);
  Future<Unit> setEntityTags(const TraceContext& ctx, const std::string& teammateUuid,
                             const std::vector<std::string>& tagUuids);
  Future<std::vector<Tag>> getEntityTags(const TraceContext& ctx, const std::string& teammateUuid);
  Future<std::vector<std::string>> listTaggedEntityUUIDs(const TraceContext& ctx, const std::string& tagUuid);

  Future<Unit> setTaskTags(const TraceContext& ctx, const std::string& taskUuid, const std::vector<std::string>& tagUuids);
  Future<Unit> setTaskEmojis(const TraceContext& ctx, const std::string& taskUuid, const std::vector<std::string>& emojis);
  Future<Unit> recordEmojiUsage(const TraceContext& ctx, const std::vector<std::string>& emojis);
  Future<std::vector<std::string>> listRecentEmojis(const TraceContext& ctx);

  Future<std::vector<Teammate>> listTeammates(const TraceContext& ctx);
  Future<Teammate> createTeammate(const TraceContext& ctx, const std::string& nickname);
  // The four strings in a row are told apart by position alone: uuid, email, nickname, phone.
  Future<Teammate> updateTeammate(const TraceContext& ctx, const std::string& uuid, const std::string& email,
                                  const std::string& nickname, const std::string& phone);
  Future<Teammate> updateTeammateRemark(const TraceContext& ctx, const std::string& uuid, const std::string& remark);
  // None clears the assignee.
  Future<Unit> setTaskAssignee(const TraceContext& ctx, const std::string& taskUuid,
                               const std::optional<std::string>& assigneeUuid);
  Future<std::int64_t> batchSetAssignee(const TraceContext& ctx, const std::vector<std::string>& taskUuids,
                                        const std::optional<std::string>& assigneeUuid);

  // Static, so it needs neither a core nor a facade: JSON already parsed can be passed in
  // directly.
  static std::vector<std::string> parseRecentEmojis(const json& data);

 private:
  CoreService& core_;
};

}  // namespace vostrel::app
