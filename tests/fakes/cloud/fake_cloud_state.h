// The stateful side of the fake cloud server: accounts and their tokens,
// login codes, WeChat identities, APP keys, devices, and each account's sync
// data (tasks merged field by field by stamp, display numbers, edges, change
// logs, comments, tags, teammates, entity tags) paged on four sequence
// channels. Written from the wire records alone: it shares no code with the
// client it is tested against.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace vostrel::fakes {

class CloudState {
 public:
  using Json = nlohmann::json;

  struct Answer {
    int64_t code = 0;
    std::string msg;
    std::optional<Json> data;
  };
  // Answers one call; nullopt for a method this server does not know.
  std::optional<Answer> handle(const std::string& method, const Json& params, const std::string& token,
                               bool hasAuthorization);

  // What the server declares; a switched-off kind is neither stored nor
  // answered, and Task.Head can be switched off (it then answers -32601).
  struct Capabilities {
    bool edges = true;
    bool logs = true;
    bool comments = true;
    bool logEntity = true;
    bool commentEntity = true;
    bool assignee = true;
    bool tags = true;
    bool teammates = true;
    bool entityTags = true;
    bool head = true;
    bool ownerTaskCount = true;
    bool appSecretList = true;
    // Edges refused with a reason of their own, by "task|depends_on".
    std::map<std::string, std::string> edgeRefusals;
    // Tasks refused with a reason of their own, by uuid.
    std::map<std::string, std::string> taskRefusals;
    std::vector<std::string> fields = {"title",        "description",     "status",        "priority",
                                       "progress",     "star",            "date_lock",     "start_date_ms",
                                       "due_date_ms",  "completed_at_ms", "deleted_at_ms", "points_centi",
                                       "assignee_uuid", "parent_uuid",    "sort_order",    "tag_uuids"};
  };
  void setCapabilities(Capabilities c);
  [[nodiscard]] Capabilities capabilities() const;

  // Accounts and tokens.
  std::string addAccount(const std::string& email, const std::string& name = "");
  [[nodiscard]] std::string tokenFor(const std::string& accountUUID);
  void revokeToken(const std::string& token);
  // The last login code mailed to `email` (the back door of the tests).
  [[nodiscard]] std::string otpFor(const std::string& email) const;
  // A WeChat authorisation code that exchanges to this identity; with an
  // empty account the identity is not registered.
  void addWechat(const std::string& code, const std::string& openID, const std::string& accountUUID);
  // The server's clock (epoch ms) for stamps it makes itself.
  void setNowMs(int64_t ms);

  // Inspection.
  [[nodiscard]] std::optional<Json> task(const std::string& accountUUID, const std::string& uuid) const;
  [[nodiscard]] size_t taskCount(const std::string& accountUUID) const;
  [[nodiscard]] std::string ownerRoot(const std::string& accountUUID) const;
  [[nodiscard]] std::string accountOfToken(const std::string& token) const;
  // What the account holds of each kind.
  struct Counts {
    size_t tasks = 0, edges = 0, logs = 0, comments = 0, tags = 0, teammates = 0, entityTags = 0;
  };
  [[nodiscard]] Counts counts(const std::string& accountUUID) const;

 private:
  struct Task {
    std::string uuid;
    Json hlc;
    std::map<std::string, Json> fields;
    std::map<std::string, std::string> fieldHlc;
    std::string changeID;
    std::optional<int64_t> displayID;
    std::string rootUUID;
    int64_t depth = 0;
    int64_t seq = 0;
    int64_t createdAtMs = 0;
    int64_t updatedAtMs = 0;
    int64_t purgedAtMs = 0;
  };
  struct Edge {
    std::string taskUUID, dependsOnUUID, type;
    std::optional<int64_t> deletedAtMs;
    Json hlc;
    int64_t seq = 0;
    std::string changeID;
  };
  struct Row {  // change logs and comments: the wire record plus a seq
    Json rec;
    int64_t seq = 0;
  };
  struct AppKey {
    std::string uuid, key, prefix, name;
    int64_t createdAtMs = 0, lastUsedAtMs = 0;
    bool revoked = false;
  };
  struct Device {
    std::string id, platform, appVersion, model;
    int64_t lastSeenMs = 0;
  };
  struct Data {
    std::map<std::string, Task> tasks;
    std::map<std::pair<std::string, std::string>, Edge> edges;
    std::map<std::string, Row> logs;
    std::map<std::string, Row> comments;
    std::map<std::string, Json> tags;
    std::map<std::string, Json> teammates;
    std::map<std::string, Json> entityTags;  // key "type|uuid|tag"
    int64_t taskSeq = 0, edgeSeq = 0, logSeq = 0, commentSeq = 0, tagsMs = 0;
    int64_t logsPurgedBeforeMs = 0;
    std::string ownerRoot;
    std::map<std::string, Json> jobs;
  };
  struct Account {
    std::string uuid, email, name;
    Data data;
    std::vector<AppKey> keys;
    std::map<std::string, Device> devices;
  };

  Answer push(Account& a, const Json& p);
  Answer pull(Account& a, const Json& p);
  Answer head(Account& a);
  Answer renumberFinish(Account& a, const Json& p);
  Answer purgeLogs(Account& a, const Json& p);
  Answer purgeTombstones(Account& a, const Json& p, bool async);
  Answer appSecret(Account& a, const std::string& method, const Json& p);
  Answer session(Account& a);
  [[nodiscard]] Json taskRecord(const Task& t) const;
  void seeDevice(Account& a, const Json& client);
  int64_t smallestFree(const Data& d, const std::string& root, const std::string& except) const;
  // A task that changed root or depth takes its subtree along: each
  // descendant gets the new root and depth (and a number of the new root)
  // under a new seq, so other devices pull where it went.
  void followMove(Data& d, const std::string& movedUUID);
  Account& accountByEmail(const std::string& email);
  std::string newId(const char* prefix);

  mutable std::mutex mu_;
  Capabilities caps_;
  std::map<std::string, Account> accounts_;           // by uuid
  std::map<std::string, std::string> tokens_;         // token -> account uuid
  std::map<std::string, std::string> otps_;           // email -> code
  std::map<std::string, std::pair<std::string, std::string>> wechat_;  // code -> (open id, account)
  int64_t nowMs_ = 1718000000000;
  int64_t counter_ = 0;
};

}  // namespace vostrel::fakes
