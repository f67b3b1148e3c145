/*
 * Ties the chat records to their two outer forms: JSON, through tables that pair member pointers
 * with keys, and database rows, through column lists built on first use. The two forms name things
 * differently, so a message's MessageID is "id" in JSON but the column `uuid`. Most fields go
 * through the generic helpers. Action params, the session reference and the share card have
 * hand-written conversions, because their empty values need special treatment.
 */
#include "core/domain/chat.h"

#include "core/model/jsonform.h"

namespace vostrel::domain {

constexpr auto kMetadataJson = model::JsonFields<Metadata>({
    model::Omit<&Metadata::Model>("model"),
    model::Omit<&Metadata::TokensUsed>("tokens_used"),
    model::Omit<&Metadata::FinishReason>("finish_reason"),
    model::Omit<&Metadata::Card>("card"),
    model::Omit<&Metadata::TaskUUID>("task_uuid"),
    model::Omit<&Metadata::TaskTitle>("task_title"),
    model::Omit<&Metadata::CardState>("card_state"),
    model::Omit<&Metadata::CardDetail>("card_detail"),
    model::Omit<&Metadata::CardTags>("card_tags"),
    model::Omit<&Metadata::CardSelected>("card_selected"),
});
VOSTREL_JSON_FORM(Metadata, "domain.Metadata", kMetadataJson)

namespace {
// The parameters are a map of any values: always an object in JSON, and only an
// object is taken.
void WriteActionParams(model::OJson& j, const char* key, const Action& v) {
  // A fresh Action already holds an empty object, so the null case arises when Params was set to
  // null afterwards; it is written as {}. Any other kind of value is passed on unchecked here, so
  // code that fills Params has to keep it an object.
  model::Put(j, key, model::OJson(v.Params.is_null() ? model::Json::object() : v.Params));
}
// The strict counterpart of the writer. It reports a wrong kind by throwing JsonError rather than
// by a return value.
void ReadActionParams(const model::Json& j, const char* key, Action& v) {
  auto it = j.find(key);
  // A missing key and an explicit null both leave Params as it was, which for a fresh Action is
  // the empty object.
  if (it == j.end() || it->is_null()) return;
  // A list such as [1] ends here, with "array" as the type name in the message.
  if (!it->is_object())
    throw model::JsonError("json: cannot unmarshal " + std::string(it->type_name()) +
                           " into Go struct field Action.params of type map[string]interface {}");
  // Replaces the whole map and merges nothing: reading {"a":1} over {"b":2} leaves only "a".
  v.Params = *it;
}
}  // namespace

// The "params" row gives its key and its writer and reader directly instead of a member pointer.
// Both functions receive the key as an argument, so its text stands only in this table.
constexpr auto kActionJson = model::JsonFields<Action>({
    model::Key<&Action::Type>("type"),
    model::Key<&Action::Description>("description"),
    {"params", &WriteActionParams, &ReadActionParams},
    model::Key<&Action::Confirmed>("confirmed"),
    model::Omit<&Action::ExecutedAt>("executed_at"),
});
VOSTREL_JSON_FORM(Action, "domain.Action", kActionJson)

constexpr auto kChatMessageJson = model::JsonFields<ChatMessage>({
    model::Key<&ChatMessage::MessageID>("id"),
    model::Key<&ChatMessage::Role>("role"),
    model::Key<&ChatMessage::Content>("content"),
    model::List<&ChatMessage::Segments>("segments"),
    model::Omit<&ChatMessage::TaskRefs>("task_refs"),
    model::Omit<&ChatMessage::SessionID>("session_id"),
    model::Key<&ChatMessage::Metadata>("metadata"),
    model::Key<&ChatMessage::Compressed>("compressed"),
    model::Omit<&ChatMessage::CompressedSummary>("compressed_summary"),
    model::Omit<&ChatMessage::Source>("source"),
    model::Omit<&ChatMessage::Actions>("actions"),
    model::Key<&ChatMessage::CreatedAt>("created_at"),
    model::Key<&ChatMessage::UpdatedAt>("updated_at"),
});
// The row ID has no key here, so a message parsed from JSON does not know its row; MessageID is
// what identifies it.
VOSTREL_JSON_FORM(ChatMessage, "domain.ChatMessage", kChatMessageJson)

constexpr auto kShareCardJson = model::JsonFields<ShareCard>({
    model::Key<&ShareCard::Text>("text"),
    model::Key<&ShareCard::Status>("status"),
});
VOSTREL_JSON_FORM(ShareCard, "domain.ShareCard", kShareCardJson)

constexpr auto kChatSessionJson = model::JsonFields<ChatSession>({
    model::Key<&ChatSession::ID>("id"),
    model::Key<&ChatSession::UUID>("uuid"),
    model::Key<&ChatSession::Title>("title"),
    model::Omit<&ChatSession::ShareCard>("share_card"),
    model::Key<&ChatSession::CreatedAt>("created_at"),
    model::Key<&ChatSession::UpdatedAt>("updated_at"),
});
// Unlike a message, a session writes its numeric row id as "id" and its uuid under a key of its
// own. DeletedAt has no key, so the JSON does not tell that a session was soft-deleted.
VOSTREL_JSON_FORM(ChatSession, "domain.ChatSession", kChatSessionJson)

}  // namespace vostrel::domain

