/*
 * Builds the account records from JSON objects through JsonReader and chooses how the command-line
 * tool gets its key. The decoders stand alone, except that the list types decode their entries
 * through the entry type's fromJson. planAuthorization then compares a CliAuthStatus with an
 * AppSecretView and reads nothing else but the uid.
 */
#include "app/models/account.h"

#include <QString>
#include <QTextBoundaryFinder>

#include "app/models/json_reader.h"

namespace vostrel::app {

std::string User::avatarChar() const {
  if (name.empty()) return "?";
  QString text = QString::fromStdString(name);
  // Cuts at a grapheme boundary, so an emoji or a letter with combining marks stays in one piece,
  // where taking the first byte or UTF-16 unit could split it.
  QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
  qsizetype end = finder.toNextBoundary();
  if (end <= 0) end = text.size();
  return text.left(end).toStdString();
}

User User::fromJson(const json& map) {
  JsonReader r(map, "User");
  (void)r.numberOrNull("id");
  (void)r.textOrNull("account_type");
  return User{r.text("uuid"), r.text("name")};
}

std::string AccountSession::toString() const {
  return "AccountSession(accountUuid: " + accountUuid + ", email: " + email + ", name: " + name + ")";
}

AccountSession AccountSession::fromJson(const json& map) {
  JsonReader r(map, "AccountSession");
  return AccountSession{r.text("account_uuid"), r.text("email"), r.text("name")};
}

AppSecretView AppSecretView::fromJson(const json& map) {
  JsonReader r(map, "AppSecretView");
  (void)r.numberOrNull("created_at_ms");
  (void)r.numberOrNull("last_used_at_ms");
  return AppSecretView{r.boolean("has_key"), r.text("key_prefix"), r.text("plain_key")};
}

AppSecretView AppSecretView::fromIssue(const json& map) {
  JsonReader r(map, "AppSecretView");
  // This reply is read without a has_key field, so the flag is set here, and the plain key comes
  // from "key" rather than "plain_key".
  return AppSecretView{true, r.text("key_prefix"), r.text("key")};
}

AppSecretItem AppSecretItem::fromJson(const json& map) {
  JsonReader r(map, "AppSecretItem");
  // The values fill the members by position, so their order must match the struct: two swapped
  // texts would still compile.
  return AppSecretItem{r.text("uuid"),           r.text("key_prefix"),         r.text("name"),
                       r.number("created_at_ms"), r.number("last_used_at_ms"), r.text("plain_key")};
}

AppSecretState AppSecretState::fromJson(const json& data) {
  AppSecretState s;
  // Returns before a reader is made: null or a list gives no items and `legacy` false.
  if (!data.is_object()) return s;
  JsonReader r(data, "AppSecretState");
  s.items = r.objectsSkipping<AppSecretItem>("items");
  s.legacy = r.boolean("legacy");
  return s;
}

CliAuthStatus CliAuthStatus::fromJson(const json& map) {
  JsonReader r(map, "CliAuthStatus");
  return CliAuthStatus{r.text("path"), r.text("mode"),       r.text("uid"),
                       r.text("env"),  r.text("key_prefix"), r.boolean("has_key")};
}

AuthzPlan planAuthorization(const CliAuthStatus& status, const AppSecretView& view, const std::string& uid) {
  if (!view.hasKey) return AuthzPlan::createKey;
  if (view.hasPlainKey()) return AuthzPlan::reuseAppPlain;
  // The configured key counts only for the same uid and the same prefix. Two empty prefixes would
  // compare equal, hence the check for empty. With prefix "ab1" on both sides and equal uids the
  // plan is reuseConfigPlain; with another uid it is deadEnd.
  if (status.hasKey && status.uid == uid && !view.keyPrefix.empty() && view.keyPrefix == status.keyPrefix) {
    return AuthzPlan::reuseConfigPlain;
  }
  return AuthzPlan::deadEnd;
}

ClientDeviceEntry ClientDeviceEntry::fromJson(const json& map) {
  JsonReader r(map, "ClientDeviceEntry");
  return ClientDeviceEntry{r.text("device_id_prefix"), r.text("platform"),        r.text("app_version"),
                           r.text("device_model"),     r.number("last_seen_ms"), r.boolean("is_current")};
}

ClientDeviceList ClientDeviceList::fromJson(const json& map) {
  JsonReader r(map, "ClientDeviceList");
  ClientDeviceList l;
  l.serverNowMs = r.number("server_now_ms");
  auto it = map.find("devices");
  // A missing or non-array "devices" leaves the list empty, with the server time still set.
  if (it != map.end() && it->is_array()) l.devices = r.objectsSkipping<ClientDeviceEntry>("devices");
  return l;
}

}  // namespace vostrel::app
