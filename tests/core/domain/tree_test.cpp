/*
 * Checks how a flat list of tasks is turned into nested nodes through depth and parent UUID. Node
 * builds the input, and Uuids gives sorted names so that the checks do not depend on the order of
 * siblings or roots. A node whose parent is absent from the input is a root, whatever its depth.
 */
#include <gtest/gtest.h>

#include "core/domain/task.h"
#include "tests/core/domain/common.h"

namespace vostrel::domain {
namespace {


TaskNode Node(std::string uuid, int64_t depth, std::optional<std::string> parent = std::nullopt) {
  TaskNode n;
  n.UUID = std::move(uuid);
  n.Depth = depth;
  n.ParentTaskUUID = std::move(parent);
  return n;
}

std::vector<std::string> Uuids(const std::vector<TaskNode>& nodes) {
  std::vector<std::string> out;
  for (const auto& n : nodes) out.push_back(n.UUID);
  std::sort(out.begin(), out.end());
  return out;
}

TEST(BuildNestedTree, EmptyInputGivesAnEmptyList) {
  const auto out = BuildNestedTree(kCtx, {});
  EXPECT_TRUE(out.empty());
  // The empty result is written as a list, not as null.
  EXPECT_EQ(model::ToJsonText(out), "[]");
}

// Children are held by value, so a1 has to be inside a before a goes into root; placed the other
// way round, root would hold an a without a1.
TEST(BuildNestedTree, NestsDeepestFirstSoGrandchildrenArrive) {
  const auto out = BuildNestedTree(kCtx, {Node("root", 0), Node("a", 1, "root"), Node("b", 1, "root"),
                                          Node("a1", 2, "a"), Node("orphan", 3, "gone")});
  ASSERT_EQ(Uuids(out), (std::vector<std::string>{"orphan", "root"}));
  // Either root may come first, so the node is picked by name.
  const TaskNode& root = out[0].UUID == "root" ? out[0] : out[1];
  ASSERT_EQ(Uuids(root.Children), (std::vector<std::string>{"a", "b"}));
  const TaskNode& a = root.Children[0].UUID == "a" ? root.Children[0] : root.Children[1];
  ASSERT_EQ(a.Children.size(), 1u);
  EXPECT_EQ(a.Children[0].UUID, "a1");
}

TEST(BuildNestedTree, ChildWithoutItsParentIsARoot) {
  const auto out = BuildNestedTree(kCtx, {Node("c", 2, "missing"), Node("root", 0)});
  EXPECT_EQ(Uuids(out), (std::vector<std::string>{"c", "root"}));
  for (const auto& n : out) EXPECT_TRUE(n.Children.empty());
}

TEST(BuildNestedTree, DuplicateUuidOnlyTheLaterTakesChildren) {
  // Both copies of "p" have depth 0, so their order after the sort is either;
  // exactly one of them receives the child and both stay roots.
  const auto out = BuildNestedTree(kCtx, {Node("p", 0), Node("p", 0), Node("k", 1, "p")});
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[0].Children.size() + out[1].Children.size(), 1u);
}

}  // namespace
}  // namespace vostrel::domain
