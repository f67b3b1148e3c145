/*
 * Decodes a message box notice from a JSON object and turns its creation time into a short display
 * label.
 */
#include "app/models/msg_box.h"

#include "app/models/json_reader.h"
#include "app/support/json_dates.h"
#include "app/support/time_format.h"

namespace vostrel::app {

std::string MsgBoxMessage::timeLabel() const {
  // Zero is the field's default; without this check an unset time would be labelled as a moment
  // around 1970.
  if (createdAt < 1) return "";
  return formatShortDateTime(dateTimeOf(createdAt));
}

MsgBoxMessage MsgBoxMessage::fromJson(const json& map) {
  JsonReader r(map, "MsgBoxMessage");
  MsgBoxMessage m;
  m.id = r.number("id");
  m.uuid = r.text("uuid");
  m.kind = r.text("kind");
  m.title = r.text("title");
  m.body = r.text("body");
  m.ownerUuid = r.text("owner_uuid");
  m.createdAt = r.number("created_at");
  m.readAt = r.numberOrNull("read_at");
  return m;
}

}  // namespace vostrel::app
