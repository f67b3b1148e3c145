// The display side of an assignee change: the teammate's display text with a
// member reference, or "未指派" when there is no assignee.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/domain/comment.h"

namespace vostrel::service {

inline constexpr std::string_view kUnassignedText = "未指派";

struct AssigneeSide {
  std::string Text;
  std::vector<domain::Segment> Segments;
};

// With both a name and a uuid: the name and one "member_ref" segment;
// otherwise the name (or "未指派" when empty) without segments.
[[nodiscard]] AssigneeSide AssigneeRefSide(std::string_view name, std::string_view uuid);

}  // namespace vostrel::service
