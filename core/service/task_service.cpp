/*
 * Wires the task service together: the constructor builds the change-log and cloud-push helpers,
 * and the setters attach the remaining collaborators. The setters take no lock here, so a call
 * during a request could race with its reads.
 */
#include "core/service/task_service.h"

#include <utility>

namespace vostrel::service {

// The parameters are already moved from when the helpers are built, so these read the members
// instead. That relies on repo_ and settings_ being declared before changeLog_ and cloudPush_.
TaskService::TaskService(std::shared_ptr<repository::TaskRepository> repo,
                         std::shared_ptr<repository::TagRepository> tagRepo, std::shared_ptr<SettingStore> settings)
    : repo_(std::move(repo)),
      tagRepo_(std::move(tagRepo)),
      settings_(std::move(settings)),
      changeLog_(std::make_shared<ChangeLogWriter>(repo_, "task_service")),
      cloudPush_(std::make_shared<CloudPush>(settings_)) {}

void TaskService::SetEventBus(const base::Ctx&, std::shared_ptr<event::EventBus> bus) { eventBus_ = std::move(bus); }
void TaskService::SetAIService(const base::Ctx&, std::shared_ptr<TagSuggester> ai) { aiSvc_ = std::move(ai); }
void TaskService::SetChatRepo(const base::Ctx&, std::shared_ptr<repository::ChatRepository> chat) {
  chatRepo_ = std::move(chat);
}
void TaskService::SetAICallRepo(const base::Ctx&, std::shared_ptr<repository::AICallRepository> calls) {
  aiCallRepo_ = std::move(calls);
}
// Fills the existing helper rather than replacing it, so it keeps the settings it was built with.
void TaskService::SetCloudPush(const base::Ctx&, std::shared_ptr<CloudPushRequestor> push) {
  cloudPush_->Set(std::move(push));
}
void TaskService::SetChangeLogSink(const base::Ctx&, std::shared_ptr<ChangeLogSink> sink) {
  changeLog_->SetSink(std::move(sink));
}
void TaskService::SetTeammateRepo(const base::Ctx&, std::shared_ptr<repository::TeammateRepository> teammates) {
  teammateRepo_ = std::move(teammates);
}

}  // namespace vostrel::service