namespace vostrel::model {

std::span<const Column<domain::ChatMessage>> Table<domain::ChatMessage>::Columns() {
  using T = domain::ChatMessage;
  // No session is stored as NULL: the column refers to chat_session(id) and a
  // 0 would break that reference.
  Column<T> session{"session_id",
                    0,
                    {},
                    {},
                    [](const base::Ctx&, const T& m) -> DbValue {
                      if (m.SessionID == 0) return std::monostate{};
                      return m.SessionID;
                    },
                    [](T& m, const DbValue& v) { return FromDbValue(v, m.SessionID); }};
  // The vector is allocated once and deliberately not freed, so the returned span stays valid for
  // the whole process, even while other statics are being destroyed. Initialising a local static
  // is thread-safe.
  static const auto& cols = *new std::vector<Column<T>>{
      Col<T, &T::ID>("id", kPrimaryKey | kAutoIncrement),
      Col<T, &T::MessageID>("uuid", kUnique | kNotNull),
      Col<T, &T::Role>("role", kNotNull),
      Col<T, &T::Content>("content", kNotNull),
      JsonCol<T, &T::Segments>("segments"),
      JsonCol<T, &T::TaskRefs>("task_refs"),
      session,
      JsonCol<T, &T::Metadata>("metadata"),
      Col<T, &T::Compressed>("compressed", 0, ColumnDefault::Int(0)),
      Col<T, &T::CompressedSummary>("compressed_summary"),
      Col<T, &T::Source>("source", 0, ColumnDefault::Text("")),
      JsonCol<T, &T::Actions>("actions"),
      Col<T, &T::CreatedAt>("created_at", kNotNull | kCreateTime),
      Col<T, &T::UpdatedAt>("updated_at", kNotNull | kUpdateTime),
  };
  return cols;
}

std::span<const Column<domain::ChatSession>> Table<domain::ChatSession>::Columns() {
  using T = domain::ChatSession;
  Column<T> card{"share_card",
                 0,
                 {},
                 "json",
                 [](const base::Ctx&, const T& s) -> DbValue {
                   // No card is stored as NULL, not as the text "null".
                   if (!s.ShareCard) return std::monostate{};
                   OJson j = *s.ShareCard;
                   return base::GoJson(j);
                 },
                 [](T& s, const DbValue& v) -> base::Status {
                   // Cleared before anything can fail, so a reused record does not keep an earlier
                   // card when the column is empty or cannot be decoded.
                   s.ShareCard.reset();
                   std::string text = detail::ReadText(v);
                   // Empty text and a JSON null both mean that there is no card, and count as
                   // success.
                   if (text.empty() || text == "null") return {};
                   auto card = FromJsonText<domain::ShareCard>(text);
                   // Broken text fails the read instead of passing for a missing card; the cause
                   // stays wrapped in the error.
                   if (!card) return base::Fail(base::Errorf("decode json column: %w", card.error()));
                   s.ShareCard = std::move(*card);
                   return {};
                 }};
  static const auto& cols = *new std::vector<Column<T>>{
      Col<T, &T::ID>("id", kPrimaryKey | kAutoIncrement),
      Col<T, &T::UUID>("uuid", kUnique | kNotNull),
      Col<T, &T::Title>("title"),
      card,
      Col<T, &T::DeletedAt>("deleted_at", kIndexed),
      Col<T, &T::CreatedAt>("created_at", kNotNull | kCreateTime),
      Col<T, &T::UpdatedAt>("updated_at", kNotNull | kUpdateTime),
  };
  return cols;
}

}  // namespace vostrel::model
