#include "core/domain/chat.h"

namespace vostrel::domain {

using model::ExpectObject;
using model::Get;
using model::Put;
using model::PutList;
using model::PutOmit;

void to_json(model::OJson& j, const Metadata& v) {
  j = model::OJson::object();
  PutOmit(j, "model", v.Model);
  PutOmit(j, "tokens_used", v.TokensUsed);
  PutOmit(j, "finish_reason", v.FinishReason);
  PutOmit(j, "card", v.Card);
  PutOmit(j, "task_uuid", v.TaskUUID);
  PutOmit(j, "task_title", v.TaskTitle);
  PutOmit(j, "card_state", v.CardState);
  PutOmit(j, "card_detail", v.CardDetail);
  PutOmit(j, "card_tags", v.CardTags);
  PutOmit(j, "card_selected", v.CardSelected);
}
void from_json(const model::Json& j, Metadata& v) {
  ExpectObject(j, "domain.Metadata");
  Get(j, "model", v.Model);
  Get(j, "tokens_used", v.TokensUsed);
  Get(j, "finish_reason", v.FinishReason);
  Get(j, "card", v.Card);
  Get(j, "task_uuid", v.TaskUUID);
  Get(j, "task_title", v.TaskTitle);
  Get(j, "card_state", v.CardState);
  Get(j, "card_detail", v.CardDetail);
  Get(j, "card_tags", v.CardTags);
  Get(j, "card_selected", v.CardSelected);
}

void to_json(model::OJson& j, const Action& v) {
  j = model::OJson::object();
  Put(j, "type", v.Type);
  Put(j, "description", v.Description);
  j["params"] = model::OJson(v.Params.is_null() ? model::Json::object() : v.Params);
  Put(j, "confirmed", v.Confirmed);
  PutOmit(j, "executed_at", v.ExecutedAt);
}
void from_json(const model::Json& j, Action& v) {
  ExpectObject(j, "domain.Action");
  Get(j, "type", v.Type);
  Get(j, "description", v.Description);
  if (auto it = j.find("params"); it != j.end() && !it->is_null()) {
    if (!it->is_object())
      throw model::JsonError("json: cannot unmarshal " + std::string(it->type_name()) +
                             " into Go struct field Action.params of type map[string]interface {}");
    v.Params = *it;
  }
  Get(j, "confirmed", v.Confirmed);
  Get(j, "executed_at", v.ExecutedAt);
}

void to_json(model::OJson& j, const ChatMessage& v) {
  j = model::OJson::object();
  Put(j, "id", v.MessageID);
  Put(j, "role", v.Role);
  Put(j, "content", v.Content);
  PutList(j, "segments", v.Segments);
  PutOmit(j, "task_refs", v.TaskRefs);
  PutOmit(j, "session_id", v.SessionID);
  Put(j, "metadata", v.Metadata);
  Put(j, "compressed", v.Compressed);
  PutOmit(j, "compressed_summary", v.CompressedSummary);
  PutOmit(j, "source", v.Source);
  PutOmit(j, "actions", v.Actions);
  Put(j, "created_at", v.CreatedAt);
  Put(j, "updated_at", v.UpdatedAt);
}
void from_json(const model::Json& j, ChatMessage& v) {
  ExpectObject(j, "domain.ChatMessage");
  Get(j, "id", v.MessageID);
  Get(j, "role", v.Role);
  Get(j, "content", v.Content);
  Get(j, "segments", v.Segments);
  Get(j, "task_refs", v.TaskRefs);
  Get(j, "session_id", v.SessionID);
  Get(j, "metadata", v.Metadata);
  Get(j, "compressed", v.Compressed);
  Get(j, "compressed_summary", v.CompressedSummary);
  Get(j, "source", v.Source);
  Get(j, "actions", v.Actions);
  Get(j, "created_at", v.CreatedAt);
  Get(j, "updated_at", v.UpdatedAt);
}

void to_json(model::OJson& j, const ShareCard& v) {
  j = model::OJson::object();
  Put(j, "text", v.Text);
  Put(j, "status", v.Status);
}
void from_json(const model::Json& j, ShareCard& v) {
  ExpectObject(j, "domain.ShareCard");
  Get(j, "text", v.Text);
  Get(j, "status", v.Status);
}

void to_json(model::OJson& j, const ChatSession& v) {
  j = model::OJson::object();
  Put(j, "id", v.ID);
  Put(j, "uuid", v.UUID);
  Put(j, "title", v.Title);
  PutOmit(j, "share_card", v.ShareCard);
  Put(j, "created_at", v.CreatedAt);
  Put(j, "updated_at", v.UpdatedAt);
}
void from_json(const model::Json& j, ChatSession& v) {
  ExpectObject(j, "domain.ChatSession");
  Get(j, "id", v.ID);
  Get(j, "uuid", v.UUID);
  Get(j, "title", v.Title);
  Get(j, "share_card", v.ShareCard);
  Get(j, "created_at", v.CreatedAt);
  Get(j, "updated_at", v.UpdatedAt);
}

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
  static const std::vector<Column<T>> cols = {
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
                   if (!s.ShareCard) return std::monostate{};
                   OJson j = *s.ShareCard;
                   return base::GoJson(j);
                 },
                 [](T& s, const DbValue& v) -> base::Status {
                   s.ShareCard.reset();
                   std::string text = detail::ReadText(v);
                   if (text.empty() || text == "null") return {};
                   auto card = FromJsonText<domain::ShareCard>(text);
                   if (!card) return base::Fail(base::Errorf("decode json column: %w", card.error()));
                   s.ShareCard = std::move(*card);
                   return {};
                 }};
  static const std::vector<Column<T>> cols = {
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
