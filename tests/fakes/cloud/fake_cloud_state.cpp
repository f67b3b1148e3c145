/*
 * Plays the sync server in memory: accounts, tokens, devices, keys, tasks and the rows that go
 * with them. handle() is the entry for requests; it answers the sign-in methods first, then finds
 * the account behind the token and passes on to push(), pull() and the other handlers, which work
 * on that account's data and count on mu_ being held. Accepted changes take the next number of
 * their channel's counter and pull() pages by that number, so a changed task needs a new one or
 * clients will miss it. Conflicts between writers are settled by comparing `hlc` stamps, the
 * newest winning. Capabilities switch parts of the protocol off.
 */
#include "tests/fakes/cloud/fake_cloud_state.h"

#include <algorithm>
#include <fmt/format.h>
#include <tuple>

namespace vostrel::fakes {

using Json = nlohmann::json;

namespace {

// A stamp text "<ms>.<counter>.<node>"; nullopt when it does not parse.
std::optional<std::tuple<int64_t, int64_t, std::string>> ParseStamp(const std::string& s) {
  // The node may itself hold dots, since the text is cut at the first two only. `used` must cover
  // the whole part, as stoll would otherwise take "12x" for 12; a part without digits or out of
  // range throws and gives nullopt too.
  const auto a = s.find('.');
  if (a == std::string::npos) return std::nullopt;
  const auto b = s.find('.', a + 1);
  if (b == std::string::npos) return std::nullopt;
  try {
    size_t used = 0;
    const int64_t ms = std::stoll(s.substr(0, a), &used);
    if (used != a) return std::nullopt;
    const int64_t counter = std::stoll(s.substr(a + 1, b - a - 1), &used);
    if (used != b - a - 1) return std::nullopt;
    return std::tuple{ms, counter, s.substr(b + 1)};
  } catch (...) {
    return std::nullopt;
  }
}

// -1, 0, 1; a missing stamp is older than any.
int CompareStamps(const std::string& a, const std::string& b) {
  if (a == b) return 0;
  if (a.empty()) return -1;
  if (b.empty()) return 1;
  // Parsed stamps compare as numbers, then by node: "100.2.a" is older than "100.10.a", though
  // plain text order says the opposite. When either does not parse, text order decides, so two
  // different texts still get an order.
  auto pa = ParseStamp(a), pb = ParseStamp(b);
  if (pa && pb) return *pa < *pb ? -1 : (*pb < *pa ? 1 : 0);
  return a < b ? -1 : 1;
}

std::string StampText(const Json& hlc) {
  // Anything but an object becomes the empty stamp, which CompareStamps ranks below all others; a
  // row without an hlc therefore loses to a row that has one.
  if (!hlc.is_object()) return "";
  return fmt::format("{}.{}.{}", hlc.value("ms", int64_t{0}), hlc.value("counter", int64_t{0}),
                     hlc.value("node", std::string()));
}

int CompareHlc(const Json& a, const Json& b) { return CompareStamps(StampText(a), StampText(b)); }

std::string Str(const Json& j, const char* key) {
  auto it = j.find(key);
  return it != j.end() && it->is_string() ? it->get<std::string>() : std::string();
}
int64_t Int(const Json& j, const char* key, int64_t dflt = 0) {
  auto it = j.find(key);
  return it != j.end() && it->is_number_integer() ? it->get<int64_t>() : dflt;
}
const Json& List(const Json& j, const char* key) {
  // The static array gives the returned reference something to point at after a miss. On a hit it
  // points into `j`, so `j` must outlive the loop over it.
  static const Json empty = Json::array();
  auto it = j.find(key);
  return it != j.end() && it->is_array() ? *it : empty;
}

CloudState::Answer Ok(Json data) { return {0, "", std::move(data)}; }
CloudState::Answer Refused(std::string msg) { return {1, std::move(msg), std::nullopt}; }
CloudState::Answer Unauthenticated() { return {3, "未认证", std::nullopt}; }

// Pages one channel: rows with seq above `since`, in seq order, at most `limit`.
template <class M, class SeqOf, class Rec>
void Page(const M& rows, int64_t since, int64_t limit, SeqOf seqOf, Rec rec, Json& list, int64_t& next, bool& more) {
  // Rows with seq 3, 5 and 9, since 3 and limit 1 give the list [5], next 5 and more true; asking
  // again with since 5 brings 9. With no newer row `next` stays at `since`, so the cursor does not
  // go back. All three outputs are reset here, which lets pull() reuse the same variables for the
  // next channel.
  std::vector<std::pair<int64_t, const typename M::mapped_type*>> v;
  for (const auto& [k, r] : rows)
    if (seqOf(r) > since) v.emplace_back(seqOf(r), &r);
  std::sort(v.begin(), v.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  list = Json::array();
  next = since;
  more = static_cast<int64_t>(v.size()) > limit;
  for (int64_t i = 0; i < static_cast<int64_t>(v.size()) && i < limit; ++i) {
    list.push_back(rec(*v[i].second));
    next = v[i].first;
  }
}

}  // namespace

void CloudState::setCapabilities(Capabilities c) {
  std::lock_guard lock(mu_);
  caps_ = std::move(c);
}

CloudState::Capabilities CloudState::capabilities() const {
  std::lock_guard lock(mu_);
  return caps_;
}

// One counter feeds ids, tokens, one-time codes and keys, so no two ids share a number, whatever
// their prefix. No lock is taken here; the callers hold mu_.
std::string CloudState::newId(const char* prefix) { return fmt::format("{}{:06d}", prefix, ++counter_); }

std::string CloudState::addAccount(const std::string& email, const std::string& name) {
  std::lock_guard lock(mu_);
  Account& a = accountByEmail(email);
  a.name = name;
  return a.uuid;
}

CloudState::Account& CloudState::accountByEmail(const std::string& email) {
  // An empty email matches no account, so each call with one makes a new account.
  for (auto& [id, a] : accounts_)
    if (!email.empty() && a.email == email) return a;
  Account a;
  a.uuid = newId("acct-");
  a.email = email;
  return accounts_[a.uuid] = std::move(a);
}

std::string CloudState::tokenFor(const std::string& accountUUID) {
  std::lock_guard lock(mu_);
  // The account need not exist yet: handle() creates it on the first signed-in call with this
  // token.
  std::string t = newId("tok-secret-");
  tokens_[t] = accountUUID;
  return t;
}

void CloudState::revokeToken(const std::string& token) {
  std::lock_guard lock(mu_);
  tokens_.erase(token);
}

std::string CloudState::otpFor(const std::string& email) const {
  std::lock_guard lock(mu_);
  auto it = otps_.find(email);
  return it == otps_.end() ? "" : it->second;
}

void CloudState::addWechat(const std::string& code, const std::string& openID, const std::string& accountUUID) {
  std::lock_guard lock(mu_);
  wechat_[code] = {openID, accountUUID};
}

void CloudState::setNowMs(int64_t ms) {
  std::lock_guard lock(mu_);
  nowMs_ = ms;
}

std::string CloudState::accountOfToken(const std::string& token) const {
  std::lock_guard lock(mu_);
  auto it = tokens_.find(token);
  return it == tokens_.end() ? "" : it->second;
}

std::optional<Json> CloudState::task(const std::string& accountUUID, const std::string& uuid) const {
  std::lock_guard lock(mu_);
  auto a = accounts_.find(accountUUID);
  if (a == accounts_.end()) return std::nullopt;
  auto t = a->second.data.tasks.find(uuid);
  if (t == a->second.data.tasks.end()) return std::nullopt;
  return taskRecord(t->second);
}

size_t CloudState::taskCount(const std::string& accountUUID) const {
  std::lock_guard lock(mu_);
  auto a = accounts_.find(accountUUID);
  return a == accounts_.end() ? 0 : a->second.data.tasks.size();
}

CloudState::Counts CloudState::counts(const std::string& accountUUID) const {
  std::lock_guard lock(mu_);
  auto a = accounts_.find(accountUUID);
  if (a == accounts_.end()) return {};
  const Data& d = a->second.data;
  return {d.tasks.size(), d.edges.size(), d.logs.size(), d.comments.size(), d.tags.size(), d.teammates.size(),
          d.entityTags.size()};
}

std::string CloudState::ownerRoot(const std::string& accountUUID) const {
  std::lock_guard lock(mu_);
  auto a = accounts_.find(accountUUID);
  return a == accounts_.end() ? "" : a->second.data.ownerRoot;
}

std::optional<CloudState::Answer> CloudState::handle(const std::string& method, const Json& params,
                                                     const std::string& token, bool hasAuthorization) {
  // Held for the whole request, so requests are served one at a time and the helpers below take no
  // lock. Calling an accessor such as accountOfToken() from here would lock mu_ a second time.
  std::lock_guard lock(mu_);
  const Json p = params.is_object() ? params : Json::object();

  // Before sign-in.
  if (method == "Auth.RequestLoginEmailOtp") {
    const std::string email = Str(p, "email");
    if (email.empty()) return Refused("邮箱为空");
    // Keeps the code at six digits, from 100000 to 999999: counter 1 gives 100001. A second
    // request for the same email replaces the first code.
    otps_[email] = fmt::format("{:06d}", 100000 + (++counter_ % 900000));
    return Ok({{"resend_after_s", 60}});
  }
  if (method == "Auth.VerifyEmailOtp") {
    const std::string email = Str(p, "email");
    auto it = otps_.find(email);
    if (email.empty() || it == otps_.end() || it->second != Str(p, "code")) return Refused("验证码错误");
    // A code works once. The account is looked up by email and made when there is none, so this
    // call also serves as registration.
    otps_.erase(it);
    Account& a = accountByEmail(email);
    const std::string t = newId("tok-secret-");
    tokens_[t] = a.uuid;
    return Ok({{"token", t}, {"account_uuid", a.uuid}, {"name", a.name}});
  }
  if (method == "Auth.MockLogin") {
    const std::string id = Str(p, "account_uuid");
    if (id.empty()) return Refused("account_uuid 为空");
    Account& a = accounts_[id];
    a.uuid = id;
    const std::string t = newId("tok-secret-");
    tokens_[t] = id;
    return Ok({{"token", t}, {"account_uuid", id}, {"name", a.name}, {"email", a.email}});
  }
  if (method == "Wx.Exchange") {
    auto it = wechat_.find(Str(p, "code"));
    if (it == wechat_.end()) return Refused("code 无效");
    const auto& [openID, acct] = it->second;
    Json d = {{"open_id", openID}, {"union_id", "union-" + openID}, {"nickname", "微信用户"}, {"avatar_url", ""}};
    // An empty account means the code is valid but not bound: the reply names the identity and
    // carries no token.
    if (acct.empty()) {
      d["bind_status"] = "unbound";
      d["registered"] = false;
      return Ok(d);
    }
    Account& a = accounts_[acct];
    a.uuid = acct;
    const std::string t = newId("tok-secret-");
    tokens_[t] = acct;
    d.update({{"user_uuid", acct},
              {"bind_status", "bound"},
              {"bound_at", nowMs_},
              {"token", t},
              {"account_uuid", acct},
              {"name", a.name},
              {"email", a.email},
              {"registered", true}});
    return Ok(d);
  }
  if (method == "Server.BuildInfo")
    return Ok({{"injected", true},      {"git_commit", "fakecommit"}, {"git_branch", "main"},
               {"build_time", "2026-01-01T00:00:00Z"}, {"app_version", "fake-1.0"}, {"app_ver_number", 1},
               {"go_version", "go1.22"}, {"go_os", "linux"},       {"go_arch", "amd64"},
               {"build_os", "linux"},   {"build_arch", "amd64"},   {"env", "fake"}});

  static const std::set<std::string> signedIn = {
      "Auth.RequestEmailOtp", "Auth.UpdateName",     "Auth.BindEmail",       "Device.List",
      "Cos.GetSts",           "AppSecret.Status",    "AppSecret.Create",     "AppSecret.Reset",
      "AppSecret.List",       "AppSecret.Revoke",    "Task.Push",            "Task.Pull",
      "Task.Head",            "Task.RenumberFinish", "Task.PurgeLogs",       "Task.PurgeTombstones",
      "Task.PurgeTombstonesAsync", "Job.Status"};
  // Unknown methods are turned away before the token is checked, so they get "method not found"
  // even without signing in. The two capability checks below answer the same way, as if the server
  // had never had the method.
  if (!signedIn.contains(method)) return std::nullopt;
  if (method == "Task.Head" && !caps_.head) return std::nullopt;
  if (method == "AppSecret.List" && !caps_.appSecretList) return std::nullopt;
  auto tok = tokens_.find(token);
  if (!hasAuthorization || tok == tokens_.end()) return Unauthenticated();
  Account& a = accounts_[tok->second];
  a.uuid = tok->second;
  // An APP key can stand in for a sign-in token; its use is dated here, before the method runs, so
  // AppSecret.Status called with a key already reports this very call.
  for (auto& k : a.keys)
    if (!k.revoked && k.key == token) k.lastUsedAtMs = nowMs_;

  if (method == "Auth.RequestEmailOtp") {
    const std::string email = Str(p, "email");
    if (email.empty()) return Refused("邮箱为空");
    otps_[email] = fmt::format("{:06d}", 100000 + (++counter_ % 900000));
    return Ok({{"resend_after_s", 60}});
  }
  if (method == "Auth.UpdateName") {
    a.name = Str(p, "name");
    return Ok({{"name", a.name}});
  }
  if (method == "Auth.BindEmail") {
    const std::string email = Str(p, "email");
    auto it = otps_.find(email);
    if (it == otps_.end() || it->second != Str(p, "code")) return Refused("验证码错误");
    otps_.erase(it);
    a.email = email;
    return Ok({{"email", email}});
  }
  if (method == "Device.List") {
    const std::string current = Str(p, "device_id");
    Json list = Json::array();
    for (const auto& [id, d] : a.devices)
      list.push_back({{"device_id_prefix", id.substr(0, 8)},
                      {"platform", d.platform},
                      {"app_version", d.appVersion},
                      {"device_model", d.model},
                      {"last_seen_ms", d.lastSeenMs},
                      {"is_current", id == current}});
    return Ok({{"server_now_ms", nowMs_}, {"devices", list}});
  }
  if (method == "Cos.GetSts")
    return Ok({{"tmp_secret_id", "AKIDfakesecretid"},
               {"tmp_secret_key", "fake-tmp-secret-key"},
               {"session_token", "fake-sts-session-token"},
               {"expired_time", nowMs_ / 1000 + 1800}});
  if (method.starts_with("AppSecret.")) return appSecret(a, method, p);
  if (method == "Task.Push") return push(a, p);
  if (method == "Task.Pull") return pull(a, p);
  if (method == "Task.Head") return head(a);
  if (method == "Task.RenumberFinish") return renumberFinish(a, p);
  if (method == "Task.PurgeLogs") return purgeLogs(a, p);
  if (method == "Task.PurgeTombstones") return purgeTombstones(a, p, false);
  if (method == "Task.PurgeTombstonesAsync") return purgeTombstones(a, p, true);
  if (method == "Job.Status") {
    auto it = a.data.jobs.find(Str(p, "job_uuid"));
    if (it == a.data.jobs.end()) return Refused("job not found");
    return Ok(it->second);
  }
  return std::nullopt;
}

CloudState::Answer CloudState::appSecret(Account& a, const std::string& method, const Json& p) {
  // Create refuses while a key is active and Reset revokes first, so an account has at most one
  // unrevoked key. issue() may move the vector's storage, so `active` is not used after it.
  auto active = std::find_if(a.keys.begin(), a.keys.end(), [](const AppKey& k) { return !k.revoked; });
  auto issue = [&]() {
    AppKey k;
    k.uuid = newId("key-");
    k.key = fmt::format("vsk_{}_{:08x}", a.uuid.substr(a.uuid.size() > 6 ? a.uuid.size() - 6 : 0), ++counter_ * 2654435761u);
    k.prefix = k.key.substr(0, 12);
    k.createdAtMs = nowMs_;
    // Registering the key as a token is what lets it authenticate; revoking must erase it there
    // too, or the key would go on working.
    tokens_[k.key] = a.uuid;
    a.keys.push_back(k);
    return Ok({{"key", k.key}, {"key_prefix", k.prefix}, {"created_at_ms", k.createdAtMs}});
  };
  auto items = [&]() {
    Json list = Json::array();
    for (const auto& k : a.keys)
      if (!k.revoked)
        list.push_back({{"uuid", k.uuid},
                        {"key_prefix", k.prefix},
                        {"name", k.name},
                        {"created_at_ms", k.createdAtMs},
                        {"last_used_at_ms", k.lastUsedAtMs}});
    return list;
  };
  if (method == "AppSecret.Status") {
    if (active == a.keys.end()) return Ok({{"account_uuid", a.uuid}, {"has_key", false}});
    return Ok({{"account_uuid", a.uuid},
               {"has_key", true},
               {"key_prefix", active->prefix},
               {"created_at_ms", active->createdAtMs},
               {"last_used_at_ms", active->lastUsedAtMs}});
  }
  if (method == "AppSecret.Create") {
    if (active != a.keys.end()) return Refused("已存在有效的 APP key，请使用重置");
    return issue();
  }
  if (method == "AppSecret.Reset") {
    for (auto& k : a.keys)
      if (!k.revoked) {
        k.revoked = true;
        tokens_.erase(k.key);
      }
    return issue();
  }
  if (method == "AppSecret.List") return Ok({{"items", items()}});
  if (method == "AppSecret.Revoke") {
    for (auto& k : a.keys)
      if (!k.revoked && k.uuid == Str(p, "uuid")) {
        k.revoked = true;
        tokens_.erase(k.key);
        return Ok(nullptr);
      }
    return Refused("key not found");
  }
  return Refused("unknown app secret call");
}

void CloudState::seeDevice(Account& a, const Json& client) {
  if (!client.is_object()) return;
  const std::string id = Str(client, "device_id");
  // A client without a device id leaves no trace. A known device is overwritten with what this
  // call reports, so a field left out becomes empty.
  if (id.empty()) return;
  Device& d = a.devices[id];
  d.id = id;
  d.platform = Str(client, "platform");
  d.appVersion = Str(client, "app_version");
  d.model = Str(client, "device_model");
  d.lastSeenMs = nowMs_;
}

int64_t CloudState::smallestFree(const Data& d, const std::string& root, const std::string& except) const {
  // Numbers are per root. The root itself and purged tasks are passed over, but a deleted task
  // that is not yet purged still counts while it has a number. With 1, 2 and 4 in use the result
  // is 3. `except` leaves out the task being numbered, so its own old number does not block it.
  std::set<int64_t> used;
  for (const auto& [id, t] : d.tasks)
    if (id != except && t.rootUUID == root && t.depth > 0 && t.displayID && t.purgedAtMs == 0) used.insert(*t.displayID);
  int64_t n = 1;
  while (used.contains(n)) ++n;
  return n;
}

void CloudState::followMove(Data& d, const std::string& movedUUID) {
  // Walks the subtree breadth first, parents before children, since a child's root and depth are
  // derived from its parent's new ones. `seen` ends the walk if parent links form a loop.
  std::vector<std::string> queue = {movedUUID};
  std::set<std::string> seen = {movedUUID};
  for (size_t i = 0; i < queue.size(); ++i) {
    const Task& parent = d.tasks.at(queue[i]);
    const std::string root = parent.rootUUID;
    const int64_t depth = parent.depth + 1;
    for (auto& [id, child] : d.tasks) {
      auto p = child.fields.find("parent_uuid");
      if (p == child.fields.end() || !p->second.is_string() || p->second.get<std::string>() != queue[i]) continue;
      if (!seen.insert(id).second) continue;
      queue.push_back(id);
      // The child is already in the queue at this point, so its own children are still visited
      // even when it needs no change.
      if (child.rootUUID == root && child.depth == depth) continue;
      if (child.rootUUID != root) {
        child.rootUUID = root;
        // Numbers belong to a root, so a child that changes root gets the lowest free one there;
        // one that only changes depth keeps its number.
        child.displayID = smallestFree(d, root, id);
      }
      child.depth = depth;
      // Without a new seq, a client that has already pulled past this child would not hear of the
      // move.
      child.seq = ++d.taskSeq;
    }
  }
}

Json CloudState::taskRecord(const Task& t) const {
  auto field = [&](const char* k) -> Json {
    auto it = t.fields.find(k);
    return it == t.fields.end() ? Json(nullptr) : it->second;
  };
  // A field never pushed, or pushed as null, reads as 0 or "" where the record needs a number or a
  // text; parent, dates and points stay null, so that unset remains distinct from zero.
  auto orZero = [&](const char* k) -> Json {
    Json v = field(k);
    return v.is_null() ? Json(0) : v;
  };
  auto orEmpty = [&](const char* k) -> Json {
    Json v = field(k);
    return v.is_null() ? Json("") : v;
  };
  Json r = {{"uuid", t.uuid},
            {"hlc", t.hlc},
            {"display_id", t.displayID ? Json(*t.displayID) : Json(nullptr)},
            {"parent_uuid", field("parent_uuid")},
            {"root_uuid", t.rootUUID},
            {"depth", t.depth},
            {"sort_order", orZero("sort_order")},
            {"title", orEmpty("title")},
            {"description", orEmpty("description")},
            {"status", orZero("status")},
            {"priority", orZero("priority")},
            {"progress", orZero("progress")},
            {"star", orZero("star")},
            {"date_lock", field("date_lock")},
            {"start_date_ms", field("start_date_ms")},
            {"due_date_ms", field("due_date_ms")},
            {"completed_at_ms", field("completed_at_ms")},
            {"deleted_at_ms", field("deleted_at_ms")},
            {"created_at_ms", t.createdAtMs},
            {"updated_at_ms", t.updatedAtMs},
            {"points_centi", field("points_centi")},
            {"field_hlc", t.fieldHlc},
            {"seq", t.seq}};
  if (caps_.assignee) r["assignee_uuid"] = field("assignee_uuid");
  if (auto tags = field("tag_uuids"); tags.is_array()) r["tag_uuids"] = tags;
  if (t.purgedAtMs > 0) r["purged_at_ms"] = t.purgedAtMs;
  return r;
}

CloudState::Answer CloudState::push(Account& a, const Json& p) {
  Data& d = a.data;
  seeDevice(a, p.value("client", Json()));
  // Only a seeding or renumbering push may propose display ids; in any other push the server picks
  // them.
  const bool numbering = p.value("seed", false) || p.value("renumber", false);
  const std::set<std::string> known(caps_.fields.begin(), caps_.fields.end());
  Json accepted = Json::array(), rejected = Json::array();

  for (const Json& in : List(p, "tasks")) {
    const std::string uuid = Str(in, "uuid");
    const std::string cid = Str(in, "client_change_id");
    if (uuid.empty() || cid.empty()) {
      rejected.push_back({{"uuid", uuid.empty() ? "?" : uuid}, {"reason", "invalid_row"}});
      continue;
    }
    if (auto refused = caps_.taskRefusals.find(uuid); refused != caps_.taskRefusals.end()) {
      rejected.push_back({{"uuid", uuid}, {"reason", refused->second}});
      continue;
    }
    auto existing = d.tasks.find(uuid);
    // The same change id means the client is sending again; the stored number and seq are returned
    // and nothing changes. Only the last change id is kept per task, so an earlier one is
    // processed like a new change, and it is then up to the stamps to keep its old values from
    // winning.
    if (existing != d.tasks.end() && existing->second.changeID == cid) {  // a repeated batch
      const Task& t = existing->second;
      accepted.push_back({{"uuid", uuid}, {"display_id", t.displayID ? Json(*t.displayID) : Json(nullptr)},
                          {"seq", t.seq}, {"created", false}});
      continue;
    }
    // Works on a copy, so a row rejected below for its parent leaves the stored task untouched.
    Task t = existing != d.tasks.end() ? existing->second : Task{};
    const bool created = existing == d.tasks.end();
    const Json fields = in.value("fields", Json::object());
    const Json stamps = in.value("field_hlc", Json::object());
    const std::string rowStamp = StampText(in.value("hlc", Json()));
    for (auto it = fields.begin(); it != fields.end(); ++it) {
      if (!known.contains(it.key())) continue;
      const std::string incoming = stamps.contains(it.key()) && stamps[it.key()].is_string()
                                       ? stamps[it.key()].get<std::string>()
                                       : rowStamp;
      auto stored = t.fieldHlc.find(it.key());
      // Fields are merged one by one, so two devices that edit different fields both get through:
      // a title stamped 200.0.a replaces one stamped 100.0.b even if the stored status is at
      // 300.0.b. An equal stamp keeps the stored value.
      if (stored == t.fieldHlc.end() || CompareStamps(incoming, stored->second) > 0 ||
          !t.fields.contains(it.key())) {
        t.fields[it.key()] = it.value();
        t.fieldHlc[it.key()] = incoming;
      }
    }
    // Reads the merged parent, not the incoming one, since a newer stored parent may have won. The
    // parent has to be stored already, so within one batch it must come before its children.
    Json parent = t.fields.contains("parent_uuid") ? t.fields["parent_uuid"] : Json(nullptr);
    if (parent.is_string() && !parent.get<std::string>().empty()) {
      auto pt = d.tasks.find(parent.get<std::string>());
      if (pt == d.tasks.end()) {
        rejected.push_back({{"uuid", uuid}, {"reason", "parent_not_found"}});
        continue;
      }
      t.rootUUID = pt->second.rootUUID;
      t.depth = pt->second.depth + 1;
    } else {
      t.rootUUID = uuid;
      t.depth = 0;
    }
    t.uuid = uuid;
    t.changeID = cid;
    if (created || CompareHlc(in.value("hlc", Json()), t.hlc) > 0) t.hlc = in.value("hlc", Json());
    if (created) t.createdAtMs = Int(fields, "created_at_ms", nowMs_);
    t.updatedAtMs = Int(fields, "updated_at_ms", nowMs_);
    if (t.depth == 0) {
      t.displayID.reset();
      // The first root task accepted for the account becomes its owner root, and later roots do
      // not replace it.
      if (d.ownerRoot.empty()) d.ownerRoot = uuid;
    } else {
      const int64_t wanted = Int(in, "display_id", 0);
      // A number stays valid as long as the task stays under the same root; a former root has none
      // and gets one below.
      const bool keep = t.displayID && existing != d.tasks.end() && existing->second.rootUUID == t.rootUUID;
      // With 1 and 2 used by others, a wish for 5 is granted. A wish for 2 fails this test, as the
      // lowest free number is 3, and the task keeps its number or gets 3. With only 2 used, a wish
      // for 2 passes the test but is taken, so the task gets 1.
      if (numbering && wanted > 0 && smallestFree(d, t.rootUUID, uuid) <= wanted) {
        bool taken = false;
        for (const auto& [id, o] : d.tasks)
          if (id != uuid && o.rootUUID == t.rootUUID && o.displayID == wanted) taken = true;
        t.displayID = taken ? smallestFree(d, t.rootUUID, uuid) : wanted;
      } else if (!keep) {
        t.displayID = smallestFree(d, t.rootUUID, uuid);
      }
    }
    t.seq = ++d.taskSeq;
    // `existing` points at the row that the next line overwrites, so the comparison has to come
    // first. The children are followed only after the new root and depth are stored, because
    // followMove() reads them from there.
    const bool moved = !created && (existing->second.rootUUID != t.rootUUID || existing->second.depth != t.depth);
    d.tasks[uuid] = t;
    if (moved) followMove(d, uuid);
    accepted.push_back({{"uuid", uuid}, {"display_id", t.displayID ? Json(*t.displayID) : Json(nullptr)},
                        {"seq", t.seq}, {"created", created}});
  }

  Json out = {{"accepted", accepted}, {"rejected", rejected}, {"next_seq", d.taskSeq},
              {"field_supported", caps_.fields}};
  out["edge_supported"] = caps_.edges;
  if (caps_.edges) {
    Json ok = Json::array(), no = Json::array();
    // Edges are handled after the tasks, so one push can bring two tasks and the edge between
    // them.
    for (const Json& e : List(p, "edges")) {
      const std::string tu = Str(e, "task_uuid"), du = Str(e, "depends_on_uuid");
      if (!d.tasks.contains(tu) || !d.tasks.contains(du)) {
        no.push_back({{"task_uuid", tu}, {"depends_on_uuid", du}, {"reason", "endpoint_not_found"}});
        continue;
      }
      if (auto refused = caps_.edgeRefusals.find(tu + "|" + du); refused != caps_.edgeRefusals.end()) {
        no.push_back({{"task_uuid", tu}, {"depends_on_uuid", du}, {"reason", refused->second}});
        continue;
      }
      Edge& edge = d.edges[{tu, du}];
      // A fresh edge has seq 0 and is written whatever its stamp. An older write changes nothing
      // but is still accepted, and is answered with the seq of the stored edge. A deletion is kept
      // as a dated row, so that pulls can pass it on.
      if (edge.seq == 0 || CompareHlc(e.value("hlc", Json()), edge.hlc) > 0) {
        edge.taskUUID = tu;
        edge.dependsOnUUID = du;
        edge.type = Str(e, "type").empty() ? "FS" : Str(e, "type");
        edge.deletedAtMs = e.value("deleted", false) ? std::optional<int64_t>(nowMs_) : std::nullopt;
        edge.hlc = e.value("hlc", Json());
        edge.changeID = Str(e, "client_change_id");
        edge.seq = ++d.edgeSeq;
      }
      ok.push_back({{"task_uuid", tu}, {"depends_on_uuid", du}, {"seq", edge.seq}});
    }
    out["edge_accepted"] = ok;
    out["edge_rejected"] = no;
  }
  out["log_supported"] = caps_.logs;
  out["log_entity_supported"] = caps_.logs && caps_.logEntity;
  if (caps_.logs) {
    Json ok = Json::array(), no = Json::array();
    for (const Json& l : List(p, "change_logs")) {
      const std::string id = Str(l, "uuid");
      const std::string type = Str(l, "entity_type");
      if (id.empty() || (!caps_.logEntity && !type.empty() && type != "task")) {
        no.push_back({{"uuid", id}, {"reason", id.empty() ? "uuid_empty" : "entity_type_unsupported"}});
        continue;
      }
      Row& r = d.logs[id];
      // Logs are written once: a second push of the same uuid keeps the first content and returns
      // its seq, so a repeated batch adds nothing.
      if (r.seq == 0) r = {l, ++d.logSeq};
      ok.push_back({{"uuid", id}, {"seq", r.seq}});
    }
    out["log_accepted"] = ok;
    out["log_rejected"] = no;
  }
  out["comment_supported"] = caps_.comments;
  out["comment_entity_supported"] = caps_.comments && caps_.commentEntity;
  if (caps_.comments) {
    Json ok = Json::array(), no = Json::array();
    for (const Json& c : List(p, "comments")) {
      const std::string id = Str(c, "uuid");
      // The limit counts bytes, not characters: 1365 characters of three bytes make 4095 and pass,
      // 1366 make 4098 and are refused.
      if (Str(c, "content").size() > 4096) {
        no.push_back({{"uuid", id}, {"seq", 0}, {"accepted", false}, {"reason", "content_too_large"}});
        continue;
      }
      Row& r = d.comments[id];
      if (r.seq == 0 || CompareHlc(c.value("hlc", Json()), r.rec.value("hlc", Json())) > 0) r = {c, ++d.commentSeq};
      ok.push_back({{"uuid", id}, {"seq", r.seq}, {"accepted", true}});
    }
    out["comment_accepted"] = ok;
    out["comment_rejected"] = no;
  }
  // Merges the rows of one store by stamp. The reply holds the stored row, so a client whose row
  // was older gets the winner back, also marked accepted. If the request lacks the key, the reply
  // does too.
  auto snapshot = [&](bool on, const char* key, std::map<std::string, Json>& store, auto keyOf) {
    if (!on || !p.contains(key)) return;
    Json results = Json::array();
    for (const Json& row : List(p, key)) {
      Json& stored = store[keyOf(row)];
      if (stored.is_null() || CompareHlc(row.value("hlc", Json()), stored.value("hlc", Json())) > 0) {
        stored = row;
        if (!stored.contains("updated_at_ms")) stored["updated_at_ms"] = nowMs_;
        // One mark serves all three stores; it only rises, to the newest updated_at_ms stored.
        d.tagsMs = std::max(d.tagsMs, Int(stored, "updated_at_ms", nowMs_));
      }
      Json res = stored;
      res["accepted"] = true;
      results.push_back(res);
    }
    out[key] = results;
  };
  snapshot(caps_.tags, "tags", d.tags, [](const Json& r) { return Str(r, "uuid"); });
  snapshot(caps_.teammates, "teammates", d.teammates, [](const Json& r) { return Str(r, "uuid"); });
  snapshot(caps_.entityTags, "entity_tags", d.entityTags, [](const Json& r) {
    return Str(r, "entity_type") + "|" + Str(r, "entity_uuid") + "|" + Str(r, "tag_uuid");
  });
  return Ok(out);
}

CloudState::Answer CloudState::pull(Account& a, const Json& p) {
  Data& d = a.data;
  seeDevice(a, p.value("client", Json()));
  // A missing, zero or negative limit means 500. It applies to each channel separately, each with
  // its own cursor and has-more flag.
  const int64_t limit = Int(p, "limit", 0) > 0 ? Int(p, "limit", 0) : 500;
  Json out = Json::object();
  Json list;
  int64_t next = 0;
  bool more = false;
  Page(d.tasks, Int(p, "since_seq"), limit, [](const Task& t) { return t.seq; },
       [this](const Task& t) { return taskRecord(t); }, list, next, more);
  out["tasks"] = list;
  out["next_seq"] = next;
  out["has_more"] = more;
  out["edge_supported"] = caps_.edges;
  if (caps_.edges) {
    Page(d.edges, Int(p, "edge_since_seq"), limit, [](const Edge& e) { return e.seq; },
         [](const Edge& e) {
           return Json{{"task_uuid", e.taskUUID}, {"depends_on_uuid", e.dependsOnUUID}, {"type", e.type},
                       {"deleted_at_ms", e.deletedAtMs ? Json(*e.deletedAtMs) : Json(nullptr)},
                       {"hlc", e.hlc}, {"seq", e.seq}};
         },
         list, next, more);
    out["edges"] = list;
    out["edge_next_seq"] = next;
    out["edge_has_more"] = more;
  }
  auto rowRec = [](const Row& r) {
    Json j = r.rec;
    // The server's seq replaces whatever the client may have put in the record, since the cursors
    // count by it.
    j["seq"] = r.seq;
    return j;
  };
  out["log_supported"] = caps_.logs;
  if (caps_.logs) {
    Page(d.logs, Int(p, "log_since_seq"), limit, [](const Row& r) { return r.seq; }, rowRec, list, next, more);
    out["logs"] = list;
    out["log_next_seq"] = next;
    out["log_has_more"] = more;
  }
  out["comment_supported"] = caps_.comments;
  if (caps_.comments) {
    Page(d.comments, Int(p, "comment_since_seq"), limit, [](const Row& r) { return r.seq; }, rowRec, list, next,
         more);
    out["comments"] = list;
    out["comment_next_seq"] = next;
    out["comment_has_more"] = more;
  }
  out["log_entity_supported"] = caps_.logs && caps_.logEntity;
  out["comment_entity_supported"] = caps_.comments && caps_.commentEntity;
  out["assignee_supported"] = caps_.assignee;
  out["field_supported"] = caps_.fields;
  out["owner_root_uuid"] = d.ownerRoot;
  out["owner_task_count_supported"] = caps_.ownerTaskCount;
  if (caps_.ownerTaskCount) out["owner_task_count"] = static_cast<int64_t>(d.tasks.size());
  // Tags, teammates and entity tags have no cursor; each pull sends the full set.
  auto all = [](const std::map<std::string, Json>& m) {
    Json l = Json::array();
    for (const auto& [k, v] : m) l.push_back(v);
    return l;
  };
  out["tags_head_supported"] = caps_.tags;
  if (caps_.tags) {
    out["tags"] = all(d.tags);
    out["tags_head_ms"] = d.tagsMs;
  }
  out["teammates_supported"] = caps_.teammates;
  if (caps_.teammates) out["teammates"] = all(d.teammates);
  out["entity_tags_supported"] = caps_.entityTags;
  if (caps_.entityTags) out["entity_tags"] = all(d.entityTags);
  out["logs_purged_before_ms"] = d.logsPurgedBeforeMs;
  return Ok(out);
}

CloudState::Answer CloudState::head(Account& a) {
  const Data& d = a.data;
  // Gives the high-water marks without any rows: a client whose cursors match the four seq values
  // has nothing to pull on those channels.
  return Ok({{"task_seq", d.taskSeq},
             {"edge_seq", d.edgeSeq},
             {"log_seq", d.logSeq},
             {"comment_seq", d.commentSeq},
             {"tags_ms", d.tagsMs},
             {"head_supported", true}});
}

CloudState::Answer CloudState::renumberFinish(Account& a, const Json& p) {
  Data& d = a.data;
  int64_t cleared = 0, repaired = 0, filled = 0;
  Json repairs = Json::array();
  for (const Json& r : List(p, "roots")) {
    if (!r.is_string()) continue;
    const std::string root = r.get<std::string>();
    // The first pass frees the numbers of deleted tasks and gathers the live ones, so that the
    // second can give the freed numbers out again.
    std::vector<Task*> members;
    for (auto& [id, t] : d.tasks) {
      if (t.rootUUID != root || t.depth == 0 || t.purgedAtMs != 0) continue;
      // A deleted task gives its number back.
      if (auto del = t.fields.find("deleted_at_ms"); del != t.fields.end() && !del->second.is_null()) {
        if (t.displayID) {
          t.displayID.reset();
          t.seq = ++d.taskSeq;
          ++cleared;
        }
        continue;
      }
      members.push_back(&t);
    }
    // The lowest seq keeps a disputed number. If tasks with seq 4 and 7 both hold 1 and 2 is free,
    // the first stays 1 and the second becomes 2. The order has to be fixed before the loop, which
    // changes seq.
    std::sort(members.begin(), members.end(), [](const Task* x, const Task* y) { return x->seq < y->seq; });
    std::set<int64_t> seen;
    for (Task* t : members) {
      if (t->displayID && seen.insert(*t->displayID).second) continue;
      const bool missing = !t->displayID;
      t->displayID.reset();
      // smallestFree() also counts the numbers of members not reached yet, so a repair cannot
      // collide with them.
      t->displayID = smallestFree(d, root, t->uuid);
      seen.insert(*t->displayID);
      t->seq = ++d.taskSeq;
      if (missing) {
        ++filled;
      } else {
        ++repaired;
        repairs.push_back({{"task_uuid", t->uuid}, {"display_id", *t->displayID}});
      }
    }
  }
  return Ok({{"tombstones_cleared", cleared},
             {"duplicates_repaired", repaired},
             {"repairs", repairs},
             {"display_ids_filled", filled}});
}

CloudState::Answer CloudState::purgeLogs(Account& a, const Json& p) {
  Data& d = a.data;
  // A day is 86400000 ms, so 7 days reach back 604800000 ms. The test below is strict, and a log
  // dated exactly at the cutoff stays; one without created_at reads as 0 and counts as the oldest.
  const int64_t cutoff = nowMs_ - Int(p, "days") * 86400000;
  int64_t deleted = 0;
  for (auto it = d.logs.begin(); it != d.logs.end();) {
    if (Int(it->second.rec, "created_at") < cutoff) {
      it = d.logs.erase(it);
      ++deleted;
    } else {
      ++it;
    }
  }
  // The stored watermark does not go back: a later purge with an earlier cutoff leaves it as it
  // is, though the reply shows that call's own cutoff.
  d.logsPurgedBeforeMs = std::max(d.logsPurgedBeforeMs, cutoff);
  return Ok({{"deleted", deleted}, {"truncated", false}, {"watermark_ms", cutoff}});
}

CloudState::Answer CloudState::purgeTombstones(Account& a, const Json& p, bool async) {
  Data& d = a.data;
  const int64_t batch = Int(p, "batch", 200) > 0 ? Int(p, "batch", 200) : 200;
  int64_t demoted = 0;
  bool more = false;
  for (auto& [id, t] : d.tasks) {
    auto del = t.fields.find("deleted_at_ms");
    if (t.purgedAtMs > 0 || del == t.fields.end() || del->second.is_null()) continue;
    // Reached only when a further candidate turns up, so `truncated` means there is really more:
    // three deleted tasks with batch 2 give demoted 2 and true, and the next call takes the third
    // and gives false. Exactly two give false at once.
    if (demoted == batch) {
      more = true;
      break;
    }
    // The row is kept with a purge time and a new seq, so pulls still deliver it and clients learn
    // of the purge.
    t.purgedAtMs = nowMs_;
    t.seq = ++d.taskSeq;
    ++demoted;
  }
  Json result = {{"attachment_rows", 0}, {"demoted", demoted}, {"truncated", more}};
  if (!async) return Ok(result);
  const std::string job = newId("job-");
  // The work is finished by now; the record is stored so that Job.Status can return it.
  d.jobs[job] = {{"job_uuid", job},       {"kind", "purge_tombstones"}, {"status", 2},
                 {"progress_done", demoted}, {"progress_total", demoted}, {"result", result},
                 {"last_error", ""},      {"created_at", nowMs_},     {"updated_at", nowMs_}};
  return Ok({{"job_uuid", job}, {"reused", false}});
}

}  // namespace vostrel::fakes
