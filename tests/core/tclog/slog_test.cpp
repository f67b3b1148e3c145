/*
 * Checks how SLogger turns a loose argument list into keyed attributes, using a handler that
 * stores each record in a vector owned by the test. The handler's level filter decides whether a
 * record arrives at all.
 */
#include "core/tclog/slog.h"

#include <gtest/gtest.h>

namespace vostrel::tclog {
namespace {

struct Secret {
  std::string token;
};
// Its output stands in for the struct, so the token stays out of the attribute.
std::string LogValue(const Secret&) {
  return "Secret{<redacted>}";
}

// Holds a bare pointer, so the vector must outlive the handler and its WithAttrs copies.
class CapturingHandler final : public Handler {
 public:
  explicit CapturingHandler(std::vector<Record>* out) : out_(out) {}
  bool Enabled(int level) const override { return level >= LevelInfo; }
  void Handle(const base::Ctx&, const Record& r) const override { out_->push_back(r); }
  std::shared_ptr<const Handler> WithAttrs(std::vector<Attr>) const override {
    return std::make_shared<CapturingHandler>(out_);
  }

 private:
  std::vector<Record>* out_;
};

TEST(SLogger, PairsKeysAndMarksBadKeys) {
  std::vector<Record> got;
  SLogger log(std::make_shared<CapturingHandler>(&got), base::Ctx::Background());
  // Strings take the next argument as value, and Any is already a pair. The 7 is no key and "tail"
  // has no value left, so both get the marker.
  log.Info("m", "n", 1, "ok", true, Any("x", 2.5), 7, "tail");
  ASSERT_EQ(got.size(), 1u);
  const auto& a = got[0].attrs;
  ASSERT_EQ(a.size(), 5u);
  EXPECT_EQ(a[0].key, "n");
  EXPECT_EQ(a[1].key, "ok");
  EXPECT_EQ(a[2].key, "x");
  EXPECT_EQ(a[3].key, "!BADKEY");
  EXPECT_EQ(base::FormatValue(a[3].value), "7");
  EXPECT_EQ(a[4].key, "!BADKEY");
  EXPECT_EQ(base::FormatValue(a[4].value), "tail");
  EXPECT_GT(got[0].line, 0u);
}

TEST(SLogger, DisabledLevelBuildsNothing) {
  std::vector<Record> got;
  SLogger log(std::make_shared<CapturingHandler>(&got), base::Ctx::Background());
  log.Debug("hidden");
  EXPECT_TRUE(got.empty());
}

TEST(SLogger, SecretTypesLogTheirRedactedForm) {
  std::vector<Record> got;
  SLogger log(std::make_shared<CapturingHandler>(&got), base::Ctx::Background());
  log.Error("login", "session", Secret{"tok-123"});
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(base::FormatValue(got[0].attrs[0].value), "Secret{<redacted>}");
}

}  // namespace
}  // namespace vostrel::tclog
