// A chat engine over the real task services and stores, with a scripted provider.
#pragma once

#include <memory>

#include "core/repository/sqlite/task/stamped_writes.h"
#include "core/service/assistant/chat_engine.h"
#include "core/service/export_service.h"
#include "core/service/tag_service.h"
#include "core/service/task_service.h"
#include "tests/core/service/assistant/ai_fixture.h"

namespace vostrel::service::testing {

// Each test gets its own engine with one open session, and works through send, chatInput or the
// engine itself.
class EngineFixture : public AIFixture {
 protected:
  void SetUp() override {
    AIFixture::SetUp();
    withKey();
    tasks = std::make_shared<TaskService>(taskRepo_, tagRepo_, settings_);
    tasks->SetSyncWrites(ctx(), std::make_shared<sqlite::StampedTaskWrites>(taskRepo_, commentRepo_));
    tags = std::make_shared<TagService>(TagService::Deps{taskRepo_, tagRepo_, settings_, nullptr, nullptr});
    exports = std::make_shared<ExportService>(taskRepo_, tagRepo_, commentRepo_);
    sessions = std::make_shared<sqlite::SessionRepo>(db_);
    // The deps take the service pointers as they stand here, so tasks, tags, sessions and exports
    // have to be made first.
    engine = std::make_shared<ChatEngine>(
        ChatEngineDeps{ai, tasks, tags, taskRepo_, chatRepo, sessions, exports, 10});
    auto s = engine->CreateSession(ctx(), "", "");
    // A failed creation leaves session at 0 and does not stop the test.
    session = s ? s->ID : 0;
  }
  domain::ChatResponse send(std::string_view text, std::vector<domain::Segment> segs = {},
                            std::string intent = "") {
    base::Ctx c = ctx();
    // The intent travels in the context under kStepIntentKey, not in the text, so a button press
    // can be played with an empty message.
    if (!intent.empty()) c = c.withValue(std::string(kStepIntentKey), intent);
    auto r = engine->Process(c, session, text, segs);
    EXPECT_TRUE(r.has_value());
    // A failed turn is recorded by the check above, then answered with an empty response so the
    // caller's own checks still run.
    return r ? *r : domain::ChatResponse{};
  }
  // The user message of the n-th chat request.
  std::string chatInput(size_t n) {
    // n counts from zero over the whole test, continuations and follow-up calls included.
    auto reqs = provider->requests("chat");
    if (n >= reqs.size()) return "<no request>";
    return reqs[n].body["messages"].back()["content"];
  }
  static domain::Segment textSeg(std::string t) {
    domain::Segment s;
    s.Type = "text";
    s.Text = std::move(t);
    return s;
  }

  std::shared_ptr<TaskService> tasks;
  std::shared_ptr<TagService> tags;
  std::shared_ptr<ExportService> exports;
  std::shared_ptr<sqlite::SessionRepo> sessions;
  std::shared_ptr<ChatEngine> engine;
  int64_t session = 0;
};

}  // namespace vostrel::service::testing
