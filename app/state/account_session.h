#pragma once

#include <optional>
#include <string>

#include "app/models/account.h"
#include "app/state/state.h"
#include "app/state/sync_client.h"

namespace vostrel::app {

class AccountFacade;
class CoreService;

// The signed-in cloud account, or none. A login switches to the account's database and opens
// the next main navigation on the profile tab; a logout switches back. Methods never show a
// loading state; a failing one leaves the state as the core holds it.
class AccountSessionNotifier final : public StateNode {
 public:
  static constexpr int kProfileTab = 3;

  AccountSessionNotifier(AccountFacade& account, SyncClient& sync, std::optional<int>& pendingInitialTab);

  const AsyncValue<std::optional<AccountSession>>& state() const { return state_; }
  Future<Unit> build();

  Future<std::int64_t> sendLoginCode(const std::string& email);
  Future<Unit> login(const std::string& email, const std::string& code);
  // False for a WeChat identity with no account yet (the caller offers registration).
  Future<bool> wechatLogin(const std::string& code, const std::string& intent);
  Future<Unit> mockLogin(const std::string& accountUuid);
  Future<std::int64_t> sendBindCode(const std::string& email);
  Future<AccountSession> bindEmail(const std::string& email, const std::string& code);
  Future<AccountSession> updateName(const std::string& name);
  Future<Unit> logout();

 private:
  Future<Unit> enter(const AccountSession& session);
  // After a failed switch: show what the core now holds, then pass the failure on.
  void rereadThenFail(Promise<Unit> done, CoreError error);
  void setData(std::optional<AccountSession> session);

  AccountFacade& account_;
  SyncClient& sync_;
  std::optional<int>& pendingInitialTab_;
  AsyncValue<std::optional<AccountSession>> state_;
};

// The local owner user of the database and its renaming.
class CurrentUserNotifier final : public StateNode {
 public:
  explicit CurrentUserNotifier(AccountFacade& account) : account_(account) {}
  const AsyncValue<User>& state() const { return state_; }
  Future<Unit> build();
  Future<Unit> updateName(const std::string& name);

 private:
  AccountFacade& account_;
  AsyncValue<User> state_;
  // Numbers the reads; an answer of an older read than the newest changes nothing.
  int load_ = 0;
};

// The account's APP keys. A failing call leaves the list as it was.
class AppSecretNotifier final : public StateNode {
 public:
  explicit AppSecretNotifier(AccountFacade& account) : account_(account) {}
  const AsyncValue<AppSecretState>& state() const { return state_; }
  Future<Unit> build();
  // Drops the list and loads it again.
  Future<Unit> refresh();
  Future<Unit> generate();
  Future<Unit> reset();
  // The answer becomes the list at once, without a loading phase.
  Future<Unit> revoke(const std::string& uuid);

 private:
  AccountFacade& account_;
  AsyncValue<AppSecretState> state_;
  // Numbers the list loads; an answer of an older load than the newest changes nothing.
  int load_ = 0;
};

// The account's client devices for the devices screen; a reply that is not a map is an empty list.
class ClientDeviceService {
 public:
  explicit ClientDeviceService(CoreService& core) : core_(core) {}
  Future<ClientDeviceList> list() const;

 private:
  CoreService& core_;
};

}  // namespace vostrel::app
