#pragma once

#include <QDateTime>
#include <QString>

#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>

#include "app/support/name_sort.h"

namespace vostrel::app {

// The colour of a member: FNV-1a over the UTF-16 units of the uuid, masked to 31 bits after
// every step, picking one of ten colours.
std::string memberColorHex(const QString& uuid);

// A teammate that tasks can be assigned to.
class Teammate : public SortableByName {
 public:
  static Teammate fromJson(const nlohmann::json& map);

  const std::string& uuid() const { return uuid_; }
  const std::string& nickname() const { return nickname_; }
  const std::string& email() const { return email_; }
  const std::string& phone() const { return phone_; }
  const std::string& remark() const { return remark_; }
  const std::string& accountId() const { return accountId_; }
  const std::optional<QDateTime>& lastUsedAt() const { return lastUsedAt_; }
  std::int64_t taskCount() const { return taskCount_; }
  double workloadPoints() const { return workloadPoints_; }
  const std::string& pinyinFull() const { return pinyinFull_; }
  const std::string& pinyinInitials() const { return pinyinInitials_; }
  // The account id, or the nickname when there is none.
  const std::string& displayId() const { return accountId_.empty() ? nickname_ : accountId_; }
  const std::string& sortName() const override { return displayId(); }
  const std::string& sortKey() const override { return sortKey_; }
  std::string colorHex() const { return memberColorHex(QString::fromStdString(uuid_)); }

 private:
  std::string uuid_;
  std::string nickname_;
  std::string email_;
  std::string phone_;
  std::string remark_;
  std::string accountId_;
  std::optional<QDateTime> lastUsedAt_;
  std::int64_t taskCount_ = 0;
  double workloadPoints_ = 0.0;
  std::string sortKey_;
  std::string pinyinFull_;
  std::string pinyinInitials_;
};

}  // namespace vostrel::app
