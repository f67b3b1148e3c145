/*
 * Pins down how errors keep their identity while messages are added around them. A named kind is
 * matched through the chain of wrapped causes, never by comparing text, and a code set on an inner
 * error shows through until an outer one replaces it. Result values carry the same errors as
 * return values.
 */
#include "core/base/error.h"

#include <gtest/gtest.h>

#include "core/base/gofmt.h"

namespace vostrel::base {
namespace {

// Calling a kind makes an Error of it; is() accepts either the kind or such an Error.
constexpr ErrorKind ErrTestMissing{"test record missing"};
constexpr ErrorKind ErrTestOther{"other"};

TEST(Error, NamedErrorMatchesThroughWrapping) {
  Error base = ErrTestMissing();
  Error once = Errorf("load task %s: %w", "u1", base);
  Error twice = once.wrap("service");
  EXPECT_EQ(twice.message(), "service: load task u1: test record missing");
  EXPECT_TRUE(twice.is(ErrTestMissing));
  EXPECT_FALSE(twice.is(ErrTestOther));
  EXPECT_TRUE(twice.is(ErrTestMissing()));
}

TEST(Error, SameMessageWithoutKindIsNotANamedMatch) {
  Error plain("test record missing");
  EXPECT_FALSE(plain.is(ErrTestMissing));
}

// With %v the cause is only printed, so the text matches but the link to the kind is lost; %w
// keeps both.
TEST(Error, ValueVerbDoesNotWrap) {
  Error e = Errorf("ctx: %v", ErrTestMissing());
  EXPECT_EQ(e.message(), "ctx: test record missing");
  EXPECT_FALSE(e.is(ErrTestMissing));
}

TEST(Error, MultipleWrappedCausesAllMatch) {
  Error e = Errorf("%w + %w", ErrTestMissing(), ErrTestOther());
  EXPECT_TRUE(e.is(ErrTestMissing));
  EXPECT_TRUE(e.is(ErrTestOther));
}

TEST(Error, FullWidthColonWrapping) {
  Error e = Error("disk full").wrapZh("保存失败");
  EXPECT_EQ(e.message(), "保存失败：disk full");
  EXPECT_EQ(e.cause()->message(), "disk full");
}

TEST(Error, CodeIsInheritedFromFirstCauseUnlessSet) {
  Error inner = Error("bad").withCode("INVALID_PARAMS");
  Error outer = inner.wrap("decode");
  EXPECT_EQ(outer.code(), "INVALID_PARAMS");
  // Sets the code on outer itself, so the inherited one no longer shows.
  outer.withCode("INTERNAL");
  EXPECT_EQ(outer.code(), "INTERNAL");
}

TEST(Error, ExpectedCarriesError) {
  auto f = [](bool ok) -> Result<int> {
    if (!ok) return Fail(ErrTestMissing());
    return 7;
  };
  EXPECT_EQ(*f(true), 7);
  // ASSERT ends the test here on failure, because error() may only be read when there is no value.
  ASSERT_FALSE(f(false).has_value());
  EXPECT_TRUE(f(false).error().is(ErrTestMissing));
}

}  // namespace
}  // namespace vostrel::base
