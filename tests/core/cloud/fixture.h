// A fake cloud on loopback that the client is pointed at for one test.
#pragma once

#include <gtest/gtest.h>

#include "core/cloud/rpc.h"
#include "tests/fakes/cloud/fake_cloud.h"

namespace vostrel::cloud::testing {

class CloudTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(fake.start());
    SetTestEndpoint(fake.url());
    SetFlavor(ctx, "prod");
  }
  void TearDown() override {
    SetTestEndpoint("");
    SetFlavor(ctx, "");
    fake.stop();
  }

  base::Ctx ctx = base::Ctx::Background();
  fakes::FakeCloud fake;
};

}  // namespace vostrel::cloud::testing
