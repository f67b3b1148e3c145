// The Inbox root's recorded identity: the refusals of the tree repairs that
// need a trusted identity, its state as the interface shows it, and the result
// of moving stray roots under the Inbox.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/error.h"

namespace vostrel::service {

inline constexpr base::ErrorKind ErrInboxIdentityMissing{"根身份缺失：无法确定要修哪棵树，已跳过（未改动任何数据）"};
inline constexpr base::ErrorKind ErrInboxIdentityNotLiveRoot{"根身份不是活根：修它会改错树，已跳过（未改动任何数据）"};
inline constexpr base::ErrorKind ErrInboxIdentityNotObserved{
    "根身份是兜底认领的（非观察所得）：修它会改错树，已跳过（未改动任何数据）"};

inline constexpr std::string_view kInboxUUIDKey = "inbox_task_uuid";
inline constexpr std::string_view kInboxSourceKey = "inbox_identity_source";

inline constexpr std::string_view kInboxStateMissing = "missing";
inline constexpr std::string_view kInboxStateNotLiveRoot = "not_live_root";
inline constexpr std::string_view kInboxStateOK = "ok";
inline constexpr std::string_view kInboxStateClaimed = "claimed";

struct InboxIdentityState {
  std::string UUID;   // the recorded uuid; empty when "missing"
  std::string State;  // one of the four states above
};

// A stray root left where it was, and why.
struct OrphanRefusal {
  std::string UUID;
  std::string Reason;
};

// Roots moved under the Inbox before the loop ended, the roots refused (their
// subtree would leave the tree's level limit), and the failure that stopped
// the loop, if any (the moves before it stay done).
struct OrphanReparent {
  int64_t Moved = 0;
  std::vector<OrphanRefusal> Refused;
  base::Status Status;
};

}  // namespace vostrel::service
