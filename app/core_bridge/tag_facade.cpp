/*
 * Sends tag, emoji and teammate requests to the core and decodes the answers. The calls go to
 * three services: Tag, Task for the tags and emojis of tasks, and Teammate, which also sets
 * assignees. Answers that carry data pass through a parser, while ignoreReply drops the others.
 * Teammates get their tags through the entity calls, whose type is fixed to "teammate", and tasks
 * through setTaskTags. Nothing is cached in these methods, so a list read before a change has to
 * be read again.
 */
#include "app/core_bridge/tag_facade.h"

#include "app/core_bridge/reply_parsers.h"

namespace vostrel::app {
namespace {

// Keeps the key in the request with an explicit null when there is no value: no assignee is sent
// as "assignee_uuid": null, not as a missing key.
json nullable(const std::optional<std::string>& v) {
  return v ? json(*v) : json(nullptr);
}

}  // namespace

Future<std::vector<Tag>> TagFacade::getTags(const TraceContext& ctx) {
  // A null reply counts as no tags here, whereas listRecentTags and searchTags use the strict
  // parser and fail on null.
  return core_.rpcAPI<std::vector<Tag>>(ctx, "Tag", "List", json::object(), listReply<Tag>("Tag.List"));
}

Future<std::vector<Tag>> TagFacade::listRecentTags(const TraceContext& ctx) {
  return core_.rpcAPI<std::vector<Tag>>(ctx, "Tag", "ListRecent", json{{"limit", 0}},
                                        strictListReply<Tag>("Tag.ListRecent"));
}

Future<std::vector<TagMatch>> TagFacade::searchTags(const TraceContext& ctx, const std::string& query) {
  return core_.rpcAPI<std::vector<TagMatch>>(ctx, "Tag", "Search", json{{"query", query}},
                                             strictListReply<TagMatch>("Tag.Search"));
}

Future<Tag> TagFacade::createTag(const TraceContext& ctx, const std::string& name, const std::string& color) {
  return core_.rpcAPI<Tag>(ctx, "Tag", "Create", json{{"name", name}, {"color", color}}, objectReply<Tag>("Tag"));
}

Future<Tag> TagFacade::getTagByName(const TraceContext& ctx, const std::string& name) {
  return core_.rpcAPI<Tag>(ctx, "Tag", "GetByName", json{{"name", name}}, objectReply<Tag>("Tag"));
}

// Color comes before name, the reverse of createTag; both are strings, so swapped arguments still
// compile. Both are sent on every call, so a caller changing one must supply the other too.
Future<Tag> TagFacade::updateTag(const TraceContext& ctx, const std::string& uuid, const std::string& color,
                                 const std::string& name) {
  return core_.rpcAPI<Tag>(ctx, "Tag", "Update", json{{"uuid", uuid}, {"name", name}, {"color", color}},
                           objectReply<Tag>("Tag"));
}

// Takes the numeric id, unlike updateTag, which finds the tag by uuid.
Future<Unit> TagFacade::deleteTag(const TraceContext& ctx, std::int64_t id) {
  return core_.rpcAPI<Unit>(ctx, "Tag", "Delete", json{{"id", id}}, ignoreReply());
}

Future<Unit> TagFacade::updateTagsLastUsed(const TraceContext& ctx, const std::vector<std::string>& tagUuids) {
  // With no tags there is nothing to mark, so the future is resolved at once and the core is not
  // called.
  if (tagUuids.empty()) return Future<Unit>::done(ok());
  return core_.rpcAPI<Unit>(ctx, "Tag", "UpdateLastUsed", json{{"tag_uuids", tagUuids}}, ignoreReply());
}

Future<Unit> TagFacade::setEntityTags(const TraceContext& ctx, const std::string& teammateUuid,
                                      const std::vector<std::string>& tagUuids) {
  // An empty list is not cut short as in updateTagsLastUsed: it goes to the core as [], so the
  // request is made even when no tags are given.
  json p{{"entity_type", "teammate"}, {"entity_uuid", teammateUuid}, {"tag_uuids", tagUuids}};
  return core_.rpcAPI<Unit>(ctx, "Tag", "SetForEntity", std::move(p), ignoreReply());
}

Future<std::vector<Tag>> TagFacade::getEntityTags(const TraceContext& ctx, const std::string& teammateUuid) {
  return core_.rpcAPI<std::vector<Tag>>(ctx, "Tag", "GetForEntity",
                                        json{{"entity_type", "teammate"}, {"entity_uuid", teammateUuid}},
                                        listReply<Tag>("Tag.GetForEntity"));
}

Future<std::vector<std::string>> TagFacade::listTaggedEntityUUIDs(const TraceContext& ctx, const std::string& tagUuid) {
  return core_.rpcAPI<std::vector<std::string>>(
      ctx, "Tag", "ListTaggedEntityUUIDs", json{{"entity_type", "teammate"}, {"tag_uuid", tagUuid}},
      [](const json& data) -> Result<std::vector<std::string>> { return textList(data, "Tag.ListTaggedEntityUUIDs"); });
}

Future<Unit> TagFacade::setTaskTags(const TraceContext& ctx, const std::string& taskUuid,
                                    const std::vector<std::string>& tagUuids) {
  // Goes to the Task service, not Tag, and sends an empty list like any other.
  return core_.rpcAPI<Unit>(ctx, "Task", "SetTags", json{{"task_uuid", taskUuid}, {"tag_uuids", tagUuids}},
                            ignoreReply());
}

Future<Unit> TagFacade::setTaskEmojis(const TraceContext& ctx, const std::string& taskUuid,
                                      const std::vector<std::string>& emojis) {
  return core_.rpcAPI<Unit>(ctx, "Task", "SetEmojis", json{{"task_uuid", taskUuid}, {"emojis", emojis}},
                            ignoreReply());
}

Future<Unit> TagFacade::recordEmojiUsage(const TraceContext& ctx, const std::vector<std::string>& emojis) {
  return core_.rpcAPI<Unit>(ctx, "Task", "RecordEmojiUsage", json{{"emojis", emojis}}, ignoreReply());
}

// Accepts a bare list or an object holding one under "emojis": ["a"] and {"emojis": ["a"]} both
// give one entry. Any other shape gives an empty list, so this parser does not report a malformed
// reply as an error.
std::vector<std::string> TagFacade::parseRecentEmojis(const json& data) {
  const json* list = nullptr;
  if (data.is_array()) {
    list = &data;
  } else if (data.is_object()) {
    // The pointer refers into data and copies nothing; it is used only within this call, while
    // data is alive.
    if (auto it = data.find("emojis"); it != data.end() && it->is_array()) list = &*it;
  }
  std::vector<std::string> out;
  if (!list) return out;
  // An element that is not a string is kept as its JSON text, so 5 becomes "5" and null becomes
  // "null"; the result has as many entries as the list.
  for (const auto& e : *list) out.push_back(e.is_string() ? e.get<std::string>() : e.dump());
  return out;
}

Future<std::vector<std::string>> TagFacade::listRecentEmojis(const TraceContext& ctx) {
  return core_.rpcAPI<std::vector<std::string>>(
      ctx, "Task", "ListRecentEmojis", json{{"limit", 0}},
      [](const json& data) -> Result<std::vector<std::string>> { return parseRecentEmojis(data); });
}

Future<std::vector<Teammate>> TagFacade::listTeammates(const TraceContext& ctx) {
  return core_.rpcAPI<std::vector<Teammate>>(ctx, "Teammate", "List", json::object(),
                                             listReply<Teammate>("Teammate.List"));
}

Future<Teammate> TagFacade::createTeammate(const TraceContext& ctx, const std::string& nickname) {
  // Only the nickname comes from the caller. The email can be supplied later through
  // updateTeammate, which sends no account_id.
  return core_.rpcAPI<Teammate>(ctx, "Teammate", "Create",
                                json{{"nickname", nickname}, {"email", ""}, {"account_id", ""}},
                                objectReply<Teammate>("Teammate"));
}

// Email comes before nickname, and all four arguments are strings, so a wrong order compiles and
// would write values into the wrong fields.
Future<Teammate> TagFacade::updateTeammate(const TraceContext& ctx, const std::string& uuid, const std::string& email,
                                           const std::string& nickname, const std::string& phone) {
  return core_.rpcAPI<Teammate>(ctx, "Teammate", "Update",
                                json{{"uuid", uuid}, {"nickname", nickname}, {"email", email}, {"phone", phone}},
                                objectReply<Teammate>("Teammate"));
}

// The remark has its own call because updateTeammate does not carry it.
Future<Teammate> TagFacade::updateTeammateRemark(const TraceContext& ctx, const std::string& uuid,
                                                 const std::string& remark) {
  return core_.rpcAPI<Teammate>(ctx, "Teammate", "UpdateRemark", json{{"uuid", uuid}, {"remark", remark}},
                                objectReply<Teammate>("Teammate"));
}

Future<Unit> TagFacade::setTaskAssignee(const TraceContext& ctx, const std::string& taskUuid,
                                        const std::optional<std::string>& assigneeUuid) {
  return core_.rpcAPI<Unit>(ctx, "Teammate", "SetAssignee",
                            json{{"task_uuid", taskUuid}, {"assignee_uuid", nullable(assigneeUuid)}}, ignoreReply());
}

Future<std::int64_t> TagFacade::batchSetAssignee(const TraceContext& ctx, const std::vector<std::string>& taskUuids,
                                                 const std::optional<std::string>& assigneeUuid) {
  // One request covers all the tasks. The result is the core's "updated" figure, so {"updated": 3}
  // gives 3; a reply without that key gives 0, the same as no task changed.
  return core_.rpcAPI<std::int64_t>(
      ctx, "Teammate", "BatchSetAssignee", json{{"task_uuids", taskUuids}, {"assignee_uuid", nullable(assigneeUuid)}},
      [](const json& data) -> Result<std::int64_t> { return updatedCount(data, "Teammate.BatchSetAssignee"); });
}

}  // namespace vostrel::app
