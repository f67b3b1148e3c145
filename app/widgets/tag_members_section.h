#pragma once

#include <QWidget>

#include <functional>
#include <string>
#include <vector>

#include "app/models/teammate.h"

// The tag edit screen's "成员" section: the teammates carrying the tag, or a hint why there are
// none. It shows what its owner gives it and keeps no state.
namespace vostrel::app {

enum class TagMembersLoadState { loading, ok, failed };
std::string toString(TagMembersLoadState state);

struct TagMembersData {
  std::vector<Teammate> teammates;
  std::vector<std::string> memberUuids;
  std::function<void(const Teammate&)> onTeammateTap;
  TagMembersLoadState loadState = TagMembersLoadState::loading;
  std::function<void()> onRetry;
};

class TagMembersSection final : public QWidget {
  Q_OBJECT
 public:
  explicit TagMembersSection(TagMembersData data, QWidget* parent = nullptr);
  // Rebuilt whenever the owner's data changes.
  void setData(TagMembersData data);

 private:
  void rebuild();

  TagMembersData data_;
  QWidget* body_ = nullptr;
};

}  // namespace vostrel::app
