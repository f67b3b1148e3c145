/*
 * Binds the core's exports through a symbol lookup and checks both outcomes: every listed name is
 * required, while one may be absent. The negative cases wrap the process's own lookup so that a
 * single name resolves to null.
 */
#include "app/core_bridge/core_bindings.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "app/platform/platform_shim.h"

namespace vostrel::app {
namespace {

// The process's own symbols, minus one name.
SymbolLookup without(const char* hidden) {
  // The lambda keeps the raw pointer rather than a copy of the text, so the name must outlive the
  // lookup. String literals do.
  auto process = platform::loadCoreLibrary();
  return
      [process, hidden](const char* name) -> void* { return std::strcmp(name, hidden) == 0 ? nullptr : process(name); };
}

TEST(CoreBindingsTest, BindsEveryExportOfTheCoreInTheProcess) {
  auto b = bindCoreExports(platform::loadCoreLibrary());
  ASSERT_TRUE(b.has_value()) << b.error().text();
  EXPECT_NE(b->coreInit, nullptr);
  EXPECT_NE(b->initLogSink, nullptr);
  EXPECT_NE(b->logWrite, nullptr);
}

class MissingExportTest : public ::testing::TestWithParam<const char*> {};

TEST_P(MissingExportTest, AMissingExportIsFatalAndNamed) {
  auto b = bindCoreExports(without(GetParam()));
  ASSERT_FALSE(b.has_value());
  EXPECT_NE(b.error().text().find(GetParam()), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Exports, MissingExportTest,
                         ::testing::Values("CoreInit", "RPCCall", "CoreClose", "InitLogFile", "CoreSetEventCallback",
                                           "FreeString", "LogWrite", "CoreSetFlavor", "CoreSetClientInfo",
                                           "CoreSetDeviceModel", "CoreDefaultDBPath"));

// InitLogSink is optional: binding succeeds and leaves a null pointer, which a caller has to test
// before calling.
TEST(CoreBindingsTest, AnOlderCoreWithoutTheEarlyLogSinkStillBinds) {
  auto b = bindCoreExports(without("InitLogSink"));
  ASSERT_TRUE(b.has_value());
  EXPECT_EQ(b->initLogSink, nullptr);
}

}  // namespace
}  // namespace vostrel::app
