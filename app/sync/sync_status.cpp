#include "app/sync/sync_status.h"

#include <QRegularExpression>
#include <QString>

#include <algorithm>
#include <vector>

#include "app/core_bridge/app_logger.h"
#include "app/core_bridge/trace_context.h"

namespace vostrel::app {

namespace {
std::unique_ptr<SyncStatus>& statusSlot() {
  static std::unique_ptr<SyncStatus> s;
  return s;
}
}  // namespace

SyncStatus::SyncStatus(Timers& timers)
    : controller_(std::make_unique<StatusIslandController>(timers, [](const std::string& text) {
        AppLogger::fromContext(TraceContext::create()).info("[SyncStatus] " + text);
      })) {}

SyncStatus& SyncStatus::make(Timers& timers) {
  if (!statusSlot()) statusSlot().reset(new SyncStatus(timers));
  return *statusSlot();
}
SyncStatus& SyncStatus::instance() { return *statusSlot(); }
bool SyncStatus::exists() { return statusSlot() != nullptr; }
void SyncStatus::resetForTest() { statusSlot().reset(); }

void SyncStatus::begin() {
  if (controller_->state() == StatusIslandState::running) return;
  controller_->startForwardTimer();
}
void SyncStatus::succeed(bool showSuccess) {
  if (showSuccess) {
    controller_->complete();
  } else {
    controller_->finishQuietly();
  }
}
void SyncStatus::fail() { controller_->fail(true); }
void SyncStatus::reset() { controller_->reset(); }
void SyncStatus::pause() { controller_->pause(); }
bool SyncStatus::paused() const { return controller_->state() == StatusIslandState::paused; }
bool SyncStatus::running() const { return controller_->state() == StatusIslandState::running; }

std::string redactSyncError(const std::string& text) {
  static const QRegularExpression url(QStringLiteral("https?://\\S+"));
  static const QRegularExpression param(QStringLiteral("\\b(q-ak|q-signature|token|access_token|password)=[^\\s&,;]+"),
                                        QRegularExpression::CaseInsensitiveOption);
  static const QRegularExpression bearer(QStringLiteral("\\bBearer\\s+\\S+"), QRegularExpression::CaseInsensitiveOption);
  QString s = QString::fromStdString(text);
  s.replace(url, QStringLiteral("<url>"));
  s.replace(param, QStringLiteral("\\1=<redacted>"));
  s.replace(bearer, QStringLiteral("Bearer <redacted>"));
  if (s.size() > 200) {
    qsizetype cut = 199;
    // Never leave half of a surrogate pair behind.
    if (s.at(cut - 1).isHighSurrogate()) --cut;
    s = s.left(cut) + QStringLiteral("…");
  }
  return s.toStdString();
}

std::string syncRejectedDetail(const std::map<std::string, std::int64_t>& reasons) {
  static const std::map<std::string, std::string> labels = {
      {"parent_not_found", "找不到父任务"},     {"rejected", "归属冲突"},
      {"uuid_owned_by_other", "归属冲突"},      {"invalid_comment", "评论标识非法"},
      {"content_too_large", "评论正文过大"},    {"client_change_id_reused", "评论变更标识被复用"},
  };
  std::vector<std::pair<std::string, std::int64_t>> entries(reasons.begin(), reasons.end());
  std::stable_sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
  std::string out;
  for (const auto& [code, count] : entries) {
    if (!out.empty()) out += "，";
    auto it = labels.find(code);
    out += (it == labels.end() ? code : it->second) + "：" + std::to_string(count);
  }
  return out;
}

}  // namespace vostrel::app
