/*
 * Tests the repositories for users and for their login bindings on one shared database. A missing
 * user is reported as ErrNotFound, whereas a missing binding is a successful result holding an
 * empty optional, so binding lookups are checked in two steps. A binding is identified by its
 * provider and open id; writing it again for the same user refreshes it, and writing it for
 * another user is refused.
 */
#include "core/repository/sqlite/people/user_repo.h"

#include <gtest/gtest.h>

#include "core/repository/errors.h"
#include "tests/core/repository/sqlite/people/fixture.h"

namespace vostrel::sqlite {
namespace {

using domain::User;
using domain::UserBinding;

class Users : public testing::PeopleDb {
 protected:
  void SetUp() override {
    PeopleDb::SetUp();
    users_ = std::make_unique<UserRepo>(db_);
    bindings_ = std::make_unique<UserBindingRepo>(db_);
  }
  // Create receives u itself and fills in its id and times, so the returned object carries values
  // the caller never set.
  User create(std::string uuid, std::string name, std::string accountType = "") {
    User u;
    u.UUID = std::move(uuid);
    u.Name = std::move(name);
    u.AccountType = std::move(accountType);
    EXPECT_TRUE(users_->Create(ctx(), u));
    return u;
  }
  // Builds a binding whose union id and avatar follow from the open id and nickname. Its three
  // times are fixed at 1000, far from the fixture's clock, so a changed time is easy to spot.
  static UserBinding wechat(std::string uuid, std::string user, std::string openID, std::string nickname) {
    UserBinding b;
    b.UUID = std::move(uuid);
    b.UserUUID = std::move(user);
    b.Provider = "wechat";
    b.OpenID = std::move(openID);
    // Uses b.OpenID and not the parameter, which has been moved from by now.
    b.UnionID = "union-" + b.OpenID;
    b.Nickname = std::move(nickname);
    b.AvatarURL = "https://img.example/" + b.Nickname;
    b.BoundAt = 1000;
    b.CreatedAt = 1000;
    b.UpdatedAt = 1000;
    return b;
  }
  std::unique_ptr<UserRepo> users_;
  std::unique_ptr<UserBindingRepo> bindings_;
};

TEST_F(Users, EmptyTableHasNoFirstUserAndLogsNothing) {
  auto first = users_->GetFirst(ctx());
  ASSERT_FALSE(first);
  EXPECT_TRUE(first.error().is(repository::ErrNotFound));
  auto byUUID = users_->GetByUUID(ctx(), "u-1");
  ASSERT_FALSE(byUUID);
  EXPECT_TRUE(byUUID.error().is(repository::ErrNotFound));
  // Finding nothing is an ordinary answer for a reader and must not fill the log.
  EXPECT_EQ(logs_->size(), 0u);
}

TEST_F(Users, CreateFillsIdTimesAndLocalAccountTypeAndTheOldestComesFirst) {
  const User a = create("u-a", "阿明");
  const User b = create("u-b", "Bo", "cloud");
  EXPECT_GT(a.ID, 0);
  EXPECT_GT(b.ID, a.ID);
  EXPECT_EQ(a.CreatedAt, now());
  EXPECT_EQ(a.UpdatedAt, now());

  auto first = users_->GetFirst(ctx());
  ASSERT_TRUE(first);
  EXPECT_EQ(first->UUID, "u-a");
  // The empty account type passed for "u-a" was stored as "local"; a given one, such as "cloud"
  // below, is kept.
  EXPECT_EQ(first->AccountType, "local");
  auto got = users_->GetByUUID(ctx(), "u-b");
  ASSERT_TRUE(got);
  EXPECT_EQ(got->Name, "Bo");
  EXPECT_EQ(got->AccountType, "cloud");

  User dup;
  dup.UUID = "u-a";
  dup.Name = "again";
  ASSERT_FALSE(users_->Create(ctx(), dup));
  EXPECT_EQ(logs_->with("user_repo create failed").size(), 1u);
}

TEST_F(Users, UpdateNameRenamesOrReportsAMissingUser) {
  create("u-a", "old");
  // Without this step the update time would equal the creation time, and the check on it would
  // pass even if nothing had been written.
  advance(5000);
  ASSERT_TRUE(users_->UpdateName(ctx(), "u-a", "new"));
  auto got = users_->GetByUUID(ctx(), "u-a");
  ASSERT_TRUE(got);
  EXPECT_EQ(got->Name, "new");
  EXPECT_EQ(got->UpdatedAt, now());

  auto st = users_->UpdateName(ctx(), "nobody", "x");
  ASSERT_FALSE(st);
  EXPECT_TRUE(st.error().is(repository::ErrNotFound));
}

TEST_F(Users, RebindingTheSameLoginRefreshesOnlyItsProfileFields) {
  ASSERT_TRUE(bindings_->Upsert(ctx(), wechat("b-1", "u-a", "open-1", "Amy")));
  // Same user, provider and open id, but a new uuid and new times. The stored row keeps its uuid,
  // bound and created times; the union id, nickname, avatar and update time are taken over.
  UserBinding again = wechat("b-2", "u-a", "open-1", "Amy Li");
  again.UnionID = "union-new";
  again.BoundAt = 9000;
  again.CreatedAt = 9000;
  again.UpdatedAt = 9000;
  ASSERT_TRUE(bindings_->Upsert(ctx(), again));

  auto got = bindings_->GetByUserAndProvider(ctx(), "u-a", "wechat");
  ASSERT_TRUE(got);
  ASSERT_TRUE(got->has_value());
  const UserBinding& b = **got;
  EXPECT_EQ(b.UUID, "b-1");
  EXPECT_EQ(b.BoundAt, 1000);
  EXPECT_EQ(b.CreatedAt, 1000);
  EXPECT_EQ(b.UpdatedAt, 9000);
  EXPECT_EQ(b.UnionID, "union-new");
  EXPECT_EQ(b.Nickname, "Amy Li");
  EXPECT_EQ(b.AvatarURL, "https://img.example/Amy Li");
  EXPECT_EQ(count("SELECT COUNT(*) FROM user_bindings"), 1);
}

TEST_F(Users, LoginBoundToAnotherUserIsRefusedAndLeftAsItWas) {
  ASSERT_TRUE(bindings_->Upsert(ctx(), wechat("b-1", "u-a", "open-1", "Amy")));
  logs_->clear();
  // The login already belongs to "u-a". The refusal must leave that binding unchanged, including
  // its update time, and create none for "u-b".
  auto st = bindings_->Upsert(ctx(), wechat("b-2", "u-b", "open-1", "Intruder"));
  ASSERT_FALSE(st);
  EXPECT_TRUE(st.error().is(repository::ErrBindingOwnedByOtherUser));
  EXPECT_EQ(logs_->with("user_binding_repo upsert failed").size(), 1u);

  auto first = bindings_->GetByUserAndProvider(ctx(), "u-a", "wechat");
  ASSERT_TRUE(first && first->has_value());
  EXPECT_EQ((*first)->Nickname, "Amy");
  EXPECT_EQ((*first)->UpdatedAt, 1000);
  auto second = bindings_->GetByUserAndProvider(ctx(), "u-b", "wechat");
  ASSERT_TRUE(second);
  EXPECT_FALSE(second->has_value());

  // The same open id under another provider is another login.
  UserBinding other = wechat("b-3", "u-b", "open-1", "Bo");
  other.Provider = "apple";
  EXPECT_TRUE(bindings_->Upsert(ctx(), other));
}

TEST_F(Users, DeleteRemovesTheUsersBindingsOfOneProviderOnly) {
  ASSERT_TRUE(bindings_->Upsert(ctx(), wechat("b-1", "u-a", "open-1", "Amy")));
  UserBinding apple = wechat("b-2", "u-a", "open-2", "Amy");
  apple.Provider = "apple";
  ASSERT_TRUE(bindings_->Upsert(ctx(), apple));

  ASSERT_TRUE(bindings_->DeleteByUserAndProvider(ctx(), "u-a", "wechat"));
  // Deleting again, with nothing left to delete, still succeeds. The binding of the other provider
  // is not affected.
  ASSERT_TRUE(bindings_->DeleteByUserAndProvider(ctx(), "u-a", "wechat"));
  EXPECT_FALSE(bindings_->GetByUserAndProvider(ctx(), "u-a", "wechat")->has_value());
  EXPECT_TRUE(bindings_->GetByUserAndProvider(ctx(), "u-a", "apple")->has_value());
}

}  // namespace
}  // namespace vostrel::sqlite
