/*
 * Checks the exact JSON text of the sync records and the reading of that text back into them. The
 * write test compares whole strings, so a renamed, moved, added or dropped key fails it. The read
 * test covers null, missing keys and numbers that do not fit their field.
 */
#include "core/meta/wire.h"

#include <gtest/gtest.h>

namespace vostrel::meta {
namespace {

TEST(WireJson, FragmentsWriteTheirKeysInOrder) {
  ChangeLogComb cl;
  cl.UUID = "c1";
  cl.TaskUUID = "t1";
  cl.Changes = model::OJson::parse(R"([{"field":"title","old":"a","new":"b"}])");
  cl.CreatedAt = 7;

  CommentComb cm;
  cm.UUID = "m1";
  cm.TaskUUID = "t1";
  cm.Content = "hi";

  // Neither string gets a key here: the expected text holds nothing but accepted.
  Verdict v{false, "", "db locked"};
  TagComb tag;
  tag.UUID = "g1";
  tag.Name = "work";
  TeammateComb mate;
  mate.UUID = "p1";
  // Assigned although empty, because the expected text carries account_id as "" rather than
  // leaving the key out.
  mate.AccountID = "";

  struct Case {
    const char* name;
    std::string got;
    const char* want;
  };
  // Fields left untouched above show their unset form: source stays as "", while the unset
  // deletion time of a tag is written as null.
  const Case cases[] = {
      {"change log keeps empty operator and platform", model::ToJsonText(cl),
       R"({"uuid":"c1","task_uuid":"t1","changes":[{"field":"title","old":"a","new":"b"}],"source":"","operator":"","platform":"","created_at":7})"},
      {"comment omits entity keys", model::ToJsonText(cm),
       R"({"uuid":"m1","task_uuid":"t1","content":"hi","edit_count":0,"deleted":false,"hlc":{"ms":0,"counter":0,"node":""}})"},
      {"verdict never shows its cause", model::ToJsonText(v), R"({"accepted":false})"},
      {"live tag has a null deletion", model::ToJsonText(tag),
       R"({"uuid":"g1","name":"work","color":"","deleted_at_ms":null,"hlc":{"ms":0,"counter":0,"node":""}})"},
      {"teammate account id present but empty", model::ToJsonText(mate),
       R"({"uuid":"p1","nickname":"","email":"","phone":"","remark":"","account_id":"","hlc":{"ms":0,"counter":0,"node":""}})"},
      {"edge key", model::ToJsonText(EdgeKey{"a", "b"}), R"({"task_uuid":"a","depends_on_uuid":"b"})"},
      {"timestamps", model::ToJsonText(Timestamps{1, 2}), R"({"created_at_ms":1,"updated_at_ms":2})"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.got, c.want) << c.name;
}

TEST(WireJson, ReadsCombsBack) {
  auto comb = model::FromJsonText<EntityTagComb>(
      R"({"entity_type":"task","entity_uuid":"e","tag_uuid":"g","deleted_at_ms":5,"hlc":{"ms":3,"counter":1,"node":"n"}})");
  ASSERT_TRUE(comb) << comb.error().message();
  EXPECT_EQ(comb->DeletedAtMS, 5);
  EXPECT_EQ(comb->HLC, (HLCStamp{3, 1, "n"}));

  // An explicit null is valid input for the deletion time and reads as no value, which means the
  // tag is live.
  auto reset = model::FromJsonText<TagComb>(R"({"uuid":"g","deleted_at_ms":null})");
  ASSERT_TRUE(reset);
  EXPECT_FALSE(reset->DeletedAtMS.has_value());

  // Keys absent from the text are no error. The nested array is kept as JSON and dumps back
  // unchanged.
  auto cl = model::FromJsonText<ChangeLogComb>(R"({"uuid":"c","changes":[{"field":"x"}],"operator":"ai"})");
  ASSERT_TRUE(cl);
  EXPECT_EQ(cl->Changes.dump(), R"([{"field":"x"}])");
  EXPECT_EQ(cl->Operator, "ai");

  EXPECT_FALSE(model::FromJsonText<CommentComb>(R"({"edit_count":"three"})"));
  // A fraction is refused rather than rounded to 1 or 2.
  EXPECT_FALSE(model::FromJsonText<CommentComb>(R"({"edit_count":1.5})"));
  // The counter is 32 bits wide: a larger number is refused, not cut.
  EXPECT_FALSE(model::FromJsonText<HLCStamp>(R"({"counter":4294967296})"));
  // This is 2^64 - 1, beyond the signed 64-bit range. Wrapped, it would turn into -1.
  EXPECT_FALSE(model::FromJsonText<HLCStamp>(R"({"ms":18446744073709551615})"));
  // The lowest 32-bit value is still in range, so the limit must not be drawn one too tight.
  EXPECT_EQ(model::FromJsonText<HLCStamp>(R"({"counter":-2147483648})")->Counter, -2147483648);
}

}  // namespace
}  // namespace vostrel::meta
